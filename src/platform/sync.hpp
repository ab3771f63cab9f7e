#pragma once
// The game-thread synchronisation context: a worker thread hands work to the game thread with
// a synchronous send, which the game thread serves once per frame. A send made after the game
// has stopped returns at once without running.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/runtime.hpp"

namespace citywide::platform {

class GameThreadContext : public FrameSystem {
 public:
  explicit GameThreadContext(Runtime& rt);
  ~GameThreadContext() override;

  // From a worker: runs `work` on the game thread during its next frame and waits for it.
  // Returns false, without running it, once the context has stopped. Called on the game
  // thread itself it runs `work` at once.
  bool send(std::function<void()> work);

  // Game thread: runs every waiting send, in arrival order.
  void pump();
  // Releases every waiting sender and refuses later sends.
  void stop();
  bool stopped() const;

  void beginFrame() override { pump(); }
  void shutdown() override { stop(); }

 private:
  struct Item;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Item*> queue_;
  bool stopped_ = false;
  std::thread::id gameThread_;
};

}  // namespace citywide::platform
