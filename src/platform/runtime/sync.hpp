#pragma once
// The game-thread synchronisation context: a worker thread hands work to the game thread with
// a synchronous send, which the game thread serves once per frame. A send made after the game
// has stopped returns at once without running.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

// Get it (Runtime::system<GameThreadContext>()) on the game thread before starting a worker:
// the thread that creates the context is the game thread, and the runtime's system table is
// not for workers to touch. A component that joins its worker on the game thread (when it is
// disabled, say) must keep calling pump() until the worker has finished, or a worker blocked
// in send() and the join wait for each other forever.
class GameThreadContext : public FrameSystem {
 public:
  explicit GameThreadContext(Runtime& rt);
  // Stops, then waits until every released sender has left send().
  ~GameThreadContext() override;

  // From a worker: runs `work` on the game thread during its next frame and waits for it.
  // Returns false, without running it, once the context has stopped (also when the stop comes
  // while it waits). Called on the game thread itself it runs `work` at once. Work that throws
  // is reported and its sender gets false.
  bool send(std::function<void()> work);

  // Game thread: runs every send waiting when it starts, in arrival order. Sends that arrive
  // while it runs wait for the next pump. A call from inside work being pumped does nothing.
  void pump();
  // Releases every waiting sender and refuses later sends. Any thread may call it.
  void stop();
  bool stopped() const;
  // Senders waiting for the game thread to run their work.
  size_t waiting() const;

  void beginFrame() override { pump(); }
  void shutdown() override { stop(); }

 private:
  struct Item;
  bool runHere(const std::function<void()>& work);

  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Item*> queue_;
  std::vector<Item*> serving_;  // the batch being run by pump(); swapped with queue_
  size_t senders_ = 0;          // threads inside send() waiting on done_
  bool pumping_ = false;        // game thread only
  bool stopped_ = false;
  std::thread::id gameThread_;
};

}  // namespace citywide::platform
