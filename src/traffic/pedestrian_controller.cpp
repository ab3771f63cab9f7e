/*
 * Turns the traffic AI's steering, brake and throttle into the speed and turn angle that drive a
 * pedestrian's walk animation. start() hooks OnAIUpdate and UpdateSpeed into the AI; OnAIUpdate
 * stores the latest command in speed and direction, and update() passes both to Locomotion each
 * frame. Locomotion picks a damping per parameter from the current clip and writes the smoothed
 * values to the animator. A hit replaces the commanded speed until its timed routine ends.
 */
#include "traffic/pedestrian_controller.hpp"

#include <algorithm>
#include <cmath>

#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/traffic/traffic_car_ai.hpp"

namespace citywide::traffic {

namespace {
// The animator's layer-0 states the walk cycle knows. The media animator has no state machine
// of its own: its current clip names the state.
bool isIdle(std::string_view s) {
  return s == "Locomotion.Idle";
}
bool isTurning(std::string_view s) {
  return s == "Locomotion.TurnOnSpot" || s == "Locomotion.PlantNTurnLeft" ||
         s == "Locomotion.PlantNTurnRight";
}
bool isWalking(std::string_view s) {
  return s == "Locomotion.WalkRun";
}
// A damping this long holds a parameter where it is.
constexpr float kHold = 1000000;
}  // namespace

float dampedParameter(float current, float target, float dampTime, float dt) {
  // Zero damping is tested ahead of zero time, so an undamped parameter reaches its target even in
  // a frame of no length.
  if (dampTime <= 0 || dt <= 0) return dampTime <= 0 ? target : current;
  // The exponential makes the result independent of frame rate: two steps of 0.05 s cover as much
  // as one of 0.1 s. With dampTime 0.1 and dt 0.1 the value moves 1 - 1/e, about 63% of the way.
  return current + (target - current) * (1 - std::exp(-dt / dampTime));
}

void Locomotion::Do(float speed, float direction, float dt) {
  if (!m_Animator) return;
  const std::string& state = m_Animator->currentClip();
  // The media animator blends no transitions: a clip change is immediate.
  const bool inTransition = false;
  // From idle the speed applies at once, so the first step does not lag behind the command.
  const float speedDamp = isIdle(state) ? 0 : m_SpeedDampTime;
  const float angularDamp = isWalking(state) || inTransition ? m_AnguarSpeedDampTime : 0;
  // During a turn clip the direction stays at the value the turn began with. At dt 0.02 the share
  // moved is about 0.00000002, too small to change the float.
  const float directionDamp = isTurning(state) || inTransition ? kHold : 0;
  // The animator itself holds the smoothed value: each step starts from what the last one wrote,
  // so Locomotion keeps no copy.
  const auto set = [&](std::string_view name, float target, float damp) {
    m_Animator->setFloat(name, dampedParameter(m_Animator->getFloat(name), target, damp, dt));
  };
  set(m_SpeedId, speed, speedDamp);
  set(m_AgularSpeedId, direction / m_DirectionResponseTime, angularDamp);
  set(m_DirectionId, direction, directionDamp);
}

void PedestrianController::start() {
  body = gameObject().getComponent<platform::Rigidbody>();
  animator = gameObject().getComponent<platform::Animator>();
  locomotion = Locomotion(animator);
  if (auto* ai = gameObject().getComponent<platform::TrafficCarAI>()) {
    // The callbacks live in the AI component, so they hold a handle and do nothing, or report zero
    // speed, once this controller is gone.
    platform::Handle<PedestrianController> self(this);
    ai->onAIUpdate = [self](float steering, float brake, float throttle, bool upSideDown) {
      if (auto* p = self.get()) p->OnAIUpdate(steering, brake, throttle, upSideDown);
    };
    ai->speedCallback = [self] {
      const auto* p = self.get();
      return p ? p->UpdateSpeed() : platform::Vec3{0, 0, 0};
    };
  }
}

void PedestrianController::onEnable() {
  if (auto* health = gameObject().getComponent<platform::Health>()) health->ResetMe();
  speed = 1;
  isHit = false;
}

void PedestrianController::OnAIUpdate(float steering, float brake, float throttle, bool) {
  // Throttle 0.8 with brake 0.3 gives 0.5, times a multiplier of 1.5 is 0.75. Braking harder than
  // the throttle gives 0, not a backward walk. While hit, both pedals and the multiplier are
  // ignored, but steering still counts.
  speed = isHit ? kHitSpeed : std::clamp(throttle - brake, 0.0f, 1.0f) * speedMultiplier;
  direction = steering;
}

platform::Vec3 PedestrianController::UpdateSpeed() const {
  if (!body) return {0, 0, 0};
  return glm::inverse(transform().rotation()) * body->velocity();
}

void PedestrianController::IAmHit() {
  // A second routine would overlap the first, whose end would clear isHit while the second was
  // still waiting.
  if (isHit) return;
  isHit = true;
  startRoutine(hitRoutine(), "IAmHit");
}

platform::Routine PedestrianController::hitRoutine() {
  co_await platform::wait(kHitSeconds);
  isHit = false;
}

void PedestrianController::update() {
  if (!animator) return;
  // Checked every frame, so constraints changed elsewhere are put back at the next update.
  if (body && body->constraints() != platform::kFreezeRotation)
    body->setConstraints(platform::kFreezeRotation);
  // Steering -0.5 becomes -22.5 degrees, which Locomotion turns into a target turn rate of -22.5 /
  // 0.2 = -112.5 degrees per second.
  locomotion.Do(speed, direction * kMaxTurnDegrees, static_cast<float>(runtime().deltaTime()));
}

const platform::Fields<PedestrianController>& PedestrianController::fields() {
  using P = PedestrianController;
  static const auto table =
      platform::Fields<P>()
          .field("speedMultiplier", &P::speedMultiplier, {.min = 0, .max = 20, .config = true})
          .field("speed", &P::speed)
          .field("direction", &P::direction)
          .field("isHit", &P::isHit)
          .method("IAmHit", &P::IAmHit);
  return table;
}

}  // namespace citywide::traffic
