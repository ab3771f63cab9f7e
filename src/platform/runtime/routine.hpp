#pragma once
// Timed routines: C++20 coroutines owned by a component.
//
//   Routine Blink(Image& img) {
//     while (true) { img.setAlpha(0); co_await wait(0.5f); img.setAlpha(1); co_await wait(0.5f); }
//   }
//   startRoutine(Blink(*image), "Blink");
//
// A routine runs synchronously up to its first co_await when started. It ends when it
// returns, when it is stopped (by handle, by name, or all of its owner's), or when its owner's
// object is deactivated or destroyed; it never resumes after that. Disabling the component
// alone does not end its routines. Time waits sit on a wheel of due times, so a routine that
// is not due costs nothing per frame. docs/lifecycle.md has the rules in full.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace citywide::platform {

class Component;
class Scheduler;

// Identifies one started routine; reads as finished once it has ended for any reason.
struct RoutineHandle {
  uint32_t index = 0;
  uint32_t generation = 0;
  bool operator==(const RoutineHandle&) const = default;
};

class Routine {
 public:
  struct promise_type {
    Scheduler* scheduler = nullptr;
    uint32_t slot = 0;
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Routine() {
    if (h_) h_.destroy();
  }
  Handle release() { return std::exchange(h_, {}); }

 private:
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

enum class WaitKind : uint8_t { None, GameTime, RealTime, Frame, FixedStep, Condition };

// The awaitables. Each registers the suspended routine with its scheduler.
struct WaitAwaiter {
  WaitKind kind;
  double seconds = 0;
  std::function<bool()> condition;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// Game seconds: scaled by the time scale, frozen at time scale 0.
inline WaitAwaiter wait(double gameSeconds) {
  return {WaitKind::GameTime, gameSeconds, {}};
}
// Real seconds: unaffected by the time scale.
inline WaitAwaiter waitRealtime(double realSeconds) {
  return {WaitKind::RealTime, realSeconds, {}};
}
// Every wait but nextFixedStep resumes, at the earliest, in the routine phase of the frame
// after the one it was made in: a zero wait never resumes in its own frame.

// Resume in the next frame's routine phase.
inline WaitAwaiter nextFrame() {
  return {WaitKind::Frame, 0, {}};
}
// Resume after the next fixed step has run (awaited inside a fixed step, after that step's
// physics).
inline WaitAwaiter nextFixedStep() {
  return {WaitKind::FixedStep, 0, {}};
}
// Resume in the first routine phase in which `condition` holds (tested once per frame, from
// the next frame on).
inline WaitAwaiter waitUntil(std::function<bool()> condition) {
  return {WaitKind::Condition, 0, std::move(condition)};
}

class Scheduler {
 public:
  Scheduler() = default;
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs the routine up to its first wait. `owner` may be null for routines owned by nothing.
  RoutineHandle start(Routine routine, Component* owner, std::string name);
  void stop(RoutineHandle handle);
  bool running(RoutineHandle handle) const;
  const std::string& name(RoutineHandle handle) const;

  // The loop's phases.
  void resumeFixed();
  void resumeFrame(double gameTime, double realTime);

  // Clock values the awaiters read when they register.
  void setClocks(double gameTime, double realTime) {
    gameTime_ = gameTime;
    realTime_ = realTime;
  }
  // A frame begins: waits made from now on belong to it and cannot resume in it.
  void beginFrame() { frameSeq_ = seq_; }
  size_t waitingCount() const { return live_; }

  // Used by the awaiters.
  void suspend(uint32_t slot, WaitKind kind, double seconds, std::function<bool()>&& condition);

 private:
  // What every resume touches, kept small so that many waiting routines stay in cache.
  struct State {
    Routine::Handle handle;
    uint32_t generation = 1;
    bool live = false;
    bool running = false;  // inside resume(): cannot be destroyed yet
    bool stopRequested = false;
    WaitKind waiting = WaitKind::None;
  };
  // The rest, by the same slot.
  struct Info {
    Component* owner = nullptr;
    std::string name;
    std::function<bool()> condition;
  };
  struct Timer {
    double due;
    uint64_t seq;  // order of making breaks ties, so equal due times resume first-come first-served
    uint32_t slot;
    uint32_t generation;
    bool operator>(const Timer& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    bool operator<(const Timer& o) const { return due != o.due ? due < o.due : seq < o.seq; }
  };
  struct Ref {
    uint32_t slot;
    uint32_t generation;
    uint64_t seq;
  };
  using Heap = std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>>;

  // Time waits by due time. A wheel of slots of 1/64 s covers the next 64 s; later waits sit
  // in a heap and move onto the wheel as it turns. A frame looks only at the slots its clock
  // passed (and the heap's top), so waiting routines that are not due cost nothing, and a
  // resume costs a few array operations however many routines wait. A slot is a list of
  // chunks of timers from one pool: a frame reads its slots' timers in order, and the chunks
  // it frees are the ones its resumed routines wait on again, still in cache.
  class TimerWheel {
   public:
    void add(const Timer& t);
    // Moves into `due`, in (due, seq) order, every timer due by `now` made before `frameSeq`.
    void collect(double now, uint64_t frameSeq, std::vector<Timer>& due);

   private:
    static constexpr double kSlotsPerSecond = 64;
    static constexpr int64_t kSlots = 4096;  // a power of two
    static constexpr int64_t kFar = int64_t{1} << 60;
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kChunkTimers = 16;
    struct Chunk {
      Timer timers[kChunkTimers];
      uint32_t count;
      uint32_t next;
    };
    struct Slot {
      uint32_t head = kNone, tail = kNone;  // chunks in order of adding
    };
    int64_t slotOf(double due) const;
    std::vector<Chunk> chunks_;
    uint32_t freeChunk_ = kNone;
    std::vector<Slot> slots_;  // allocated on first use
    Heap far_;
    std::vector<Timer> keep_;
    int64_t current_ = 0;  // every slot before this one is empty
    size_t count_ = 0;
  };

  void resume(uint32_t slot);
  void finish(uint32_t slot);
  bool valid(uint32_t slot, uint32_t generation) const {
    return slot < states_.size() && states_[slot].generation == generation && states_[slot].live;
  }
  void resumeDue(TimerWheel& timers, double now);

  std::vector<State> states_;
  std::vector<Info> info_;
  std::vector<uint32_t> free_;
  TimerWheel gameTimers_, realTimers_;
  std::vector<Ref> frameList_, fixedList_, conditionList_, scratch_;
  std::vector<Timer> due_;
  uint64_t seq_ = 0;       // order of every wait made
  uint64_t frameSeq_ = 0;  // first `seq_` of the current frame
  double gameTime_ = 0, realTime_ = 0;
  size_t live_ = 0;
};

}  // namespace citywide::platform
