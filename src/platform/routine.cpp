#include "platform/routine.hpp"

#include <cassert>
#include <exception>

#include "platform/log.hpp"
#include "platform/object.hpp"

namespace citywide::platform {

namespace {
// Waits are compared against clocks that advance in float-sized frame steps; a wait of 10 s at
// 60 frames per second must end on frame 600, not 601.
constexpr double kTimeEpsilon = 1e-7;
}  // namespace

void Routine::promise_type::unhandled_exception() {
  // No exceptions cross the game loop: a throwing routine is reported and ends.
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    log::error("routine ended by exception: {}", e.what());
  } catch (...) {
    log::error("routine ended by an unknown exception");
  }
}

void WaitAwaiter::await_suspend(Routine::Handle h) {
  auto& p = h.promise();
  p.scheduler->suspend(p.slot, kind, seconds, std::move(condition));
}

Scheduler::~Scheduler() {
  for (auto& s : states_)
    if (s.live && s.handle) s.handle.destroy();
}

RoutineHandle Scheduler::start(Routine routine, Component* owner, std::string name) {
  Routine::Handle h = routine.release();
  if (!h) return {};
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<uint32_t>(states_.size());
    states_.emplace_back();
  }
  State& s = states_[slot];
  s.handle = h;
  s.owner = owner;
  s.name = std::move(name);
  s.live = true;
  s.stopRequested = false;
  s.waiting = WaitKind::None;
  h.promise().scheduler = this;
  h.promise().slot = slot;
  ++live_;
  const RoutineHandle rh{slot, s.generation};
  if (owner) owner->routines_.push_back(rh);
  // The first run happens inside the caller, possibly between frames: anything it destroys
  // waits until the runtime settles.
  CallbackScope scope;
  resume(slot);
  return running(rh) ? rh : RoutineHandle{};
}

bool Scheduler::running(RoutineHandle h) const { return valid(h.index, h.generation); }

const std::string& Scheduler::name(RoutineHandle h) const {
  static const std::string none;
  return running(h) ? states_[h.index].name : none;
}

void Scheduler::stop(RoutineHandle h) {
  if (!running(h)) return;
  State& s = states_[h.index];
  if (s.running) {
    // Stopped from inside itself: the frame is destroyed once it suspends.
    s.stopRequested = true;
    return;
  }
  finish(h.index);
}

void Scheduler::suspend(uint32_t slot, WaitKind kind, double seconds,
                        std::function<bool()> condition) {
  State& s = states_[slot];
  s.waiting = kind;
  const Ref ref{slot, s.generation, seq_++};
  switch (kind) {
    case WaitKind::GameTime:
      gameHeap_.push({gameTime_ + seconds, ref.seq, slot, s.generation});
      break;
    case WaitKind::RealTime:
      realHeap_.push({realTime_ + seconds, ref.seq, slot, s.generation});
      break;
    case WaitKind::Frame: frameList_.push_back(ref); break;
    case WaitKind::FixedStep: fixedList_.push_back(ref); break;
    case WaitKind::Condition:
      s.condition = std::move(condition);
      conditionList_.push_back(ref);
      break;
    case WaitKind::None: break;
  }
}

void Scheduler::resume(uint32_t slot) {
  State& s = states_[slot];
  s.waiting = WaitKind::None;
  s.running = true;
  s.handle.resume();
  // `s` may have moved if the routine started others; look it up again.
  State& after = states_[slot];
  after.running = false;
  if (after.handle.done() || after.stopRequested) finish(slot);
}

void Scheduler::finish(uint32_t slot) {
  State& s = states_[slot];
  Routine::Handle h = s.handle;
  Component* owner = s.owner;
  const RoutineHandle rh{slot, s.generation};
  s.handle = {};
  s.owner = nullptr;
  s.live = false;
  s.condition = nullptr;
  s.name.clear();
  if (++s.generation == 0) s.generation = 1;
  free_.push_back(slot);
  --live_;
  if (owner) std::erase(owner->routines_, rh);
  // Destroying the frame runs destructors of the routine's locals, which may stop others.
  if (h) h.destroy();
}

void Scheduler::drainHeap(Heap& heap, double now) {
  // Timers made during this frame wait for the next one even when already due, so a
  // zero-second wait never resumes in the frame that made it (and never spins inside one).
  while (!heap.empty() && heap.top().due <= now + kTimeEpsilon) {
    const Timer t = heap.top();
    heap.pop();
    if (t.seq >= frameSeq_) {
      deferred_.push_back(t);
      continue;
    }
    if (valid(t.slot, t.generation) && states_[t.slot].waiting != WaitKind::None) resume(t.slot);
  }
  for (const Timer& t : deferred_) heap.push(t);
  deferred_.clear();
}

void Scheduler::resumeFixed() {
  scratch_.swap(fixedList_);
  for (const Ref& r : scratch_)
    if (valid(r.slot, r.generation)) resume(r.slot);
  scratch_.clear();
}

void Scheduler::resumeFrame(double gameTime, double realTime) {
  setClocks(gameTime, realTime);
  scratch_.swap(frameList_);
  for (const Ref& r : scratch_) {
    if (!valid(r.slot, r.generation)) continue;
    if (r.seq >= frameSeq_)
      frameList_.push_back(r);  // made during this frame
    else
      resume(r.slot);
  }
  scratch_.clear();

  drainHeap(gameHeap_, gameTime);
  drainHeap(realHeap_, realTime);

  // Conditions: keep the ones still waiting, in order.
  scratch_.swap(conditionList_);
  for (const Ref& r : scratch_) {
    if (!valid(r.slot, r.generation)) continue;
    if (r.seq >= frameSeq_) {
      conditionList_.push_back(r);
      continue;
    }
    // Held here while it runs: the condition may stop its own routine, which clears the
    // routine's state.
    std::function<bool()> condition = std::move(states_[r.slot].condition);
    const bool met = condition && condition();
    if (!valid(r.slot, r.generation)) continue;
    if (met) {
      resume(r.slot);
    } else {
      states_[r.slot].condition = std::move(condition);
      conditionList_.push_back(r);
    }
  }
  scratch_.clear();
}

}  // namespace citywide::platform
