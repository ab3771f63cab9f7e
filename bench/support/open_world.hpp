#pragma once
// What the open-world benchmarks share: where the assets are, the run's wall clock, an
// open-world configuration with the traffic pool a benchmark asks for, and the game thread's
// own CPU clock.
#include <time.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/runtime/runtime.hpp"

namespace citywide::bench {

// A runtime's options with the wall clock the game's own runs and the tests use: the run's
// start date plus the runtime's unscaled time (`rt` is read when the clock is, so it may be set
// after the runtime is made). The wanted level reseeds the shared generator from the wall
// clock, so on the machine's clock every run of a benchmark released other patches.
inline platform::Runtime::Options runOptions(const platform::Runtime* const& rt) {
  platform::Runtime::Options o;
  o.wallClock = [&rt] { return platform::SettingsStore::runDate(rt ? rt->unscaledTime() : 0); };
  return o;
}

// The source tree's assets folder (benchmarks run from the build folder).
inline std::string assetsDir() {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind("/bench/")) + "/assets";
}

// The default open world with its traffic's pool set: cars, bikes, pedestrians (half of them
// of each pedestrian template), all of them on the road at once when they fit. Written to a
// file named after the benchmark and the counts; returns its path.
inline std::string trafficConfig(const std::string& bench, int cars, int bikes, int pedestrians) {
  std::ifstream in(assetsDir() + "/openworld.json");
  nlohmann::json j = nlohmann::json::parse(in);
  auto& t = j["traffic"];
  t["pool"] = nlohmann::json::array();
  auto add = [&](const char* name, int n) {
    if (n > 0) t["pool"].push_back({{"template", name}, {"count", n}});
  };
  add("TrafficCar", cars);
  add("TrafficBike", bikes);
  add("TrafficPedestrian", pedestrians / 2);
  add("TrafficFemalePedestrian", pedestrians - pedestrians / 2);
  t["amount"] = cars + bikes + pedestrians;
  const std::string path = "/tmp/citywide_" + bench + "_" + std::to_string(cars) + "_" +
                           std::to_string(bikes) + "_" + std::to_string(pedestrians) + ".json";
  std::ofstream(path) << j.dump(1);
  return path;
}

// The calling thread's CPU time, µs: what the game thread spent, without its waits.
inline double threadCpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

}  // namespace citywide::bench
