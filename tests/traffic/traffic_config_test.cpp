// The open world's "traffic" section: what it sets, and each fault named by file, line and key.
#include <gtest/gtest.h>

#include "platform/runtime/config_file.hpp"
#include "traffic/install.hpp"

namespace citywide::testing {
namespace {

using platform::ConfigFile;
using platform::ConfigSection;

// Runs one JSON text through parsing and then the traffic check, and hands back the message left
// in error. Both stages write to the same string, so an empty result means neither complained.
std::string check(const std::string& text) {
  // The name is only a label here, since the text comes from memory; it is the prefix the expected
  // messages start with.
  ConfigFile file("world.json");
  std::string error;
  // A syntax error returns before the check, so a mistyped case shows up as the parser's message,
  // not as a traffic fault.
  if (!file.parseText(text, error)) return error;
  // The section passed is the file's root, so one call covers traffic, trafficSpawner and vehicles
  // alike.
  traffic::checkConfig(ConfigSection{file, file.root(), ""}, error);
  return error;
}

TEST(TrafficConfig, FaultsNameTheFileTheLineAndTheKey) {
  struct Case {
    const char* text;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"traffic": {"amount": 20, "pool": [{"template": "TrafficCar", "count": 5}]}})", ""},
      {R"({"traffic": {"pool": [{"template": "Tram", "count": 5}]}})",
       "world.json:1: traffic.pool[0].template: 'Tram' is not a traffic template (TrafficBike, "
       "TrafficCar, TrafficFemalePedestrian, TrafficPedestrian)"},
      {"{\"traffic\": {\n\"speed\": 3}}", "world.json:2: traffic.speed: unknown key"},
      {R"({"traffic": {"pool": [{"template": "TrafficCar", "count": -1}]}})",
       "world.json:1: traffic.pool[0].count: -1 is outside 0..2000"},
      {R"({"traffic": {"maxDistance": 100, "offset": 140}})",
       "world.json:1: traffic.offset: is more than maxDistance: the ring's inner radius would be "
       "negative"},
      {R"({"traffic": {"driving": {"car": {"timeHeadway": "slow"}}}})",
       "world.json:1: traffic.driving.car.timeHeadway: expected a number"},
      {R"({"traffic": {"volumes": [{"size": [1, 2]}]}})",
       "world.json:1: traffic.volumes[0].size: expected three numbers [x, y, z]"},
      {R"({"traffic": {"disableMultiThreading": 1}})",
       "world.json:1: traffic.disableMultiThreading: expected true or false"},
      {R"({"trafficSpawner": {"position": [1, 2, 3], "pool": 1}})",
       "world.json:1: trafficSpawner.pool: unknown key"},
      // The vehicles' tunings are checked with the traffic.
      {R"({"vehicles": {"car": {"maxSpeed": 150, "nitrousTanks": 2}}})", ""},
      {"{\"vehicles\": {\n\"car\": {\"topSpeed\": 3}}}",
       "world.json:2: vehicles.car.topSpeed: unknown key"},
      {R"({"vehicles": {"tram": {}}})", "world.json:1: vehicles.tram: unknown key"},
      {R"({"traffic": {"amount": 20}, "vehicles": {"motorcycle": {"maxSpeed": "fast"}}})",
       "world.json:1: vehicles.motorcycle.maxSpeed: expected a number"},
      // The player vehicles' pools and reach.
      {R"({"traffic": {"playerVehicles": {"radius": 80, "cars": 6, "stuntCars": 3}}})", ""},
      {"{\"traffic\": {\"playerVehicles\": {\n\"radius\": 0}}}",
       "world.json:2: traffic.playerVehicles.radius: 0 is outside 1..10000"},
      {R"({"traffic": {"playerVehicles": {"tanks": 2}}})",
       "world.json:1: traffic.playerVehicles.tanks: unknown key"},
  };
  // The whole message is compared, so rewording one in the checker means changing it here too.
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed text tells which one
  // failed.
  for (const Case& c : cases) EXPECT_EQ(check(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace citywide::testing
