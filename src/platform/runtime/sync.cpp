#include "platform/runtime/sync.hpp"

#include <cassert>
#include <exception>

#include "platform/runtime/log.hpp"

namespace citywide::platform {

// Lives on the sender's stack for as long as the sender waits; the game thread touches it
// only under the mutex and never after marking it done.
struct GameThreadContext::Item {
  std::function<void()> work;
  bool done = false;
  bool ran = false;
};

GameThreadContext::GameThreadContext(Runtime& rt) : gameThread_(std::this_thread::get_id()) {
  (void)rt;
}

GameThreadContext::~GameThreadContext() {
  stop();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return senders_ == 0; });
}

bool GameThreadContext::runHere(const std::function<void()>& work) {
  try {
    if (work) work();
    return true;
  } catch (const std::exception& e) {
    log::error("work sent to the game thread failed: {}", e.what());
  } catch (...) {
    log::error("work sent to the game thread failed");
  }
  return false;
}

bool GameThreadContext::send(std::function<void()> work) {
  if (std::this_thread::get_id() == gameThread_) {
    if (stopped()) return false;
    return runHere(work);
  }
  Item item{std::move(work)};
  std::unique_lock lock(mutex_);
  if (stopped_) return false;
  queue_.push_back(&item);
  ++senders_;
  done_.wait(lock, [&] { return item.done; });
  --senders_;
  // The destructor may be waiting for the last sender to leave.
  if (senders_ == 0) done_.notify_all();
  return item.ran;
}

void GameThreadContext::pump() {
  assert(std::this_thread::get_id() == gameThread_ && "pump() belongs to the game thread");
  if (pumping_) return;  // work run by this pump called pump(): the outer call serves the batch
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return;
    serving_.swap(queue_);
  }
  // Run without the lock: the work may itself send (runs at once here) or stop the context.
  pumping_ = true;
  for (Item* item : serving_) {
    const bool ok = runHere(item->work);
    std::lock_guard lock(mutex_);
    item->ran = ok;
    item->done = true;
    done_.notify_all();
  }
  serving_.clear();
  pumping_ = false;
}

void GameThreadContext::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (Item* item : queue_) item->done = true;  // not run: `ran` stays false
  queue_.clear();
  done_.notify_all();
}

bool GameThreadContext::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

size_t GameThreadContext::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace citywide::platform
