#pragma once
// The traffic spawner's worker thread, lock-stepped to the frames so that a run with the worker
// gives the same log and replay every time.
//
// One frame of the worker's life, all on the game thread's schedule:
//   kick(ticks)  the game thread hands the worker the run's game time (ticks of 100 ns) and goes
//                on with its frame; the worker runs one pass (scan, spawn decision, fixed steps).
//   join()       later in the same frame the game thread waits for that pass, serving the
//                pass's hand-offs (placements of spawned cars) there and only there, in the
//                order the worker asked. Where a spawn lands never depends on thread timing.
// Between kick and join the game thread must leave alone whatever the pass reads or writes.
//
// stop() ends the worker for good: hand-offs still waiting (or asked later) return false
// without running, the pass in flight finishes (it can poll closing() to cut itself short) and
// the thread is joined. It is called when the spawner is disabled or destroyed and when the
// runtime shuts down.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace citywide::traffic {

class SpawnerWorker {
 public:
  // One pass of the worker: `ticks` is the run's game time when the frame was handed over.
  using Pass = std::function<void(int64_t ticks)>;

  SpawnerWorker() = default;
  ~SpawnerWorker() { stop(); }
  SpawnerWorker(const SpawnerWorker&) = delete;
  SpawnerWorker& operator=(const SpawnerWorker&) = delete;

  // Starts the thread; false when it already ran (a stopped worker is never started again).
  bool start(Pass pass);
  // Game thread: hands over one frame. Does nothing when a pass is still open (kick without
  // join) or the worker is not running.
  void kick(int64_t ticks);
  // Game thread: serves hand-offs until the pass handed over by kick() is done; returns at once
  // when no pass is open.
  void join();
  // Worker: runs `work` on the game thread (during join) and waits for it. False, without
  // running it, once the worker is stopping. Called from the game thread it runs at once.
  bool handOff(const std::function<void()>& work);
  // Any time, from the game thread: see above. Idempotent.
  void stop();

  bool running() const;  // started and not stopped
  bool started() const { return started_; }
  bool closing() const;  // for the pass: a stop was asked
  bool passOpen() const;
  bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  uint64_t passes() const;      // passes run so far
  bool handOffWaiting() const;  // the worker waits for the game thread to serve a hand-off
  uint64_t refused() const;     // hand-offs refused because the worker was stopping

 private:
  void loop();

  Pass pass_;
  std::thread thread_;
  bool started_ = false;  // game thread only

  mutable std::mutex mutex_;
  std::condition_variable wake_;    // the worker waits for a kick or a stop
  std::condition_variable game_;    // the game thread waits for a hand-off or the end of a pass
  std::condition_variable handed_;  // the worker waits for its hand-off to be served
  bool close_ = false;
  bool kicked_ = false;   // a pass was handed over and not yet taken by the worker
  bool open_ = false;     // a pass was handed over and not yet joined
  bool working_ = false;  // the worker is inside a pass
  int64_t ticks_ = 0;
  uint64_t passes_ = 0;
  const std::function<void()>* handOff_ = nullptr;  // waiting to be served
  bool handOffDone_ = false;
  bool serving_ = false;  // the game thread is running a hand-off
  uint64_t refused_ = 0;
};

}  // namespace citywide::traffic
