#pragma once
// The switch of a non-player character between its passive state and its combat behaviour.
// For now it only keeps whether the character goes into combat as soon as it is created (the
// police set it on the officers of a patch); the switching itself comes with the characters'
// combat behaviour.
#include "core/links.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::traffic {

class NpcActivator : public platform::Component, public core::NpcActivation {
 public:
  CITYWIDE_FIELDS(NpcActivator);
  bool activateOnStart = false;
  void setActivateOnStart(bool on) override { activateOnStart = on; }
  bool activatesOnStart() const override { return activateOnStart; }
};

}  // namespace citywide::traffic
