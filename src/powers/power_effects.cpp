#include "powers/power_effects.hpp"

#include "core/game_controller.hpp"
#include "core/powers_handler.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::powers {

using namespace platform;

namespace {
constexpr double kFireBallLife = 2;     // game seconds from creation
constexpr double kFireBallFuse = 0.15;  // game seconds of flight before the timed explosion
constexpr double kExplosionLife = 2;    // game seconds
constexpr double kSpiritBallLife = 3;   // game seconds from creation
constexpr double kSpiritBallSettle = 0.1;

bool onLayers(uint32_t mask, const GameObject& o) {
  return (mask >> o.layer()) & 1u;
}

core::MGameController* controller(const Component& caller) {
  core::MGameController* gc = core::MGameController::Instance(caller.runtime());
  if (!gc) reportMissing(caller, "MGameController instance");
  return gc;
}
}  // namespace

// --- UltiHandler --------------------------------------------------------------------------

const Fields<UltiHandler>& UltiHandler::fields() {
  using C = UltiHandler;
  static const auto table = Fields<C>()
                                .method("UltiStartEffect", &C::UltiStartEffect)
                                .method("UltiEndEffect", &C::UltiEndEffect)
                                .method("SpawnLeftHandFireBall", &C::SpawnLeftHandFireBall)
                                .method("SpawnRightHandFireBall", &C::SpawnRightHandFireBall)
                                .method("SpawnBigBang", &C::SpawnBigBang);
  return table;
}

void UltiHandler::UltiStartEffect() {
  if (auto* gc = controller(*this)) gc->UltiStartEffect();
}
void UltiHandler::UltiEndEffect() {
  if (auto* gc = controller(*this)) gc->UltiEndEffect();
}
void UltiHandler::SpawnLeftHandFireBall() {
  if (auto* gc = controller(*this)) gc->SpawnLeftHandFireBall();
}
void UltiHandler::SpawnRightHandFireBall() {
  if (auto* gc = controller(*this)) gc->SpawnRightHandFireBall();
}
void UltiHandler::SpawnBigBang() {
  if (auto* gc = controller(*this)) gc->SpawnBigBang();
}

// --- FireBallHandler ----------------------------------------------------------------------

void FireBallHandler::awake() {
  startRoutine(Flight(), "Flight");
  runtime().destroy(gameObject(), kFireBallLife);
}

Routine FireBallHandler::Flight() {
  co_await wait(DelayMove);
  Flag = true;
  co_await wait(kFireBallFuse);
  const Vec3 at = transform().position();
  if (Explosion.empty()) {
    reportMissing(*this, "Explosion");
  } else if (GameObject* boom = runtime().instantiate(Explosion, at)) {
    boom->setActive(true);
    runtime().destroy(*boom, kExplosionLife);
    explosion_ = boom;
  }
  areaKill(at);
}

void FireBallHandler::update() {
  if (!Flag) return;
  transform().translate(transform().forward() *
                        (zSpeed * static_cast<float>(runtime().deltaTime())));
}

void FireBallHandler::onTriggerEntered(Collider& other) {
  touched(other);
}
void FireBallHandler::onCollisionEntered(const Collision& collision) {
  if (collision.collider) touched(*collision.collider);
}

void FireBallHandler::touched(Collider& other) {
  if (!Flag || !onLayers(Explodelayer, other.gameObject())) return;
  areaKill(other.transform().position());
  Flag = false;
  // Gone at the end of this frame; the timed burst must not follow it in the meantime.
  stopAllRoutines();
  runtime().destroy(gameObject());
}

void FireBallHandler::areaKill(const Vec3& at) {
  core::killInSphere(runtime(), at, radius, ExplosionTriggerLayers, scratch_);
}

const Fields<FireBallHandler>& FireBallHandler::fields() {
  using C = FireBallHandler;
  static const auto table =
      Fields<C>()
          .field("zSpeed", &C::zSpeed, {.unit = "m/s", .min = 0, .max = 1000})
          .field("DelayMove", &C::DelayMove, {.unit = "s", .min = 0, .max = kFireBallLife})
          .field("Explosion", &C::Explosion)
          .field("Explodelayer", &C::Explodelayer)
          .field("radius", &C::radius, {.unit = "m", .min = 0, .max = 1000})
          .field("ExplosionTriggerLayers", &C::ExplosionTriggerLayers)
          .field("Flag", &C::Flag);
  return table;
}

// --- SpiritBombHandler --------------------------------------------------------------------

void SpiritBombHandler::awake() {
  startRoutine(Flight(), "Flight");
  runtime().destroy(gameObject(), kSpiritBallLife);
}

Routine SpiritBombHandler::Flight() {
  co_await wait(DelayMove);
  Flag = true;
  co_await wait(kSpiritBallSettle);
}

void SpiritBombHandler::update() {
  if (!Flag) return;
  transform().translate(transform().forward() *
                        (zSpeed * static_cast<float>(runtime().deltaTime())));
}

void SpiritBombHandler::onTriggerEntered(Collider& other) {
  if (!Flag || !onLayers(Explodelayer, other.gameObject())) return;
  // The ball flies on: one throw can kill several.
  core::sendImmediateDeath(other);
}

const Fields<SpiritBombHandler>& SpiritBombHandler::fields() {
  using C = SpiritBombHandler;
  static const auto table =
      Fields<C>()
          .field("zSpeed", &C::zSpeed, {.unit = "m/s", .min = 0, .max = 1000})
          .field("DelayMove", &C::DelayMove, {.unit = "s", .min = 0, .max = kSpiritBallLife})
          .field("Explodelayer", &C::Explodelayer)
          .field("Flag", &C::Flag);
  return table;
}

// --- FireEffectHandler --------------------------------------------------------------------

void FireEffectHandler::awake() {
  runtime().setInstance<FireEffectHandler>(*this);
}

void FireEffectHandler::Effect(bool b) {
  if (require(*this, FireFX, "FireFX")) FireFX->setActive(b);
  if (require(*this, FireStepsFX, "FireStepsFX")) FireStepsFX->setActive(b);
}

}  // namespace citywide::powers
