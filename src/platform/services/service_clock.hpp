#pragma once
// The clock of the simulated online services (advertising, remote configuration): callbacks
// due after so many real seconds, run on the game thread after the frame's routines. Real
// time, since adverts and fetches go on while a dialog has paused the game.
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

class ServiceClock : public FrameSystem {
 public:
  // Real seconds since the runtime began, as the services count them.
  double now() const { return now_; }
  // Runs `fn` once `seconds` of real time have passed (0: after this frame's routines). A
  // callback may schedule others; those due at once run in the same pass, in order.
  void after(double seconds, std::function<void()> fn);
  size_t pending() const { return queue_.size(); }

  void afterRoutines(double deltaTime, double unscaledDeltaTime) override;

 private:
  struct Entry {
    double due;
    uint64_t seq;
    std::function<void()> fn;
    bool operator>(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  double now_ = 0;
  uint64_t seq_ = 0;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
};

}  // namespace citywide::platform
