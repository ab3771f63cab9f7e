#pragma once
// Value tweens and a path mover.
//
//   Tweens::of(runtime()).alpha(rect, 0.0f, 1.0f).setLoopPingPong();
//   Tweens::of(runtime()).move(obj, target, 2.0f).setDelay(1).setOnComplete([]{...});
//
// A tween writes its target each frame after the timed routines; it runs in game time
// unless `setUseRealTime()`; a target that is destroyed ends its tweens quietly, an inactive
// one keeps tweening. The value it starts from is read when it starts, after its delay, so a
// tween set up behind another one starts where the first one left off. A tween made during a
// frame (before the tweens step) starts counting from the next frame, so a tween of d seconds
// made at game time t arrives at t + d. Tweens of one property all run; the one made last
// writes last. Per-frame stepping does not allocate once the tween list has grown.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

class RectTransform;
class CanvasGroup;
class Graphic;

using TweenId = uint64_t;

class TweenSystem;

// Returned by the tween constructors; set options before the next frame. Options of a tween
// that has ended are ignored.
class TweenRef {
 public:
  TweenRef(TweenSystem& sys, TweenId id) : sys_(&sys), id_(id) {}
  // Seconds (game or real, as the tween runs) before it starts; only before it has started.
  TweenRef& setDelay(double seconds);
  // `loops` round trips (there and back), ending where it started; -1: for ever; 0: there only.
  TweenRef& setLoopPingPong(int loops = -1);
  // `loops` runs, each restarting from the start value and ending at the target; -1: for ever.
  TweenRef& setLoopClamp(int loops = -1);
  TweenRef& setUseRealTime(bool real = true);
  TweenRef& setEaseInOut();  // quadratic in and out; default linear
  // Called once when the tween ends by itself, never when it is cancelled or its target dies.
  TweenRef& setOnComplete(std::function<void()> f);
  TweenId id() const { return id_; }

 private:
  TweenSystem* sys_;
  TweenId id_;
};

class TweenSystem : public FrameSystem {
 public:
  explicit TweenSystem(Runtime& rt);
  ~TweenSystem() override;

  // Durations are in seconds; a duration of 0 or less jumps to the end value when the tween
  // starts and ends it there, whatever its loops.
  // Position of a transform in world space.
  TweenRef move(GameObject& target, const Vec3& to, double seconds);
  TweenRef moveLocal(GameObject& target, const Vec3& to, double seconds);
  // Only the height (world or local y); the other axes stay free for other code to move.
  TweenRef moveY(GameObject& target, float to, double seconds);
  TweenRef moveLocalY(GameObject& target, float to, double seconds);
  TweenRef scale(GameObject& target, const Vec3& to, double seconds);
  // Each Euler angle turns the short way round to its target.
  TweenRef rotateLocal(GameObject& target, const Vec3& toEulerDegrees, double seconds);
  // Alpha of the object's canvas group, or of its graphic's colour when it has no group (the
  // colour's red, green and blue stay free for other code to set).
  TweenRef alpha(GameObject& target, float to, double seconds);
  TweenRef color(GameObject& target, const Color& to, double seconds);
  // A plain value, handed to `apply` each frame.
  TweenRef value(float from, float to, double seconds, std::function<void(float)> apply);

  // Cancelled tweens stop where they are, without their completion call.
  void cancel(TweenId id);
  void cancel(GameObject& target);  // every tween on that object
  bool isTweening(GameObject& target) const;
  bool isTweening(TweenId id) const;
  size_t count() const;  // tweens still running or waiting for their delay

  void afterRoutines(double deltaTime, double unscaledDeltaTime) override;

 private:
  friend class TweenRef;
  struct Tween;
  enum class Kind : uint8_t;
  TweenRef add(Kind kind, GameObject* target, const Vec4& to, double seconds);
  Tween* find(TweenId id);
  const Tween* find(TweenId id) const;
  bool live(const Tween& t) const;
  bool begin(Tween& t);
  void write(Tween& t, float ratio);
  void advance(Tween& t, double seconds);
  void reportOnce(GameObject& target, const char* what);

  Runtime& rt_;
  TweenId nextId_ = 1;
  // Both in creation order, so by ascending id. Tweens made while the list is being stepped
  // wait in `incoming_`, which keeps references into `tweens_` valid during callbacks.
  std::vector<Tween> tweens_;
  std::vector<Tween> incoming_;
  bool stepping_ = false;
  bool dirty_ = false;                        // some tween ended and awaits removal
  std::vector<Handle<GameObject>> reported_;  // targets already reported as misconfigured
};

struct Tweens {
  static TweenSystem& of(Runtime& rt) { return rt.system<TweenSystem>(); }
};

// Moves its object along a list of world points at a constant speed in game time, optionally
// looping, facing the direction of travel. play() puts the object on the first point; a
// looping path runs from the last point back to the first and on, and never completes.
class PathMover : public Component {
 public:
  CITYWIDE_FIELDS(PathMover);
  std::vector<Vec3> points;
  float speed = 5;  // m/s
  bool loop = false;
  bool faceDirection = true;
  bool playing() const { return playing_; }
  void play();  // from the start; an empty path is reported and not played
  void stop() { playing_ = false; }
  Event<> onPathComplete;  // raised once, on the frame the last point is reached
  size_t nextPoint() const { return next_; }

 protected:
  void update() override;

 private:
  bool playing_ = false;
  size_t next_ = 0;
};

}  // namespace citywide::platform
