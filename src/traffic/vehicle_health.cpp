/*
 * Turns zones and collisions into consequences for cars, in two separate chains. The stunt car
 * acts on the tag of what it touches: it passes crashes, checkpoints and the win to the linked
 * course and moves itself back to its respawn point through routines. For other damage, a
 * contact's speed is converted into a loss of Health; the death event leads to wreck(), which puts
 * a wreck in the car's place, and that wreck pushes itself and expires. Cars may be pooled, so
 * enabling resets their state while event subscriptions last until destruction.
 */
#include "traffic/vehicle_health.hpp"

#include <algorithm>
#include <cmath>

#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/vehicles/vehicles.hpp"

namespace citywide::traffic {

using platform::Vec3;

namespace {
// Callers test the result for null, so without a linked course the car skips the report and
// carries on.
core::StuntCourse* course(platform::Runtime& rt) {
  return core::Link<core::StuntCourse>::get(rt);
}
}  // namespace

// --- the stunt car --------------------------------------------------------------------------

CarHealth* CarHealth::instance(platform::Runtime& rt) {
  return rt.instance<CarHealth>();
}

void CarHealth::awake() {
  runtime().setInstance<CarHealth>(*this);
}

void CarHealth::onEnable() {
  TakeDamage = true;
}

void CarHealth::onDisable() {
  // Switching the car off ends its routines; a slow motion it started would then never end.
  if (slowMotionOn_) {
    // The flag limits the reset to a car that slowed time itself; disabling another car leaves the
    // current time scale alone.
    slowMotionOn_ = false;
    runtime().setTimeScale(1);
  }
}

void CarHealth::start() {
  listenToGoBack();
}

// May be called repeatedly: the same button, or none both times, returns at once, so one click
// cannot count twice. A new button replaces the old subscription. The callback holds a handle, not
// a raw pointer, because the button can outlive the car.
void CarHealth::listenToGoBack() {
  if (listening_.get() == GoBAck.get()) return;
  if (auto* b = listening_.get()) b->onClick.unsubscribe(goBackClick_);
  listening_.reset();
  if (!GoBAck) return;
  platform::Handle<CarHealth> self(this);
  goBackClick_ = GoBAck->onClick.subscribe([self] {
    if (auto* c = self.get()) c->GobackBtn();
  });
  listening_ = GoBAck;
}

void CarHealth::onDestroy() {
  if (auto* b = listening_.get()) b->onClick.unsubscribe(goBackClick_);
}

void CarHealth::onTriggerEntered(platform::Collider& other) {
  namespace tags = core::tags;
  platform::GameObject& zone = other.gameObject();
  platform::Runtime& rt = runtime();
  if (zone.compareTag(tags::Crash)) {
    if (!TakeDamage) return;
    if (auto* c = course(rt)) c->setGoBackisClicked(true);
    if (auto* gc = core::MGameController::Instance(rt))
      if (auto* dialog = gc->deadDialog.get()) dialog->setActive(true);
  } else if (zone.compareTag(tags::SavePoint)) {
    if (auto* p = spawnPoint.get()) p->setPosition(zone.transform().position());
    zone.setActive(false);
    if (auto* c = course(rt)) c->playCheckpointEffects();
  } else if (zone.compareTag(tags::SloMo)) {
    // The zone stays active, so it can be entered again. Stopping the running routine first makes
    // the slow motion last its full time from the latest entry; an older one left running would
    // restore normal speed too early.
    stopRoutine("slowMotion");
    startRoutine(slowMotion(), "slowMotion");
  } else if (zone.compareTag(tags::finish)) {
    // With the zone off, rolling back over the line cannot start a second win.
    zone.setActive(false);
    startRoutine(finishLater(), "finish");
  }
}

platform::Routine CarHealth::slowMotion() {
  slowMotionOn_ = true;
  runtime().setTimeScale(kSlowMotionScale);
  co_await platform::wait(kSlowMotionSeconds);
  runtime().setTimeScale(1);
  slowMotionOn_ = false;
}

platform::Routine CarHealth::finishLater() {
  // This wait runs on scaled time too. If slow motion starts at the same moment, its 0.7 s take
  // 3.5 s of real time and the other 1.3 s pass at normal speed, 4.8 s in all.
  co_await platform::wait(kFinishDelaySeconds);
  AfterWin();
}

void CarHealth::onCollisionEntered(const platform::Collision& collision) {
  if (!collision.collider) return;
  platform::GameObject& prop = collision.gameObject();
  if (!prop.compareTag(core::tags::BreakAble)) return;
  // Nothing is drawn headless, so only the box collider is switched off; the broken version
  // (the first child) takes the prop's place.
  if (auto* box = prop.getComponent<platform::BoxCollider>()) box->setEnabled(false);
  if (platform::Transform* broken = prop.transform().child(0)) broken->gameObject().setActive(true);
}

void CarHealth::GobackBtn() {
  CrashedTime += 1;
  startRoutine(SpawnToCheckPoint(), "SpawnToCheckPoint");
}

void CarHealth::AddLis() {
  listenToGoBack();
  GobackBtn();
}

platform::Routine CarHealth::SpawnToCheckPoint() {
  if (auto* c = course(runtime())) c->setGoBackisClicked(true);
  if (!spawnPoint) co_return;
  // The first and second requests respawn the car. The third makes the count 3, which is above 2,
  // so it shows the panel, resets the count and ends without moving the car.
  if (CrashedTime > kReturnsBeforeAdvert) {
    if (auto* c = course(runtime())) c->showWatchVidePanel();
    CrashedTime = 0;
    co_return;
  }
  co_await platform::wait(0);
  SpawnToPoint();
}

void CarHealth::SpawnToPoint() {
  if (auto* b = GoBAck.get()) b->gameObject().setActive(false);
  platform::Transform* point = spawnPoint.get();
  if (!point) {
    platform::reportMissing(*this, "spawnPoint");
    return;
  }
  auto* body = gameObject().getComponent<platform::Rigidbody>();
  // The body is kinematic during the jump, and the velocities are cleared only once it is dynamic
  // again, so the car does not keep its speed from before the crash.
  if (body) body->setKinematic(true);
  transform().setPositionAndRotation(point->position(), point->rotation());
  if (body) {
    body->setKinematic(false);
    body->setVelocity({0, 0, 0});
    body->setAngularVelocity({0, 0, 0});
  }
}

void CarHealth::AfterWin() {
  if (auto* c = course(runtime())) c->LevelWin();
}

const platform::Fields<CarHealth>& CarHealth::fields() {
  using C = CarHealth;
  static const auto table = platform::Fields<C>()
                                .field("GoBAck", &C::GoBAck)
                                .field("spawnPoint", &C::spawnPoint)
                                .field("TakeDamage", &C::TakeDamage)
                                .field("CrashedTime", &C::CrashedTime)
                                .field("TotalDeaths", &C::TotalDeaths)
                                .method("GobackBtn", &C::GobackBtn)
                                .method("AddLis", &C::AddLis)
                                .method("SpawnToPoint", &C::SpawnToPoint)
                                .method("AfterWin", &C::AfterWin);
  return table;
}

// --- the wreck ------------------------------------------------------------------------------

void MDestroyedCars::onEnable() {
  platform::Runtime& rt = runtime();
  if (auto* audio = core::MAudioManager::Instance(rt)) audio->PlayCarExplosionClip();
  const core::MGameManager& gm = core::MGameManager::Instance(rt);
  // Both numbers are drawn before the body is looked up, so a wreck without a Rigidbody uses up
  // the same two random values.
  const int a = rt.random().range(-kPushOffset, kPushOffset);
  const int b = rt.random().range(-kPushOffset, kPushOffset);
  if (auto* body = gameObject().getComponent<platform::Rigidbody>()) {
    // The body has no force-at-a-point: the same push is the force through the centre plus the
    // torque of its lever arm (the object's origin is the body's centre of mass).
    const Vec3 push = gm.direction * gm.destroyedForce;
    const Vec3 arm{static_cast<float>(a), 0, static_cast<float>(b)};
    body->addForce(push);
    // With an arm of (10, 0, -5) and a push of (0, 100, 0) the torque is (500, 0, 1000): an upward
    // push off centre tips the wreck over without turning it about its vertical axis.
    body->addTorque(glm::cross(arm, push));
  }
  rt.destroy(gameObject(), kLifeSeconds);
}

const platform::Fields<MDestroyedCars>& MDestroyedCars::fields() {
  static const auto table =
      platform::Fields<MDestroyedCars>().field("force", &MDestroyedCars::force);
  return table;
}

// --- crash damage ---------------------------------------------------------------------------

float CarCrashDamage::damageFor(float impactSpeed) const {
  // Written as a negated comparison so that a NaN speed also costs nothing. With the defaults, 6
  // m/s costs 0 and 10 m/s costs (10 - 6) * 5 = 20.
  if (!(impactSpeed > minImpactSpeed)) return 0;
  return (impactSpeed - minImpactSpeed) * damagePerImpactSpeed;
}

// Until this has run, or when the car has no Health, health_ is empty and contacts are ignored.
void CarCrashDamage::start() {
  auto* h = gameObject().getComponent<platform::Health>();
  if (!h) {
    platform::reportMissing(*this, "health");
    return;
  }
  health_ = h;
  platform::Handle<CarCrashDamage> self(this);
  death_ = h->onDeath.subscribe([self] {
    if (auto* d = self.get()) d->wreck();
  });
}

void CarCrashDamage::onEnable() {
  // A car taken from its pool comes back whole.
  if (auto* h = gameObject().getComponent<platform::Health>()) h->ResetMe();
  // Clearing this lets wreck() run again in the car's next life; left set, a reused car would
  // ignore its next death.
  wrecked = false;
  crashes = 0;
  lastImpact = 0;
}

void CarCrashDamage::onDestroy() {
  if (auto* h = health_.get()) h->onDeath.unsubscribe(death_);
}

void CarCrashDamage::onCollisionEntered(const platform::Collision& collision) {
  platform::Health* h = health_.get();
  if (!h || h->isDead()) return;
  // Only the speed along the normal counts, whichever way the normal points. At a relative
  // velocity of (3, 0, 20), a wall with normal (1, 0, 0) gives 3 and costs nothing, while one with
  // normal (0, 0, 1) gives 20 and costs 70 by default.
  const float impact = std::abs(glm::dot(collision.relativeVelocity, collision.normal));
  const float amount = damageFor(impact);
  if (amount <= 0) return;
  ++crashes;
  // Recorded before damage() is called, so an onWrecked listener reached through that call already
  // sees this contact.
  lastImpact = impact;
  platform::GameObject* attacker = collision.collider ? &collision.gameObject() : nullptr;
  h->damage(amount, collision.point, collision.relativeVelocity, attacker);
}

void CarCrashDamage::wreck() {
  if (wrecked) return;
  wrecked = true;
  platform::Runtime& rt = runtime();
  auto* controller = gameObject().getComponent<platform::VehicleController>();
  // The null check keeps a car without a controller from matching when there is no player vehicle.
  if (controller && rt.system<platform::VehicleSystem>().playerVehicle() == controller) {
    // The player's car is its own wreck: a wreck body placed inside it would fling both apart.
    controller->stopEngine();
    if (auto* audio = core::MAudioManager::Instance(rt)) audio->PlayCarExplosionClip();
    onWrecked.raise();
    return;
  }
  if (!wreckTemplate.empty() && rt.hasTemplate(wreckTemplate))
    rt.instantiate(wreckTemplate, transform().position(), transform().rotation());
  // Listeners run while the car is still active. With an empty or unregistered template the car is
  // switched off with no wreck in its place.
  onWrecked.raise();
  gameObject().setActive(false);
}

const platform::Fields<CarCrashDamage>& CarCrashDamage::fields() {
  using D = CarCrashDamage;
  // A damagePerImpactSpeed of 0 turns crash damage off, since contacts that cost nothing are
  // dropped before they are counted.
  static const auto table =
      platform::Fields<D>()
          .field("minImpactSpeed", &D::minImpactSpeed, {.min = 0, .config = true})
          .field("damagePerImpactSpeed", &D::damagePerImpactSpeed, {.min = 0, .config = true})
          .field("wreckTemplate", &D::wreckTemplate, {.config = true})
          .field("crashes", &D::crashes)
          .field("lastImpact", &D::lastImpact)
          .field("wrecked", &D::wrecked);
  return table;
}

// --- templates ------------------------------------------------------------------------------

void registerVehicleHealthTemplates(platform::Runtime& rt) {
  rt.registerTemplate("DestroyedCar", [](platform::GameObject& root) {
    auto& box = root.addComponent<platform::BoxCollider>();
    box.setSize({1.9f, 1.2f, 4.5f});
    // Half the height, so the box spans 0 to 1.2 above the object's origin.
    box.setCenter({0, 0.6f, 0});
    root.addComponent<platform::Rigidbody>().setMass(1200);
    // Added after the Rigidbody, which its onEnable() looks up to apply the push.
    root.addComponent<MDestroyedCars>();
  });
}

void installVehicleHealth(platform::GameObject& car) {
  // A Health already on the car is kept. CarCrashDamage has no such check, so call this once per
  // car: two of them would each charge the same contact.
  if (!car.getComponent<platform::Health>()) car.addComponent<platform::Health>();
  car.addComponent<CarCrashDamage>();
}

}  // namespace citywide::traffic
