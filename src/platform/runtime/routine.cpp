#include "platform/runtime/routine.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>

#include "platform/runtime/log.hpp"
#include "platform/runtime/object.hpp"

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
    info_.emplace_back();
  }
  State& s = states_[slot];
  s.handle = h;
  info_[slot].owner = owner;
  info_[slot].name = std::move(name);
  s.live = true;
  s.stopRequested = false;
  s.waiting = WaitKind::None;
  h.promise().scheduler = this;
  h.promise().slot = slot;
  ++live_;
  const RoutineHandle rh{slot, s.generation};
  if (owner) owner->extras().routines.push_back(rh);
  // The first run happens inside the caller, possibly between frames: anything it destroys
  // waits until the runtime settles.
  CallbackScope scope;
  resume(slot);
  return running(rh) ? rh : RoutineHandle{};
}

bool Scheduler::running(RoutineHandle h) const {
  return valid(h.index, h.generation);
}

const std::string& Scheduler::name(RoutineHandle h) const {
  static const std::string none;
  return running(h) ? info_[h.index].name : none;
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
                        std::function<bool()>&& condition) {
  State& s = states_[slot];
  s.waiting = kind;
  const Ref ref{slot, s.generation, seq_++};
  if (std::isnan(seconds)) seconds = 0;  // a broken wait ends next frame rather than never
  switch (kind) {
    case WaitKind::GameTime:
      gameTimers_.add({gameTime_ + seconds, ref.seq, slot, s.generation});
      break;
    case WaitKind::RealTime:
      realTimers_.add({realTime_ + seconds, ref.seq, slot, s.generation});
      break;
    case WaitKind::Frame:
      frameList_.push_back(ref);
      break;
    case WaitKind::FixedStep:
      fixedList_.push_back(ref);
      break;
    case WaitKind::Condition:
      info_[slot].condition = std::move(condition);
      conditionList_.push_back(ref);
      break;
    case WaitKind::None:
      break;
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
  Info& info = info_[slot];
  Component* owner = info.owner;
  const RoutineHandle rh{slot, s.generation};
  s.handle = {};
  info.owner = nullptr;
  s.live = false;
  info.condition = nullptr;
  info.name.clear();
  if (++s.generation == 0) s.generation = 1;
  free_.push_back(slot);
  --live_;
  if (owner && owner->extras_) std::erase(owner->extras_->routines, rh);
  // Destroying the frame runs destructors of the routine's locals, which may stop others.
  if (h) h.destroy();
}

int64_t Scheduler::TimerWheel::slotOf(double due) const {
  const double slot = due * kSlotsPerSecond;
  if (!(slot < static_cast<double>(kFar))) return kFar;  // +infinity and the far future
  if (slot < static_cast<double>(current_)) return current_;
  return static_cast<int64_t>(slot);
}

void Scheduler::TimerWheel::add(const Timer& t) {
  ++count_;
  const int64_t slot = slotOf(t.due);
  if (slot - current_ >= kSlots) {
    far_.push(t);
    return;
  }
  if (slots_.empty()) slots_.resize(kSlots);
  Slot& s = slots_[static_cast<size_t>(slot & (kSlots - 1))];
  if (s.tail == kNone || chunks_[s.tail].count == kChunkTimers) {
    uint32_t c = freeChunk_;
    if (c != kNone) {
      freeChunk_ = chunks_[c].next;
    } else {
      c = static_cast<uint32_t>(chunks_.size());
      chunks_.emplace_back();
    }
    chunks_[c].count = 0;
    chunks_[c].next = kNone;
    if (s.tail == kNone)
      s.head = c;
    else
      chunks_[s.tail].next = c;
    s.tail = c;
  }
  Chunk& tail = chunks_[s.tail];
  tail.timers[tail.count++] = t;
}

void Scheduler::TimerWheel::collect(double now, uint64_t frameSeq, std::vector<Timer>& due) {
  const double limit = now + kTimeEpsilon;
  if (count_ == 0) {  // nothing waits: only keep the wheel turning with the clock
    current_ = std::max(current_, slotOf(limit));
    return;
  }
  // Timers made during this frame wait for the next one even when already due, so a
  // zero-second wait never resumes in the frame that made it (and never spins inside one).
  auto route = [&](const Timer& t) {
    (t.due <= limit && t.seq < frameSeq ? due : keep_).push_back(t);
  };
  const int64_t nowSlot = std::max(current_, slotOf(limit));
  if (!slots_.empty()) {
    // One turn of the wheel at most: a long frame passes every slot once.
    const int64_t last = std::min(nowSlot, current_ + kSlots - 1);
    for (int64_t s = current_; s <= last; ++s) {
      Slot& slot = slots_[static_cast<size_t>(s & (kSlots - 1))];
      for (uint32_t c = slot.head; c != kNone;) {
        Chunk& chunk = chunks_[c];
        const uint32_t next = chunk.next;
        if (next != kNone) __builtin_prefetch(&chunks_[next]);
        for (uint32_t i = 0; i < chunk.count; ++i) route(chunk.timers[i]);
        count_ -= chunk.count;
        chunk.next = freeChunk_;
        freeChunk_ = c;
        c = next;
      }
      slot = {};
    }
  }
  while (!far_.empty() && far_.top().due <= limit) {
    route(far_.top());
    far_.pop();
    --count_;
  }
  current_ = nowSlot;
  // Not yet due (or made this frame): back on the wheel, from the current slot on.
  for (const Timer& t : keep_) add(t);
  keep_.clear();
  while (!far_.empty() && slotOf(far_.top().due) - current_ < kSlots) {
    const Timer t = far_.top();
    far_.pop();
    --count_;
    add(t);
  }
  if (!std::is_sorted(due.begin(), due.end())) std::sort(due.begin(), due.end());
}

void Scheduler::resumeDue(TimerWheel& timers, double now) {
  timers.collect(now, frameSeq_, due_);
  // The routines due in one frame were last touched long ago and lie all over memory; fetch
  // the state of a routine a few places ahead, and the coroutine frame of a nearer one, so the
  // cache misses overlap instead of queueing one behind the other.
  constexpr size_t kStateAhead = 16, kFrameAhead = 8;
  const size_t n = due_.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + kStateAhead < n && due_[i + kStateAhead].slot < states_.size())
      __builtin_prefetch(&states_[due_[i + kStateAhead].slot]);
    if (i + kFrameAhead < n && due_[i + kFrameAhead].slot < states_.size())
      if (auto* frame = static_cast<char*>(states_[due_[i + kFrameAhead].slot].handle.address())) {
        // A frame with its locals and the awaiter it waits on spans a few cache lines.
        __builtin_prefetch(frame);
        __builtin_prefetch(frame + 64);
        __builtin_prefetch(frame + 128);
      }
    const Timer& t = due_[i];
    if (valid(t.slot, t.generation) && states_[t.slot].waiting != WaitKind::None) resume(t.slot);
  }
  due_.clear();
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

  resumeDue(gameTimers_, gameTime);
  resumeDue(realTimers_, realTime);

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
    std::function<bool()> condition = std::move(info_[r.slot].condition);
    const bool met = condition && condition();
    if (!valid(r.slot, r.generation)) continue;
    if (met) {
      resume(r.slot);
    } else {
      info_[r.slot].condition = std::move(condition);
      conditionList_.push_back(r);
    }
  }
  scratch_.clear();
}

}  // namespace citywide::platform
