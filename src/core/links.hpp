#pragma once
// What the game controller asks of subsystems that are built on top of it. Each interface is
// implemented by that subsystem's component, which registers itself while it exists; the
// controller finds it here without depending on the subsystem's code.
#include <string>

#include "platform/handle.hpp"
#include "platform/object.hpp"

namespace citywide::core {

// The current implementer of interface I, held weakly: reads as null once its component is
// destroyed.
template <class I>
class Link {
 public:
  static I* get() {
    platform::Component* c = owner_.get();
    return c ? dynamic_cast<I*>(c) : nullptr;
  }
  static void set(platform::Component* c) { owner_ = c; }
  static void clear(platform::Component* c) {
    if (owner_.get() == c) owner_.reset();
  }

 private:
  static inline platform::Handle<platform::Component> owner_;
};

// The star-and-escape-area police dispatch, on the game controller's police controller object.
class PoliceStarsReceiver {
 public:
  virtual ~PoliceStarsReceiver() = default;
  virtual void UpdateStars(int stars) = 0;
};

// The quest sequence's completion reporter (the level-complete panel's handler).
class LevelCompleteHandler {
 public:
  virtual ~LevelCompleteHandler() = default;
  virtual void CallBackLevelComplete() = 0;
};

// The advertising manager's settings that the gameplay loop reads and writes.
class GameplayAdSettings {
 public:
  virtual ~GameplayAdSettings() = default;
  // Seconds between timed gameplay adverts, as the remote configuration delivers it (text).
  virtual std::string gamePlayAdTimeString() const = 0;
  virtual void setChristmasProps(bool on) = 0;
};

}  // namespace citywide::core
