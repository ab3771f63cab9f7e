/*
 * Runs delayed callbacks from a queue ordered by due time, then by order of scheduling.
 */
#include "platform/services/service_clock.hpp"

namespace citywide::platform {

void ServiceClock::after(double seconds, std::function<void()> fn) {
  queue_.push({now_ + (seconds > 0 ? seconds : 0), seq_++, std::move(fn)});
}

void ServiceClock::afterRoutines(double deltaTime, double unscaledDeltaTime) {
  (void)deltaTime;
  now_ += unscaledDeltaTime;
  while (!queue_.empty() && queue_.top().due <= now_) {
    // Moving fn out leaves due and seq, which order the heap, intact; popping before the call lets
    // fn schedule more.
    std::function<void()> fn = std::move(const_cast<Entry&>(queue_.top()).fn);
    queue_.pop();
    fn();
  }
}

}  // namespace citywide::platform
