#pragma once
// The laser beam power's button. For now it holds what the power panel's recharge offer
// touches: the button and its overload bar. The beam itself (pointer down and up firing it,
// the overload filling the bar) builds on this component.
#include <nlohmann/json_fwd.hpp>

#include "platform/event.hpp"
#include "platform/handle.hpp"
#include "platform/object.hpp"
#include "platform/ui.hpp"

namespace citywide::powers {

class LaserHandler : public platform::Component {
 public:
  // The scene's laser button: the last one created; null when the scene has none.
  static LaserHandler* instance() { return instance_.get(); }

  platform::Handle<platform::Button> LaserButton;
  // Fill 0..1 shows the overload (1 = overloaded); its parent object is the overload bar.
  platform::Handle<platform::Image> LaserOverloading;

  // Raised after a recharge has reset the stored flag, the button and the bar. The beam
  // listens here to drop its own overload latch, so that a recharged laser fires again.
  platform::Event<> onRecharged;

  void describe(nlohmann::json& out) const override;

 protected:
  void awake() override;

 private:
  static inline platform::Handle<LaserHandler> instance_;
};

}  // namespace citywide::powers
