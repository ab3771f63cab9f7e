#pragma once
// Value tweens and a path mover.
//
//   Tweens::of().alpha(rect, 0.0f, 1.0f).setLoopPingPong();
//   Tweens::of().move(obj, target, 2.0f).setDelay(1).setOnComplete([]{...});
//
// A tween writes its target each frame after the timed routines; it runs in game time
// unless `setUseRealTime()`; a target that is destroyed ends its tweens quietly.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/handle.hpp"
#include "platform/math.hpp"
#include "platform/object.hpp"
#include "platform/runtime.hpp"

namespace citywide::platform {

class RectTransform;
class CanvasGroup;
class Graphic;

using TweenId = uint64_t;

class TweenSystem;

// Returned by the tween constructors; set options before the next frame.
class TweenRef {
 public:
  TweenRef(TweenSystem& sys, TweenId id) : sys_(&sys), id_(id) {}
  TweenRef& setDelay(double seconds);
  TweenRef& setLoopPingPong(int loops = -1);  // -1: for ever
  TweenRef& setLoopClamp(int loops = -1);     // restart from the beginning
  TweenRef& setUseRealTime(bool real = true);
  TweenRef& setEaseInOut();                   // default linear
  TweenRef& setOnComplete(std::function<void()> f);
  TweenId id() const { return id_; }

 private:
  TweenSystem* sys_;
  TweenId id_;
};

class TweenSystem : public FrameSystem {
 public:
  explicit TweenSystem(Runtime& rt);

  // Position of a transform in world space.
  TweenRef move(GameObject& target, const Vec3& to, double seconds);
  TweenRef moveLocal(GameObject& target, const Vec3& to, double seconds);
  TweenRef scale(GameObject& target, const Vec3& to, double seconds);
  TweenRef rotateLocal(GameObject& target, const Vec3& toEulerDegrees, double seconds);
  // Alpha of the object's canvas group, or of its graphic's colour when it has no group.
  TweenRef alpha(GameObject& target, float to, double seconds);
  TweenRef color(GameObject& target, const Color& to, double seconds);
  // A plain value, handed to `apply` each frame.
  TweenRef value(float from, float to, double seconds, std::function<void(float)> apply);

  void cancel(TweenId id);
  void cancel(GameObject& target);  // every tween on that object
  bool isTweening(GameObject& target) const;
  bool isTweening(TweenId id) const;
  size_t count() const;

  void afterRoutines(double deltaTime, double unscaledDeltaTime) override;

 private:
  friend class TweenRef;
  struct Tween;
  Tween* find(TweenId id);
  std::vector<Tween>& tweens();
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

struct Tweens {
  static TweenSystem& of() { return Runtime::current().system<TweenSystem>(); }
};

// Moves its object along a list of points at a constant speed, optionally looping, facing
// the direction of travel.
class PathMover : public Component {
 public:
  std::vector<Vec3> points;
  float speed = 5;  // m/s
  bool loop = false;
  bool faceDirection = true;
  bool playing() const { return playing_; }
  void play();
  void stop() { playing_ = false; }
  Event<> onPathComplete;
  size_t nextPoint() const { return next_; }
  void describe(nlohmann::json& out) const override;

 protected:
  void update() override;

 private:
  bool playing_ = false;
  size_t next_ = 0;
};

}  // namespace citywide::platform
