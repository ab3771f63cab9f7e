#pragma once
// Small behaviours that turn, follow or animate their own object: facing the player, following
// a target, spinning, bobbing, pulsing and fading, and the animator-state hook that switches
// root motion off. Each is configured per object; the tween-based ones start a looping tween
// when enabled.
#include <string>

#include "platform/media/animator.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::camera {

// Turns smoothly towards a target (the player unless set), every few frames. Once it finds
// itself switched off it stops for good, even when switched on again.
class LookAtSmoth : public platform::Component {
 public:
  CITYWIDE_FIELDS(LookAtSmoth);
  platform::Handle<platform::Transform> lookTarget;
  float lookSpeed = 5;                // fraction of the turn per second
  float performantDelayedFrames = 1;  // passes are this many frame times apart
  bool stopped() const { return stopped_; }

 protected:
  void start() override;
  // Its routine ends with it; nothing starts it again.
  void onDisable() override { stopped_ = true; }

 private:
  platform::Routine turn();
  bool stopped_ = false;
};

// Faces the target (the player unless set) about the vertical axis only.
class BilboardLook : public platform::Component {
 public:
  CITYWIDE_FIELDS(BilboardLook);
  platform::Handle<platform::Transform> target;

 protected:
  void start() override;
  void update() override;
};

class LookAt : public platform::Component {
 public:
  CITYWIDE_FIELDS(LookAt);
  platform::Handle<platform::Transform> target;

 protected:
  void update() override;
};

// Two seconds after it is enabled, becomes a sibling of the player character's object (found
// by name) at the parent's origin.
class FollowPlayer : public platform::Component {
 public:
  CITYWIDE_FIELDS(FollowPlayer);
  static constexpr double kDelay = 2;  // game seconds
  // The player character's object name; empty: the chosen character's copy ("<name>(Clone)").
  std::string playerObjectName;
  platform::Handle<platform::GameObject> Player;  // the object found

 protected:
  void onEnable() override;

 private:
  platform::Routine follow();
};

class Rotate : public platform::Component {
 public:
  CITYWIDE_FIELDS(Rotate);
  float speed = 20;  // degrees per second about the local y axis

 protected:
  void update() override;
};

// Turns about its local z axis at 20 degrees per second, clockwise as seen from the front.
class rotationobject : public platform::Component {
 public:
  CITYWIDE_FIELDS(rotationobject);
  static constexpr float kSpeed = -20;  // degrees per second

 protected:
  void update() override;
};

class MUpDownAnimation : public platform::Component {
 public:
  CITYWIDE_FIELDS(MUpDownAnimation);
  float yValue = 1;    // local y to move to, metres
  float tTime = 0.3f;  // seconds each way

 protected:
  void onEnable() override;
  void onDisable() override;
};

class ScaleAnimation : public platform::Component {
 public:
  CITYWIDE_FIELDS(ScaleAnimation);
  float scaleUp = 1.3f;
  float animTime = 0.3f;  // seconds each way

 protected:
  void onEnable() override;
  void onDisable() override;
};

class MAlphaAnimation : public platform::Component {
 public:
  CITYWIDE_FIELDS(MAlphaAnimation);
  platform::Handle<platform::RectTransform> rect;
  float to = 1;
  float time = 1;  // seconds each way

 protected:
  void onEnable() override;
};

// The animator-state hook: root motion off while the state it is attached to plays.
class RootMotionOff : public platform::Component {
 public:
  CITYWIDE_FIELDS(RootMotionOff);
  float ColliderTestTime = 0;  // kept for the scenes that set it; not used
  void OnStateEnter(platform::Animator& animator) { animator.applyRootMotion = false; }
  void OnStateExit(platform::Animator& animator) { animator.applyRootMotion = true; }
};

}  // namespace citywide::camera
