#pragma once
// A trigger relay for wiring scene behaviour without code: raises scene-configured callback
// lists when an object with one of two tags enters or leaves the trigger, and when enabled.
#include <string>

#include "platform/physics/physics.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::core {

class MyEvent : public platform::Component {
 public:
  CITYWIDE_FIELDS(MyEvent);
  platform::Event<> onTriggerEnter;
  platform::Event<> Onenable;
  platform::Event<> OntriggerExit;
  std::string Tags;
  std::string Tags2;
  bool destroy = false;  // switch this object off on an accepted entry

 protected:
  void onEnable() override;
  void onTriggerEntered(platform::Collider& other) override;
  void onTriggerExited(platform::Collider& other) override;

 private:
  bool accepts(const platform::Collider& other) const;
};

}  // namespace citywide::core
