#pragma once
// Animation events of the characters shown on the main menu: a fire orb appears in the hand,
// is thrown (or bursts), and is back in the hand a second later.
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::powers {

class MenuPlayerAnimationEvent : public platform::Component {
 public:
  CITYWIDE_FIELDS(MenuPlayerAnimationEvent);
  platform::Handle<platform::Transform> HandPos;    // where the orb rests
  float zSpeed = 100000;                            // newtons of the throw, along the forward axis
  platform::Handle<platform::GameObject> FireOrbe;  // carries a rigid body

  void OnOrbe();
  void ShootOrbe();
  void Off();
};

class MenuPlayerAnimationEventOther : public platform::Component {
 public:
  CITYWIDE_FIELDS(MenuPlayerAnimationEventOther);
  platform::Handle<platform::Transform> HandPos;
  platform::Handle<platform::GameObject> FireOrbe, FireAfterEfx;

  void OnOrbe();
  void FireAfter();
  void Off();
};

}  // namespace citywide::powers
