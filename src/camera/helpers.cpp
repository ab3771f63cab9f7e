/*
 * The classes here write straight to a transform or hand the motion to the tween system. The
 * turning ones work out their rotation from current positions on each pass, and a null target
 * makes them skip that pass rather than fail. FollowPlayer acts once for each enable, after a
 * delay. The tween classes start a ping-pong loop in onEnable, and the bobbing and scaling ones
 * cancel it in onDisable. The fields() tables expose settings and state by name, each built once
 * on first use.
 */
#include "camera/helpers.hpp"

#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "core/names.hpp"
#include "platform/media/tween.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::camera {

using namespace platform;

namespace {

// Null when there is no game controller or its player handle is empty, so callers keep the result
// in a handle and test it on use.
Transform* thePlayer(Runtime& rt) {
  core::MGameController* gc = core::MGameController::Instance(rt);
  return gc ? gc->player.get() : nullptr;
}

}  // namespace

// The player is looked up once. If there is none, the routine still starts and idles until
// lookTarget is filled.
void LookAtSmoth::start() {
  lookTarget = thePlayer(runtime());
  startRoutine(turn(), "turn");
}

Routine LookAtSmoth::turn() {
  Runtime& rt = runtime();
  while (true) {
    if (!isActiveAndEnabled()) {
      stopped_ = true;
      co_await nextFrame();
      co_return;
    }
    if (Transform* t = lookTarget.get()) {
      const Vec3 to = t->position() - transform().position();
      // 1e-8 is a squared distance, so within 0.0001 m there is no direction to look in. Otherwise
      // each pass covers lookSpeed * deltaTime of the angle still left: 5 * 0.02 = 0.1, a tenth,
      // so the turn slows as it nears the target.
      if (glm::dot(to, to) > 1e-8f)
        transform().setRotation(slerp(transform().rotation(), lookRotation(to),
                                      lookSpeed * static_cast<float>(rt.deltaTime())));
    }
    // The frame count becomes seconds using the current frame's length: 3 frames at 0.02 s wait
    // 0.06 s, even if later frames take longer.
    co_await wait(performantDelayedFrames * rt.deltaTime());
  }
}

const Fields<LookAtSmoth>& LookAtSmoth::fields() {
  using C = LookAtSmoth;
  static const auto table =
      Fields<C>()
          .field("lookTarget", &C::lookTarget)
          .field("lookSpeed", &C::lookSpeed, {.config = true})
          .field("performantDelayedFrames", &C::performantDelayedFrames, {.min = 0, .config = true})
          .computed("stopped", [](const C& c) { return c.stopped(); });
  return table;
}

void BilboardLook::start() {
  target = thePlayer(runtime());
}

void BilboardLook::update() {
  Transform* t = target.get();
  if (!t) return;
  Vec3 d = t->position() - transform().position();
  // Dropping the height keeps the object upright: an offset of (3, 5, 4) becomes (3, 0, 4).
  d.y = 0;
  // Straight above or below: no horizontal direction to face.
  if (glm::dot(d, d) > 1e-8f) transform().setRotation(lookRotation(d));
}

const Fields<BilboardLook>& BilboardLook::fields() {
  static const auto table = Fields<BilboardLook>().field("target", &BilboardLook::target);
  return table;
}

// Unlike BilboardLook, the height difference stays in, so the object also tilts up or down.
void LookAt::update() {
  Transform* t = target.get();
  if (!t) return;
  const Vec3 d = t->position() - transform().position();
  if (glm::dot(d, d) > 1e-8f) transform().setRotation(lookRotation(d));
}

const Fields<LookAt>& LookAt::fields() {
  static const auto table = Fields<LookAt>().field("target", &LookAt::target);
  return table;
}

void FollowPlayer::onEnable() {
  startRoutine(follow(), "follow");
}

Routine FollowPlayer::follow() {
  co_await wait(kDelay);
  Runtime& rt = runtime();
  const std::string name = playerObjectName.empty() ? core::MGameManager::Instance(rt).playerName +
                                                          core::resources::kCloneSuffix
                                                    : playerObjectName;
  // The search waits until after the delay, so a character created in the first two seconds is
  // still found. A failed search is reported and not retried until the next enable.
  GameObject* player = rt.find(name);
  if (!player) {
    reportMissing(*this, "playerObjectName");
    co_return;
  }
  Player = player;
  // The parent is set first because the local position is measured from it. Sharing the player's
  // parent, the object does not move when only the player's own transform does.
  transform().setParent(player->transform().parent(), false);
  transform().setLocalPosition({0, 0, 0});
}

const Fields<FollowPlayer>& FollowPlayer::fields() {
  using C = FollowPlayer;
  static const auto table = Fields<C>()
                                .field("playerObjectName", &C::playerObjectName, {.config = true})
                                .field("Player", &C::Player);
  return table;
}

void Rotate::update() {
  // Multiplying on the right turns about the object's own axis, and deltaTime keeps the speed
  // independent of frame rate: 20 deg/s over 0.05 s is 1 degree.
  transform().setLocalRotation(transform().localRotation() *
                               euler(0, speed * static_cast<float>(runtime().deltaTime()), 0));
}

const Fields<Rotate>& Rotate::fields() {
  static const auto table =
      Fields<Rotate>().field("speed", &Rotate::speed, {.unit = "deg/s", .config = true});
  return table;
}

void rotationobject::update() {
  transform().setLocalRotation(transform().localRotation() *
                               euler(0, 0, kSpeed * static_cast<float>(runtime().deltaTime())));
}

const Fields<rotationobject>& rotationobject::fields() {
  static const auto table = Fields<rotationobject>();
  return table;
}

void MUpDownAnimation::onEnable() {
  // yValue is a local height to reach, not an offset: from y = 0.4 with yValue 1 the object
  // travels 0.6 m.
  Tweens::of(runtime()).moveLocalY(gameObject(), yValue, tTime).setLoopPingPong();
}

void MUpDownAnimation::onDisable() {
  Tweens::of(runtime()).cancel(gameObject());
}

const Fields<MUpDownAnimation>& MUpDownAnimation::fields() {
  using C = MUpDownAnimation;
  static const auto table = Fields<C>()
                                .field("yValue", &C::yValue, {.unit = "m", .config = true})
                                .field("tTime", &C::tTime, {.unit = "s", .min = 0, .config = true});
  return table;
}

void ScaleAnimation::onEnable() {
  Tweens::of(runtime()).scale(gameObject(), Vec3(scaleUp), animTime).setLoopPingPong();
}

void ScaleAnimation::onDisable() {
  // Cancelling first keeps the tween from writing over the reset. The scale returns to exactly 1,
  // whatever it was before enabling.
  Tweens::of(runtime()).cancel(gameObject());
  transform().setLocalScale(Vec3(1));
}

const Fields<ScaleAnimation>& ScaleAnimation::fields() {
  using C = ScaleAnimation;
  static const auto table =
      Fields<C>()
          .field("scaleUp", &C::scaleUp, {.config = true})
          .field("animTime", &C::animTime, {.unit = "s", .min = 0, .config = true});
  return table;
}

void MAlphaAnimation::onEnable() {
  RectTransform* r = rect.get();
  // The tween runs on the object of rect, which may differ from this one, so without it there is
  // nothing to fade.
  if (!require(*this, r, "rect")) return;
  Tweens::of(runtime()).alpha(r->gameObject(), to, time).setLoopPingPong();
}

const Fields<MAlphaAnimation>& MAlphaAnimation::fields() {
  using C = MAlphaAnimation;
  static const auto table =
      Fields<C>()
          .field("rect", &C::rect)
          .field("to", &C::to, {.unit = "0..1", .min = 0, .max = 1, .config = true})
          .field("time", &C::time, {.unit = "s", .min = 0, .config = true});
  return table;
}

const Fields<RootMotionOff>& RootMotionOff::fields() {
  static const auto table =
      Fields<RootMotionOff>().field("ColliderTestTime", &RootMotionOff::ColliderTestTime);
  return table;
}

}  // namespace citywide::camera
