/*
 * Puts the super powers' effects and projectiles into the world and deals their kills. The driver
 * serves the game controller: each operation looks up the current double's PowersHandler and
 * spawns from the template names and spawn points held there. UltiHandler feeds animation events
 * into the controller's methods of the same name. Once spawned, a ball runs by itself: awake
 * starts its Flight routine and books its destruction, the routine sets Flag after the delay, and
 * update moves the ball only while Flag is set. Fire balls and power 0 kill within a sphere, the
 * spirit ball by contact.
 */
#include "powers/power_effects.hpp"

#include <string_view>

#include "core/game_controller.hpp"
#include "core/powers_handler.hpp"
#include "platform/media/camera.hpp"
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

// Each layer is one bit of the mask: layer 3 with mask 8 gives 8 >> 3 = 1, a match, while mask 0
// matches nothing. The layer must lie in 0..31, as a wider shift of a 32-bit value is undefined.
bool onLayers(uint32_t mask, const GameObject& o) {
  return (mask >> o.layer()) & 1u;
}

// Returns null after reporting, so callers test the result before they use it.
core::MGameController* controller(const Component& caller) {
  core::MGameController* gc = core::MGameController::Instance(caller.runtime());
  if (!gc) reportMissing(caller, "MGameController instance");
  return gc;
}

constexpr const char* kPowerEffectsObject = "PowerEffects";
constexpr double kBurstSeconds = 3;       // power 0's bursts, the aura, the power-up burst
constexpr double kPowerEndDelay = 1.9;    // game seconds from power 0's start to its end
constexpr double kSpiritBallDelay = 0.1;  // game seconds before the spirit ball appears
constexpr const char* kSuperPowerEnd1 = "SuperPowerEnd1";
constexpr const char* kUseSpiritBall = "UseSpiritBall";

// The current double's record; a missing one is reported once, on the controller.
core::PowersHandler* currentPowers(core::MGameController& gc) {
  // Looked up anew on each call, so a delayed step such as SuperPowerEnd1 works on the double that
  // is current when it runs, not on the one that began the power.
  GameObject* holder = gc.currentPowerDouble();
  if (!require(gc, holder, "abilityholder")) return nullptr;
  auto* powers = holder->getComponent<core::PowersHandler>();
  if (!powers) reportMissing(gc, "abilityholder (PowersHandler)");
  return powers;
}

// A copy of effect template `name` (the field `field` of `powers`), active, ended
// `lifeSeconds` later (0: it ends itself). Null when the field is empty or unknown.
GameObject* spawnEffect(const core::PowersHandler& powers, const std::string& name,
                        std::string_view field, const Vec3& at, const Quat& facing,
                        double lifeSeconds) {
  // An empty name is reported under the record's field name, which tells which field to fill in.
  if (name.empty()) {
    reportMissing(powers, field);
    return nullptr;
  }
  Runtime& rt = powers.runtime();
  GameObject* copy = rt.instantiate(name, at, facing);
  if (!copy) return nullptr;
  copy->setActive(true);
  // With 0 nothing is booked here: the copy must end itself, as the balls do in awake, or the
  // caller must book its end, as SuperPowerEnd1 does.
  if (lifeSeconds > 0) rt.destroy(*copy, lifeSeconds);
  return copy;
}

// The hands are checked separately, so a missing one does not keep the other from showing.
void showHandEffects(core::PowersHandler& powers) {
  if (require(powers, powers.EffectHandLeft, "EffectHandLeft"))
    powers.EffectHandLeft->gameObject().setActive(true);
  if (require(powers, powers.EffectHandRight, "EffectHandRight"))
    powers.EffectHandRight->gameObject().setActive(true);
}
}  // namespace

// --- PowerEffectsDriver -------------------------------------------------------------------

PowerEffectsDriver& addPowerEffects(core::MGameController& gc) {
  GameObject& o = gc.gameObject().scene().createObject(kPowerEffectsObject, &gc.transform());
  return o.addComponent<PowerEffectsDriver>();
}

void PowerEffectsDriver::awake() {
  core::Link<core::PowerEffects>::set(*this);
}

// Undoes the registration made in awake, so that the link does not go on naming a destroyed
// driver.
void PowerEffectsDriver::onDestroy() {
  core::Link<core::PowerEffects>::clear(*this);
}

// Power 0 shows its burst and hand effect at once and books the kill for 1.9 s later; power 1 runs
// as a routine. Other numbers do nothing.
void PowerEffectsDriver::startPowerEffects(core::MGameController& gc, int num) {
  if (num == 0) {
    core::PowersHandler* powers = currentPowers(gc);
    // Leaving here also skips the delayed call below, so without a record power 0 has no end burst
    // and no kill.
    if (!powers) return;
    spawnEffect(*powers, powers->SuperPower1Start, "SuperPower1Start",
                powers->transform().position(), identityRotation(), kBurstSeconds);
    if (require(*powers, powers->SuperPower1Hand, "SuperPower1Hand"))
      powers->SuperPower1Hand->gameObject().setActive(true);
    // The controller's own delayed call: its end goes with the controller.
    gc.invoke(kSuperPowerEnd1, kPowerEndDelay);
  } else if (num == 1) {
    startRoutine(UseSpiritBall(&gc), kUseSpiritBall);
  }
}

// Second half of power 0, reached by name through the controller's delayed call: the hand effect
// goes off, the end burst appears and the kill follows.
void PowerEffectsDriver::SuperPowerEnd1(core::MGameController& gc) {
  core::PowersHandler* powers = currentPowers(gc);
  if (!powers) return;
  if (require(*powers, powers->SuperPower1Hand, "SuperPower1Hand"))
    powers->SuperPower1Hand->gameObject().setActive(false);
  GameObject* burst = spawnEffect(*powers, powers->SuperPower1End, "SuperPower1End",
                                  powers->transform().position(), identityRotation(), 0);
  // Set before the kill and cleared when no burst was made, so temp does not keep the transform of
  // an earlier burst. The kill goes ahead either way.
  gc.temp = burst ? &burst->transform() : nullptr;
  CallExplosion(gc);
  if (burst) runtime().destroy(*burst, kBurstSeconds);
}

// Radius and layers come from the double's record, but the centre is the player's position.
// Without either of them nothing is killed.
void PowerEffectsDriver::CallExplosion(core::MGameController& gc) {
  core::PowersHandler* powers = currentPowers(gc);
  if (!powers || !require(gc, gc.player, "player")) return;
  // The player is hidden while its double plays the power, so this is where it stood when
  // the power began, whatever the double has done since.
  // The player it comes from is spared: it may be back on the kill layers by now (its hold
  // may be shorter than the burst's 1.9 s, or the game paused meanwhile).
  core::killInSphere(runtime(), gc.player->position(), powers->radius,
                     powers->ExplosionTriggerLayers, killScratch_, gc.player.get());
}

// Takes a handle because the controller may be destroyed during the wait, when a plain reference
// would dangle. The record is also fetched only after the wait.
Routine PowerEffectsDriver::UseSpiritBall(Handle<core::MGameController> controllerRef) {
  co_await wait(kSpiritBallDelay);
  core::MGameController* gc = controllerRef.get();
  if (!gc) co_return;
  core::PowersHandler* powers = currentPowers(*gc);
  if (!powers || !require(*powers, powers->SuperPower3SpawnPoint, "SuperPower3SpawnPoint"))
    co_return;
  const Transform& from = *powers->SuperPower3SpawnPoint;
  spawnEffect(*powers, powers->SuperPower3Aura, "SuperPower3Aura", from.position(), from.rotation(),
              kBurstSeconds);
  // The ball flies where the player looks; it ends itself.
  Camera* main = Camera::main(runtime());
  // Checked after the aura is spawned: without a main camera the aura still shows, but no ball is
  // thrown.
  if (!require(*gc, main, "main camera")) co_return;
  spawnEffect(*powers, powers->SuperPower3Start, "SuperPower3Start", from.position(),
              euler(main->transform().eulerAngles()), 0);
}

void PowerEffectsDriver::UltiStartEffect(core::MGameController& gc) {
  core::PowersHandler* powers = currentPowers(gc);
  if (!powers) return;
  showHandEffects(*powers);
  // At the controller, on its heading and roll but level.
  const Vec3 own = gc.transform().eulerAngles();
  // Own angles of (20, 90, 0) give the effect (0, 90, 0): only the pitch is dropped.
  spawnEffect(*powers, powers->PowerUp, "PowerUp", gc.transform().position(),
              euler(0, own.y, own.z), kBurstSeconds);
}

void PowerEffectsDriver::UltiEndEffect(core::MGameController& gc) {
  if (core::PowersHandler* powers = currentPowers(gc)) showHandEffects(*powers);
}

void PowerEffectsDriver::SpawnLeftHandFireBall(core::MGameController& gc) {
  shootFromHand(gc, Shot::LeftHand);
}
void PowerEffectsDriver::SpawnRightHandFireBall(core::MGameController& gc) {
  shootFromHand(gc, Shot::RightHand);
}
void PowerEffectsDriver::SpawnBigBang(core::MGameController& gc) {
  shootFromHand(gc, Shot::BigBang);
}

// Shared by both hands and the big bang. The shot picks the spawn point, the field name used in
// reports and the template; aiming is the same for all three.
void PowerEffectsDriver::shootFromHand(core::MGameController& gc, Shot shot) {
  core::PowersHandler* powers = currentPowers(gc);
  if (!powers) return;
  const bool bigBang = shot == Shot::BigBang;
  const core::PowersHandler::TransformRef& from = bigBang ? powers->BigBangSpawnPoint
                                                  : shot == Shot::LeftHand ? powers->HandLeft
                                                                           : powers->HandRight;
  const char* fromField = bigBang                  ? "BigBangSpawnPoint"
                          : shot == Shot::LeftHand ? "HandLeft"
                                                   : "HandRight";
  if (!require(*powers, from, fromField)) return;
  // Pitched at random within the record's angles, on the controller's heading.
  const float pitch = runtime().random().range(powers->shootAngleLow, powers->shootAngleHigh);
  const Vec3 own = gc.transform().eulerAngles();
  spawnEffect(*powers, bigBang ? powers->BigBang : powers->FireBall,
              bigBang ? "BigBang" : "FireBall", from->position(), euler(pitch, own.y, own.z), 0);
}

// --- UltiHandler --------------------------------------------------------------------------

const Fields<UltiHandler>& UltiHandler::fields() {
  using C = UltiHandler;
  // The clip finds these methods by the strings given here, so a changed string must be changed in
  // the clip too.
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
  // Both clocks start at creation. With DelayMove 1 the ball flies at 1 s, bursts at 1.15 s and is
  // gone at 2 s; with a delay above 1.85 s its life ends before the timed burst is due.
  startRoutine(Flight(), "Flight");
  runtime().destroy(gameObject(), kFireBallLife);
}

Routine FireBallHandler::Flight() {
  co_await wait(DelayMove);
  Flag = true;
  co_await wait(kFireBallFuse);
  const Vec3 at = transform().position();
  // A missing template costs only the visible effect; the area kill below still happens.
  if (Explosion.empty()) {
    reportMissing(*this, "Explosion");
  } else if (GameObject* boom = runtime().instantiate(Explosion, at)) {
    boom->setActive(true);
    runtime().destroy(*boom, kExplosionLife);
    explosion_ = boom;
  }
  areaKill(at);
}

// Scaling by the frame time keeps the speed independent of the frame rate: zSpeed 20 over a 0.02 s
// frame moves the ball 0.4 m.
void FireBallHandler::update() {
  if (!Flag) return;
  transform().translate(transform().forward() *
                        (zSpeed * static_cast<float>(runtime().deltaTime())));
}

// Trigger and solid contacts both lead to touched, so the ball reacts to either kind of collider.
void FireBallHandler::onTriggerEntered(Collider& other) {
  touched(other);
}
void FireBallHandler::onCollisionEntered(const Collision& collision) {
  if (collision.collider) touched(*collision.collider);
}

void FireBallHandler::touched(Collider& other) {
  // Contacts before the flight begins are ignored, so a ball still waiting at the hand cannot go
  // off there.
  if (!Flag || !onLayers(Explodelayer, other.gameObject())) return;
  // Centred on the object that was hit, not on the ball, whereas the timed burst uses the ball's
  // own position.
  areaKill(other.transform().position());
  // Destruction comes later, so clearing Flag now stops the movement and keeps another contact in
  // the same frame from killing a second time.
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
  // DelayMove is capped at the ball's life, since a longer wait would outlast the ball.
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
  // With DelayMove 1 and zSpeed 10 the ball flies from 1 s until its end at 3 s and covers about
  // 20 m.
  startRoutine(Flight(), "Flight");
  runtime().destroy(gameObject(), kSpiritBallLife);
}

Routine SpiritBombHandler::Flight() {
  co_await wait(DelayMove);
  // Nothing clears Flag afterwards, so the ball moves and kills until it is destroyed.
  Flag = true;
  co_await wait(kSpiritBallSettle);
}

void SpiritBombHandler::update() {
  if (!Flag) return;
  transform().translate(transform().forward() *
                        (zSpeed * static_cast<float>(runtime().deltaTime())));
}

void SpiritBombHandler::onTriggerEntered(Collider& other) {
  // An object that entered the trigger before the flight began is passed over, and its entry is
  // not looked at again when Flag is set.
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
  // Makes this the object that the static accessor returns, in place of one registered earlier.
  runtime().setInstance<FireEffectHandler>(*this);
}

// Each effect is checked by itself, so a missing one is reported without holding back the other.
void FireEffectHandler::Effect(bool b) {
  if (require(*this, FireFX, "FireFX")) FireFX->setActive(b);
  if (require(*this, FireStepsFX, "FireStepsFX")) FireStepsFX->setActive(b);
}

}  // namespace citywide::powers
