#include "traffic/spawner_worker.hpp"

#include <exception>

#include "platform/runtime/log.hpp"

namespace citywide::traffic {

bool SpawnerWorker::start(Pass pass) {
  if (started_) return false;
  started_ = true;
  pass_ = std::move(pass);
  thread_ = std::thread([this] { loop(); });
  return true;
}

void SpawnerWorker::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return close_ || kicked_; });
    if (close_) break;
    kicked_ = false;
    working_ = true;
    const int64_t ticks = ticks_;
    lock.unlock();
    // A fault in one pass (a car gone in an unforeseen way) costs that pass, not the worker.
    try {
      pass_(ticks);
    } catch (const std::exception& e) {
      platform::log::error("traffic worker: a pass failed: {}", e.what());
    } catch (...) {
      platform::log::error("traffic worker: a pass failed");
    }
    lock.lock();
    working_ = false;
    ++passes_;
    game_.notify_all();
  }
  working_ = false;
  game_.notify_all();
}

void SpawnerWorker::kick(int64_t ticks) {
  std::lock_guard lock(mutex_);
  if (!started_ || close_ || open_) return;
  ticks_ = ticks;
  kicked_ = true;
  open_ = true;
  wake_.notify_one();
}

void SpawnerWorker::join() {
  std::unique_lock lock(mutex_);
  if (!open_) return;
  for (;;) {
    game_.wait(lock, [this] { return handOff_ || (!kicked_ && !working_); });
    if (handOff_) {
      const std::function<void()>* work = handOff_;
      handOff_ = nullptr;
      serving_ = true;
      lock.unlock();
      (*work)();
      lock.lock();
      serving_ = false;
      handOffDone_ = true;
      handed_.notify_one();
      continue;
    }
    break;
  }
  open_ = false;
  // A stop asked from inside a hand-off could not wait for the thread; it is joined here.
  if (close_ && thread_.joinable()) {
    lock.unlock();
    thread_.join();
  }
}

bool SpawnerWorker::handOff(const std::function<void()>& work) {
  if (!onWorkerThread()) {
    work();
    return true;
  }
  std::unique_lock lock(mutex_);
  if (close_) {
    ++refused_;
    return false;
  }
  handOff_ = &work;
  handOffDone_ = false;
  game_.notify_all();
  // Once the game thread has taken the work it is run to the end, even when a stop comes.
  handed_.wait(lock, [this, &work] { return handOffDone_ || (close_ && handOff_ == &work); });
  if (handOffDone_) {
    handOffDone_ = false;
    return true;
  }
  // Stopped before the game thread came to it: withdrawn, never run.
  if (handOff_ == &work) handOff_ = nullptr;
  ++refused_;
  return false;
}

void SpawnerWorker::stop() {
  {
    std::unique_lock lock(mutex_);
    if (!started_ || !thread_.joinable()) return;
    close_ = true;
    wake_.notify_all();
    // A hand-off being served right now (stop from inside it) finishes first; one that waits
    // is refused by the flag.
    handed_.notify_all();
    if (serving_) return;  // inside a hand-off: join() finishes the stop
  }
  if (onWorkerThread()) {
    platform::log::error("traffic worker: stop asked from the worker itself; left to its owner");
    return;
  }
  thread_.join();
  std::lock_guard lock(mutex_);
  open_ = false;
  kicked_ = false;
  handOff_ = nullptr;
}

bool SpawnerWorker::running() const {
  std::lock_guard lock(mutex_);
  return started_ && !close_;
}

bool SpawnerWorker::closing() const {
  std::lock_guard lock(mutex_);
  return close_;
}

bool SpawnerWorker::passOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool SpawnerWorker::handOffWaiting() const {
  std::lock_guard lock(mutex_);
  return handOff_ != nullptr;
}

uint64_t SpawnerWorker::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

uint64_t SpawnerWorker::passes() const {
  std::lock_guard lock(mutex_);
  return passes_;
}

}  // namespace citywide::traffic
