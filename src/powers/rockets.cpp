/*
 * Flies pooled projectiles, aims the launchers that fire them and hides the sniper rifle while its
 * scope is zoomed in. A launcher's update searches for a target and turns the aim, Fire uses that
 * aim, and launchRocket takes a rocket from the controller's pool or creates one. Activating a
 * projectile starts its flight, and a hit or a timer ends it by deactivating it and, for rockets,
 * returning it to the pool. Muzzle flashes and hit effects go through the same cycle of
 * activation, timer and return. Pools, cameras and fire points come from MGameController, and
 * without one launchRocket does nothing.
 */
#include "powers/rockets.hpp"

#include <algorithm>

#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"

namespace citywide::powers {

using namespace platform;
using core::MGameController;

namespace {
// The same constant schedules the delayed call and registers the method in the field table, which
// keeps the two names in step.
constexpr const char* kDeActivateAfterTime = "DeActivateAfterTime";
constexpr const char* kDeActivate = "DeActivate";
constexpr const char* kLogSniperActive = "Sniper Active";

// What a rocket kills, by the hit object's tag.
bool isRocketTarget(const std::string& tag) {
  // Player is in this list but not in the tank's below, so a rocket can kill the player although
  // the cannon does not aim at him.
  return tag == core::tags::Enemy || tag == core::tags::Pedestrain ||
         tag == core::tags::FemalePedestrain || tag == core::tags::TrafficCar ||
         tag == core::tags::Player;
}

// What the tank cannon aims at.
bool isTankTarget(const std::string& tag) {
  return tag == core::tags::TrafficCar || tag == core::tags::Pedestrain ||
         tag == core::tags::FemalePedestrain || tag == core::tags::Enemy;
}

// The rotation that turns up onto `n`.
Quat fromUpTo(const Vec3& n) {
  // Turns about the axis at right angles to both directions, by the angle between them: a wall
  // normal at 90 degrees to up gives a quarter turn. When the two are parallel the cross product
  // is zero and cannot be normalized, so those cases are split off: a floor gives no rotation and
  // a ceiling a half turn. A zero-length normal also gives no rotation.
  const float len = glm::length(n);
  if (len < 1e-6f) return identityRotation();
  const Vec3 to = n / len;
  const float d = glm::dot(kUp, to);
  if (d > 0.99999f) return identityRotation();
  if (d < -0.99999f) return glm::angleAxis(3.14159265f, kRight);
  return glm::normalize(glm::angleAxis(std::acos(d), glm::normalize(glm::cross(kUp, to))));
}

// The object a hit collider stands for: its body's object when it has one (a child collider of
// a car), else its own.
GameObject& hitObject(Collider& c) {
  if (Rigidbody* rb = c.attachedRigidbody()) return rb->gameObject();
  return c.gameObject();
}

void setShown(RectTransform* marker, bool shown) {
  // Launchers call this every frame, so the object is touched only when its state really changes.
  if (marker && marker->gameObject().activeSelf() != shown) marker->gameObject().setActive(shown);
}

void showAt(RectTransform* marker, Camera* cam, const Vec3& world) {
  if (!marker) return;
  // Without a camera the marker still appears, at the place it had last.
  if (cam) {
    const Vec3 s = cam->worldToScreenPoint(world);
    marker->anchoredPosition = {s.x, s.y};
  }
  setShown(marker, true);
}

// The direction from `from` to `to`, zero when they are closer than 0.00001.
Vec3 directionTo(const Vec3& from, const Vec3& to) {
  const Vec3 d = to - from;
  const float len = glm::length(d);
  return len < 1e-5f ? Vec3(0, 0, 0) : d / len;
}
}  // namespace

// --- projectile ------------------------------------------------------------------------------

void ProjectileMoveScript::awake() {
  // A body that has already been assigned is kept.
  if (!rigidbody) rigidbody = gameObject().getComponent<Rigidbody>();
}

// Runs at each activation, because a pooled projectile flies many times. The velocity follows the
// direction it faces at this moment, so whoever launches it must set its position and rotation
// before activating it.
void ProjectileMoveScript::onEnable() {
  if (Rigidbody* rb = rigidbody.get()) {
    rb->wakeUp();
    rb->setVelocity(transform().forward() * kRocketSpeed);
  }
  invoke(kDeActivateAfterTime, deActivationTime);
  if (weaponType == WeaponType::Rocket)
    if (MGameController* gc = MGameController::Instance(runtime()))
      gc->InitRedRocketMuzzleEffect(transform().position(), identityRotation());
}

// Ends the flight for both the timer and a hit. Deactivating comes first, and it is what makes
// hit() ignore further contacts. Only rockets go back under the controller's pool; other
// projectiles keep their parent.
void ProjectileMoveScript::putAway() {
  gameObject().setActive(false);
  if (weaponType == WeaponType::Rocket)
    if (MGameController* gc = MGameController::Instance(runtime()))
      if (Transform* pool = gc->redRocketObjectPool.get()) transform().setParent(pool);
  if (Rigidbody* rb = rigidbody.get()) rb->sleep();
}

void ProjectileMoveScript::DeActivateAfterTime() {
  putAway();
}

void ProjectileMoveScript::fixedUpdate() {
  // At 100 m/s a rocket covers 2 m a step: more than a wall or a character is thick. What lies
  // on the stretch the next step covers is hit now rather than flown through.
  Rigidbody* rb = rigidbody.get();
  // Without a body, or with one that physics does not move, there is no stretch to look ahead
  // along.
  if (!rb || rb->isKinematic()) return;
  const Vec3 v = rb->velocity();
  const float speed = glm::length(v);
  // The ray's direction below is divided by the speed, so a body almost at rest has to be left
  // out.
  if (speed < 1e-3f) return;
  const float reach = speed * static_cast<float>(runtime().fixedDeltaTime());
  auto& physics = runtime().system<PhysicsWorld>();
  // The cast starts at the body's own position, so the projectile's colliders are left out of it;
  // triggers do not count as obstacles.
  const auto found = physics.raycastIgnoring(transform(), rb->position(), v / speed, reach,
                                             kAllLayers, QueryTriggers::Ignore);
  if (found) hit(*found->collider, found->point, found->normal);
}

void ProjectileMoveScript::onCollisionEntered(const Collision& collision) {
  if (collision.collider) hit(*collision.collider, collision.point, collision.normal);
}

// Reached from the look-ahead in fixedUpdate and from a physics contact, possibly both for one
// impact. The projectile is put away first, then come the hit effect, the kill and the push.
void ProjectileMoveScript::hit(Collider& other, const Vec3& point, const Vec3& normal) {
  if (!gameObject().activeInHierarchy()) return;  // one hit a flight
  // Otherwise the timer of this flight could cut short the next one, once the object has been
  // taken from the pool again.
  cancelInvoke(kDeActivateAfterTime);
  GameObject& target = hitObject(other);
  putAway();
  MGameController* gc = MGameController::Instance(runtime());
  if (weaponType == WeaponType::Rocket && gc) gc->InitRedRocketHitEffect(point, fromUpTo(normal));
  // The tag may sit on the body's object or on the collider's own, so either is enough. Health is
  // then searched from the collider upwards and, failing that, on the body's object. A tagged
  // object without Health is not killed.
  if (isRocketTarget(target.tag()) || isRocketTarget(other.gameObject().tag())) {
    Health* h = other.gameObject().getComponentInParent<Health>();
    if (!h) h = target.getComponent<Health>();
    if (h) h->instantKill(point, {0, 0, 0}, &gameObject());
  }
  // The kill above needs no blast; a force or radius of zero only leaves out the push.
  if (explosionForce <= 0 || explosionRadius <= 0) return;
  runtime().system<PhysicsWorld>().overlapSphere(point, explosionRadius, blast_, kAllLayers,
                                                 QueryTriggers::Ignore);
  // The overlap reports colliders, not bodies, and one car can have several. Remembering the
  // bodies already pushed gives each a single impulse: one found through five colliders is pushed
  // once. The list is kept between hits, so it must be emptied here.
  pushed_.clear();
  for (const OverlapHit& o : blast_) {
    Rigidbody* rb = o.collider->attachedRigidbody();
    // Static colliders have no body and kinematic ones do not answer forces. The projectile's own
    // body is left out too.
    if (!rb || rb->isKinematic() || rb == rigidbody.get()) continue;
    if (std::find(pushed_.begin(), pushed_.end(), rb) != pushed_.end()) continue;
    pushed_.push_back(rb);
    rb->addExplosionForce(explosionForce, point, explosionRadius, explosionLift,
                          ForceMode::Impulse);
  }
}

const Fields<ProjectileMoveScript>& ProjectileMoveScript::fields() {
  using T = ProjectileMoveScript;
  static const auto table =
      Fields<T>()
          .field("weaponType", &T::weaponType,
                 [](WeaponType w) { return w == WeaponType::Rocket ? "Rocket" : "MachineGun"; })
          .field("deActivationTime", &T::deActivationTime, {.unit = "s", .min = 0})
          .field("explosionForce", &T::explosionForce, {.unit = "N s", .min = 0})
          .field("explosionRadius", &T::explosionRadius, {.unit = "m", .min = 0})
          .method(kDeActivateAfterTime, &T::DeActivateAfterTime);
  return table;
}

// --- flashes and hit effects ---------------------------------------------------------------

void MuzzleFlashDeActivate::onEnable() {
  invoke(kDeActivate, kSeconds);
}

// A rocket's flash returns to the muzzle pool for reuse. Other flashes are just switched off where
// they are.
void MuzzleFlashDeActivate::DeActivate() {
  gameObject().setActive(false);
  if (weaponType != WeaponType::Rocket) return;
  if (MGameController* gc = MGameController::Instance(runtime()))
    if (Transform* pool = gc->muzzleEffectObjectPool.get()) transform().setParent(pool);
}

const Fields<MuzzleFlashDeActivate>& MuzzleFlashDeActivate::fields() {
  static const auto table =
      Fields<MuzzleFlashDeActivate>().method(kDeActivate, &MuzzleFlashDeActivate::DeActivate);
  return table;
}

void HitVFXDeActivate::onEnable() {
  invoke(kDeActivate, kSeconds);
}

// Works like the muzzle flash, but returns to the hit effect pool, so the two kinds never mix.
void HitVFXDeActivate::DeActivate() {
  gameObject().setActive(false);
  if (weaponType != WeaponType::Rocket) return;
  if (MGameController* gc = MGameController::Instance(runtime()))
    if (Transform* pool = gc->hitEffectObjectPool.get()) transform().setParent(pool);
}

const Fields<HitVFXDeActivate>& HitVFXDeActivate::fields() {
  static const auto table =
      Fields<HitVFXDeActivate>().method(kDeActivate, &HitVFXDeActivate::DeActivate);
  return table;
}

// --- launchers -----------------------------------------------------------------------------

void launchRocket(Runtime& rt, const Vec3& at, const Quat& rotation, AudioSource* sound) {
  // Shared by both launchers, which differ only in how they choose the position and rotation.
  MGameController* gc = MGameController::Instance(rt);
  if (!gc) return;
  Transform* pool = gc->redRocketObjectPool.get();
  // A child of the pool is a rocket at rest. Unparenting it takes it out of the pool, so the next
  // shot gets a different one. Activation comes last because the rocket reads its direction as it
  // is enabled.
  if (pool && !pool->children().empty()) {
    GameObject& rocket = pool->children().front()->gameObject();
    rocket.transform().setParent(nullptr);
    rocket.transform().setPositionAndRotation(at, rotation);
    rocket.setActive(true);
  } else if (!gc->rocketTemplate.empty()) {
    // With the pool empty a new rocket is made. It joins the pool when its flight ends, so the
    // pool grows to the number in flight at once.
    rt.instantiate(gc->rocketTemplate, at, rotation);
  } else {
    reportMissing(*gc, "rocketTemplate");
  }
  if (sound) sound->play();
}

void FireRocket::takeFromController() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) return;
  cam = isDroneFire ? gc->drone_Camera : gc->Camera_Car;
  firePoint = gc->firePoint;
  fireRotation = gc->fireRotation;
  enemyIdicator = gc->enemyIdicator;
  hitTreshold = gc->threshold;
}

void FireRocket::start() {
  takeFromController();
}

// Clearing the flag keeps Fire from trusting an old aim after the launcher is switched off.
void FireRocket::onDisable() {
  setShown(enemyIdicator.get(), false);
  isAimAssistFire = false;
}

void FireRocket::update() {
  // The controller's fire point and threshold follow the gadget being ridden.
  takeFromController();
  Transform* origin = orgionalFireRotation.get();
  if (!origin) return;
  auto& physics = runtime().system<PhysicsWorld>();
  const auto found = physics.sphereCast(origin->position(), aimAssistSize, origin->forward(), range,
                                        ignoreMask, QueryTriggers::Ignore);
  // With nothing in reach, assistance ends and Fire aims through the crosshair again.
  if (!found) {
    isAimAssistFire = false;
    setShown(enemyIdicator.get(), false);
    return;
  }
  // The aim is at the origin of the whole object, not at the point the sphere touched, so touching
  // a car's side still aims at the car.
  const Vec3 targetAt = hitObject(*found->collider).transform().position();
  const Vec3 dir = directionTo(origin->position(), targetAt);
  angleToPlayer = angle(dir, origin->forward());
  if (angleToPlayer >= kAimAssistAngle) return;
  // The search runs from `origin`, but the shot leaves from the fire point, so the rotation is
  // worked out from there. hitTreshold raises the aim above the target's origin; the marker stays
  // at the origin itself.
  if (Transform* fp = firePoint.get())
    fp->setRotation(lookRotation(targetAt + kUp * hitTreshold - fp->position()));
  showAt(enemyIdicator.get(), cam.get(), targetAt);
  isAimAssistFire = true;
}

// The references are fetched again here so that a shot does not depend on update having run first.
// With aim assistance on, the fire point already faces the target and is used as it is. Otherwise
// it is turned towards what lies under the crosshair; without a camera or crosshair it keeps its
// rotation.
void FireRocket::Fire() {
  takeFromController();
  Transform* fp = firePoint.get();
  if (!fp) {
    reportMissing(*this, "firePoint");
    return;
  }
  if (!isAimAssistFire) {
    Camera* c = cam.get();
    RectTransform* aim = crossHair.get();
    if (c && aim) {
      const Ray ray = c->screenPointToRay({aim->anchoredPosition.x, aim->anchoredPosition.y, 0});
      // If the ray meets nothing usable, the shot goes towards the far end of the crosshair's
      // range.
      Vec3 aimPoint = ray.point(kCrossHairRange);
      // Past the player and what he rides (the camera looks over his shoulder).
      MGameController* gc = MGameController::Instance(runtime());
      const Transform* player = gc ? gc->player.get() : nullptr;
      // Takes the first hit that is not skipped, so it relies on raycastAll listing the hits from
      // near to far.
      for (const RaycastHit& h : runtime().system<PhysicsWorld>().raycastAll(
               ray.origin, ray.direction, kCrossHairRange, ignoreMaskForCrossHair,
               QueryTriggers::Ignore)) {
        const Transform& t = h.transform();
        // Skips the player's own object and everything under it. The two tag tests below also skip
        // a vehicle tagged as the player, whether the tag is on the collider or on its body.
        if (player && (&t == player || t.isChildOf(*player))) continue;
        if (t.gameObject().tag() == core::tags::Player) continue;
        if (const Rigidbody* rb = h.rigidbody(); rb && rb->gameObject().tag() == core::tags::Player)
          continue;
        aimPoint = h.point;
        break;
      }
      // The camera and the fire point stand apart, so copying the camera's direction would miss.
      // Turning towards the point itself makes the shot meet the crosshair there.
      fp->setRotation(lookRotation(aimPoint - fp->position()));
    }
  }
  launchRocket(runtime(), fp->position(), fp->rotation(), shootingAudioSource.get());
}

const Fields<FireRocket>& FireRocket::fields() {
  using T = FireRocket;
  static const auto table = Fields<T>()
                                .field("isDroneFire", &T::isDroneFire)
                                .field("aimAssistSize", &T::aimAssistSize, {.unit = "m"})
                                .field("range", &T::range, {.unit = "m"})
                                .field("isAimAssistFire", &T::isAimAssistFire)
                                .field("angleToPlayer", &T::angleToPlayer, {.unit = "deg"})
                                .method("Fire", &T::Fire);
  return table;
}

// These references are taken once, unlike FireRocket's, which are fetched every frame. The fire
// point is fetched again at each enabling.
void FireTankRocket::awake() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) return;
  cam = gc->drone_Camera;
  fireRotation = gc->fireRotation;
  orgionalFireRotation = gc->orgionalFireRotation;
  enemyIdicator = gc->enemyIdicator;
}

void FireTankRocket::onEnable() {
  if (MGameController* gc = MGameController::Instance(runtime())) firePoint = gc->firePoint;
}

// Turns fireRotation rather than the fire point. The cast stops at the first thing it meets, so a
// wall in front of a car hides the car from the aim.
void FireTankRocket::update() {
  Transform* origin = orgionalFireRotation.get();
  Transform* aim = fireRotation.get();
  if (!origin || !aim) return;
  const auto found = runtime().system<PhysicsWorld>().sphereCast(origin->position(), aimAssistSize,
                                                                 origin->forward(), range,
                                                                 ignoreMask, QueryTriggers::Ignore);
  if (found) {
    GameObject& target = hitObject(*found->collider);
    if (isTankTarget(target.tag())) {
      const Vec3 at = target.transform().position();
      if (angle(directionTo(origin->position(), at), origin->forward()) >= kAimAssistAngle) return;
      aim->setRotation(lookRotation(at + kUp * kTankAimRaise - aim->position()));
      showAt(enemyIdicator.get(), cam.get(), at);
      return;
    }
  }
  // Reached when nothing was met or what was met is no tank target: the aim returns to its resting
  // direction, so Fire shoots straight ahead.
  aim->setRotation(origin->rotation());
  setShown(enemyIdicator.get(), false);
}

// The position comes from the fire point and the direction from fireRotation, so both are needed.
// If both are absent, only firePoint is reported.
void FireTankRocket::Fire() {
  Transform* fp = firePoint.get();
  Transform* aim = fireRotation.get();
  if (!fp || !aim) {
    reportMissing(*this, fp ? "fireRotation" : "firePoint");
    return;
  }
  launchRocket(runtime(), fp->position(), aim->rotation(), shootingAudioSource.get());
}

const Fields<FireTankRocket>& FireTankRocket::fields() {
  using T = FireTankRocket;
  static const auto table = Fields<T>()
                                .field("aimAssistSize", &T::aimAssistSize, {.unit = "m"})
                                .field("range", &T::range, {.unit = "m"})
                                .method("Fire", &T::Fire);
  return table;
}

// --- sniper scope ----------------------------------------------------------------------------

void MSniperRifle::awake() {
  // Without a camera controller this stays empty, and update then leaves the rifle as it is.
  if (CameraController* c = CameraController::instance(runtime()))
    camera_ = c->gameObject().getComponent<Camera>();
}

void MSniperRifle::onEnable() {
  // The call yields a reference to a flag kept per runtime, so other code can see that the scope
  // is in use. onDisable clears it.
  CameraController::isSniperActive(runtime()) = true;
  log::info("{}", kLogSniperActive);
}

void MSniperRifle::onDisable() {
  CameraController::isSniperActive(runtime()) = false;
}

void MSniperRifle::update() {
  const Camera* c = camera_.get();
  GameObject* rifle = sniperRenderer.get();
  if (!c || !rifle) return;
  // isRenderOff remembers the last switch, so the rifle is touched only when the field of view
  // crosses the limit. A value exactly at the limit changes nothing.
  if (c->fieldOfView < kSniperFieldOfView && !isRenderOff) {
    rifle->setActive(false);
    isRenderOff = true;
  } else if (c->fieldOfView > kSniperFieldOfView && isRenderOff) {
    rifle->setActive(true);
    isRenderOff = false;
  }
}

const Fields<MSniperRifle>& MSniperRifle::fields() {
  static const auto table = Fields<MSniperRifle>().field("isRenderOff", &MSniperRifle::isRenderOff);
  return table;
}

}  // namespace citywide::powers
