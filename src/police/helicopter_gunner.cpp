/*
 * Runs the helicopter's gun and missiles, the missiles' flight and blast, and a trigger that
 * completes the level once a flying player enters it. Shots come from two drivers, the per-frame
 * burst in update() and the timed attack() routine; both go through Fire(), so they share one
 * cooldown and one shot count. The motor's canShoot gates shots and the start of a missile salvo.
 * A salvo is a routine of its own that takes missiles from a pool, sets their target and place,
 * and only then activates them, because a missile works out its course on being enabled.
 */
#include "police/helicopter_gunner.hpp"

#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/runtime/runtime.hpp"
#include "police/helicopter_ai.hpp"

namespace citywide::police {

using namespace platform;
using core::MGameController;

namespace {

// The attack routine looks for a finished sequence this often, game seconds.
constexpr double kAttackPeriod = 0.3;
// The pause after a sequence lasts shotDuration plus up to this much more, s.
constexpr float kExtraShotDuration = 0.75f;
// Shots and missiles pass through triggers (spawn points, zones).
constexpr QueryTriggers kShotTriggers = QueryTriggers::Ignore;
// The missile's blast reaches every layer a ray reaches by default: all but layer 2.
constexpr uint32_t kBlastLayers = ~(1u << 2);

// Null while there is no game controller or it has no player; update() asks again each frame until
// one turns up.
GameObject* playerObject(Runtime& rt) {
  MGameController* gc = MGameController::Instance(rt);
  Transform* p = gc ? gc->player.get() : nullptr;
  return p ? &p->gameObject() : nullptr;
}

}  // namespace

// --- effects ------------------------------------------------------------------------------

void ParticleEffect::Play() {
  ++plays;
  lastPlayed = static_cast<float>(runtime().time());
  // Only a positive lifetime schedules the object's removal. With zero the effect stays, so one
  // that is played again and again, such as the gun's tracer, can be reused.
  if (lifetime > 0) runtime().destroy(gameObject(), lifetime);
}

// The table is built on the first call, and later calls return the same one.
const Fields<ParticleEffect>& ParticleEffect::fields() {
  using C = ParticleEffect;
  static const auto table = Fields<C>()
                                .field("lifetime", &C::lifetime, {.unit = "s"})
                                .field("plays", &C::plays)
                                .field("lastPlayed", &C::lastPlayed, {.unit = "s"})
                                .method("Play", &C::Play);
  return table;
}

// --- the gun ------------------------------------------------------------------------------

float HeliShootController::now() const {
  return static_cast<float>(runtime().time());
}

bool HeliShootController::motorCanShoot() const {
  // With no motor found the answer is false, so the gun holds its fire.
  const HeliAIMotor* motor = HeliMotorComponent.get();
  return motor && motor->canShoot;
}

bool HeliShootController::salvoRunning() const {
  return runtime().scheduler().running(mizzileLaunchRoutine);
}

void HeliShootController::onEnable() {
  // Despite its name, fireRate is the time in seconds between shots. It is drawn once per
  // enabling, not per shot.
  fireRate = runtime().random().range(minFireRate, maxFireRate);
  myTransform = &transform();
  aSource = gameObject().getComponent<AudioSource>();
  possibleTarget = playerObject(runtime());
  // The first shot is free.
  shootStartTime = -2 * fireRate;
  // shoot() adds its random spread to these angles and not to the current ones, so the errors of
  // successive shots don't add up.
  defaultLookRotation = transform().localEulerAngles();
}

void HeliShootController::start() {
  HeliMotorComponent = gameObject().getComponentInParent<HeliAIMotor>();
  startRoutine(attack(), "Attack");
  Runtime& rt = runtime();
  // A template that can't be created only leaves the pool smaller; nextMissile() adds missiles
  // when it needs them.
  for (int i = 0; i < mizzlesPoolQuantity; ++i)
    if (GameObject* m = rt.instantiate(mizzilesTemplate)) mizzilesPools.emplace_back(m);
}

// The missiles are the gun's: they go with it rather than stay behind in the scene once the
// helicopter has been swept away.
void HeliShootController::onDestroy() {
  // A handle whose missile has already gone gives null and is skipped.
  for (auto& m : mizzilesPools)
    if (GameObject* o = m.get()) runtime().destroy(*o);
}

Routine HeliShootController::attack() {
  Random& rng = runtime().random();
  for (;;) {
    // One routine both clears and sets this flag, so sequences can't overlap. With delayShootTime
    // 1 and shotDuration 2, the shot is tried 1 s in, the pause after it lasts 3 to 3.75 s, and
    // the next sequence begins 0.3 s later.
    if (attackFinished) {
      // The shot sequence.
      attackFinished = false;
      co_await wait(delayShootTime);
      Fire();
      co_await wait(delayShootTime + rng.range(shotDuration, shotDuration + kExtraShotDuration));
      // canShoot is read again because the player may have slipped away during the waits. A salvo
      // still under way blocks a new one, so the handle to it isn't overwritten while it runs.
      if (motorCanShoot() && !salvoRunning()) mizzileLaunchRoutine = startRoutine(salvo(), "Salvo");
      attackFinished = true;
    }
    // This wait is outside the test, so the loop gives way on each pass even when all the
    // configured delays are zero.
    co_await wait(kAttackPeriod);
  }
}

Routine HeliShootController::salvo() {
  co_await nextFrame();
  Random& rng = runtime().random();
  int count = 0;
  // One draw decides for the whole salvo: with a chance of 0.25, about three in four end here
  // without a launch.
  if (rng.value() > mizzileLaunchChance) co_return;
  for (;;) {
    // The extra is drawn again before each missile, so the salvo's size isn't fixed at the start.
    // The upper bound is excluded: with mizzileBurst 2 and randomBurst 3 the extra is 0 to 2.
    // After two missiles the salvo ends if 0 is drawn, after three if 0 or 1 is, and after four in
    // any case.
    const int extra = randomBurst > 0 ? rng.range(0, randomBurst) : 0;
    if (count >= mizzileBurst + extra) co_return;
    // The wait comes before each launch, the first included.
    co_await wait(fireRateMizziles);
    // A launch point drawn from those that are there.
    int points = 0;
    for (auto& p : mizzilesLaunchPoint) points += p ? 1 : 0;
    if (points == 0) {
      // Reported once per gun, since later salvos would run into the same lack.
      if (!launchPointsReported_) reportMissing(*this, "mizzilesLaunchPoint");
      launchPointsReported_ = true;
      co_return;
    }
    // The pick counts live points only. With entries live, gone, live, points is 2 and a pick of 1
    // passes the first, skips the second and takes the third. Nothing may wait between the count
    // and this search, or a point could vanish and leave chosen null.
    int pick = rng.range(0, points);
    Transform* chosen = nullptr;
    for (auto& p : mizzilesLaunchPoint)
      if (Transform* t = p.get(); t && pick-- == 0) chosen = t;
    Transform& from = *chosen;
    GameObject* missile = nextMissile();
    if (!missile) co_return;
    if (auto* homing = missile->getComponent<particleHoming>()) {
      GameObject* player = possibleTarget.get();
      // The missile gets the player's position at launch and isn't updated afterwards. With no
      // player the target is the launch point itself, which makes the missile explode there on its
      // first update.
      homing->targetPosition = player ? player->transform().position() : from.position();
    }
    missile->transform().setPositionAndRotation(from.position(), from.rotation());
    // Activation must come last: particleHoming::onEnable() takes the direction from
    // targetPosition and the missile's position, so both have to be set by now.
    missile->setActive(true);
    ++missilesLaunched;
    ++count;
  }
}

GameObject* HeliShootController::nextMissile() {
  if (!mizzilesPools.empty()) {
    // Tries a single slot, the one after the last tried, wrapping at the end: in a pool of 3,
    // index 2 leads to (2 + 1) % 3 = 0. If that missile is gone or still active, a new one is made
    // instead.
    lastPlayedMizzilePoolIndex =
        (lastPlayedMizzilePoolIndex + 1) % static_cast<int>(mizzilesPools.size());
    GameObject* m = mizzilesPools[static_cast<size_t>(lastPlayedMizzilePoolIndex)].get();
    if (m && !m->activeSelf()) return m;
  }
  // Every missile in flight (or a pool gone): one more.
  GameObject* m = runtime().instantiate(mizzilesTemplate);
  // Joining the pool makes the extra missile reusable and lets onDestroy() remove it with the
  // rest.
  if (m) mizzilesPools.emplace_back(m);
  return m;
}

// The burst driver: docs/state-machines.md.
void HeliShootController::update() {
  if (!possibleTarget) possibleTarget = playerObject(runtime());
  if (!possibleTarget) return;
  // Cleared ahead of the Fire() below, so the next shot can go in the very frame in which the
  // cooldown is found to be over.
  if (now() > shootStartTime + fireRate) shooting = false;
  // Once a burst is spent, doneShooting keeps update() returning here until a shot made through
  // Fire() clears it, so it is attack() that opens the next burst. That opening shot counts: with
  // burstShots 5 and randShotsAmt 2, six more follow from update().
  if (doneShooting || shotsFired >= burstShots + randShotsAmt) {
    shotsFired = 0;
    doneShooting = true;
    randBurstState = false;
    return;
  }
  Fire();
  if (!randBurstState) {
    // Drawn once per burst, with the upper bound excluded: randomShots 3 gives 0 to 2 extra shots.
    randShotsAmt = randomShots > 0 ? runtime().random().range(0, randomShots) : 0;
    randBurstState = true;
  }
}

void HeliShootController::Fire() {
  // Returning here leaves the burst's state as it is, so an interrupted burst carries on when
  // canShoot comes back.
  if (!motorCanShoot()) return;
  const float t = now();
  // After a shot at 10.0 s with fireRate 0.5, calls up to 10.5 s do nothing. A call that itself
  // finds the cooldown over only clears the flag, and the shot is left to the next call.
  if (!shooting) {
    shoot();
    shootStartTime = t;
    shooting = true;
    doneShooting = false;
  } else if (shootStartTime + fireRate < t) {
    shooting = false;
  }
}

void HeliShootController::shoot() {
  Runtime& rt = runtime();
  Random& rng = rt.random();
  Transform& gun = transform();
  // 1. The aim, spread afresh from the gun's rest angles.
  const float x = rng.range(-inaccuracy, inaccuracy);
  const float y = rng.range(-inaccuracy, inaccuracy);
  const float z = rng.range(-inaccuracy, inaccuracy);
  gun.setLocalEulerAngles(defaultLookRotation + Vec3{x, y, z});

  // 2. Along the gun, twice as far as the player; past the helicopter's own body.
  const Vec3 from = gun.position();
  const Vec3 forward = gun.forward();
  const GameObject* player = possibleTarget.get();
  // A player 15 m away gives a 30 m ray, so a shot that misses can still strike what lies behind.
  // Without a player the length is 0.
  const float length = 2 * (player ? distance(from, player->transform().position()) : 0);
  // ignoreLayers lists the layers to skip, so it is inverted into the mask of layers to hit.
  const auto hit = rt.system<PhysicsWorld>().raycastIgnoring(gun.root(), from, forward, length,
                                                             ~ignoreLayers, kShotTriggers);
  // A miss is recorded as ending at the far end of the ray.
  recordShot(from, hit ? hit->point : from + forward * length, now());

  // 3, 4. The hit: its effects, and the damage to the root object's health.
  if (hit) {
    // The flash is played only together with a tracer, and a miss shows neither.
    if (ParticleEffect* tracer = customTracer.get()) {
      tracer->transform().lookAt(hit->point);
      tracer->Play();
      if (ParticleEffect* flash = muzzleFlash.get()) flash->Play();
    }
    CallbackScope deferDestruction;  // a death may destroy what was hit
    // Health is sought on the root, so a hit on any child part counts against the whole body.
    if (auto* health = hit->transform().root().gameObject().getComponent<Health>())
      health->damage(damage, hit->point, {}, &gameObject());
  }

  // 5. The sound.
  if (AudioSource* source = aSource.get()) {
    source->pitch = rng.range(fireFxRandPitch, 1.0f);
    if (firesnd && source->volume() > 0) source->playOneShot(firesnd);
  }
  // Misses count too: a burst is measured in shots fired, not in hits.
  ++shotsFired;
  ++totalShots;
}

const Fields<HeliShootController>& HeliShootController::fields() {
  using C = HeliShootController;
  constexpr FieldTraits kInterval{.unit = "s", .min = 0, .max = 60, .config = true};
  constexpr FieldTraits kCount{.min = 0, .max = 1000, .config = true};
  static const auto table =
      Fields<C>()
          // configured
          .field("inaccuracy", &C::inaccuracy,
                 {.unit = "deg", .min = 0, .max = 180, .config = true})
          .field("minFireRate", &C::minFireRate, kInterval)
          .field("maxFireRate", &C::maxFireRate, kInterval)
          .field("delayShootTime", &C::delayShootTime, kInterval)
          .field("shotDuration", &C::shotDuration, kInterval)
          .field("burstShots", &C::burstShots, kCount)
          .field("randomShots", &C::randomShots, kCount)
          .field("damage", &C::damage, {.min = 0, .max = 100000, .config = true})
          .field("fireFxRandPitch", &C::fireFxRandPitch, {.min = 0, .max = 1, .config = true})
          .field("mizzileLaunchChance", &C::mizzileLaunchChance,
                 {.unit = "0..1", .min = 0, .max = 1, .config = true})
          .field("mizzileBurst", &C::mizzileBurst, kCount)
          .field("randomBurst", &C::randomBurst, kCount)
          .field("fireRateMizziles", &C::fireRateMizziles, kInterval)
          .field("mizzlesPoolQuantity", &C::mizzlesPoolQuantity, kCount)
          .field("mizzilesTemplate", &C::mizzilesTemplate)
          .field("mizzilesLaunchPoint", &C::mizzilesLaunchPoint)
          // run time
          .field("HeliMotorComponent", &C::HeliMotorComponent)
          .field("fireRate", &C::fireRate, {.unit = "s"})
          .field("shooting", &C::shooting)
          .field("doneShooting", &C::doneShooting)
          .field("randBurstState", &C::randBurstState)
          .field("attackFinished", &C::attackFinished)
          .field("shotsFired", &C::shotsFired)
          .field("randShotsAmt", &C::randShotsAmt)
          .computed("missilePool", [](const C& c) { return c.mizzilesPools.size(); })
          .field("lastPlayedMizzilePoolIndex", &C::lastPlayedMizzilePoolIndex)
          .computed("salvoRunning", [](const C& c) { return c.salvoRunning(); })
          .field("shotTime", static_cast<float C::*>(&C::shotTime), {.unit = "s"})
          .field("totalShots", &C::totalShots)
          .field("missilesLaunched", &C::missilesLaunched)
          .check([](const C& c) -> std::optional<FieldFault> {
            // onEnable() draws fireRate between these two, so they must be in order. Equal values
            // pass and give a fixed interval.
            if (c.minFireRate > c.maxFireRate)
              return FieldFault{"minFireRate", "must not exceed maxFireRate"};
            return std::nullopt;
          })
          .method("Fire", &C::Fire);
  return table;
}

// --- the missile --------------------------------------------------------------------------

void particleHoming::onEnable() {
  // Missiles are reused, so the mark left by the last explosion has to go before update() will
  // move this one.
  exploded = false;
  const Vec3 d = targetPosition - transform().position();
  // Normalising a vector of almost no length would divide by nearly zero. Within 1e-5 m of the
  // target (1e-10 squared) the direction is set to exactly zero instead, which update() takes as
  // having arrived.
  direction = glm::dot(d, d) > 1e-10f ? glm::normalize(d) : Vec3{0, 0, 0};
  if (auto* kind = gameObject().getComponent<MapKind>()) kind->setEnabled(true);
  // The timer runs from launch, and an explosion doesn't cut it short. With 5 s set and a hit
  // after 1 s, the missile stays active, and its pool slot busy, for 4 s more.
  invoke("Deactivate", deactivationTime);
}

void particleHoming::onDisable() {
  // Otherwise a timer left from one launch could end the next one early.
  cancelInvoke("Deactivate");
}

void particleHoming::Deactivate() {
  gameObject().setActive(false);
}

void particleHoming::update() {
  if (exploded) return;
  Transform& t = transform();
  const Vec3 here = t.position();
  if (direction == Vec3{0, 0, 0}) {
    OnParticleCollision(here);
    return;
  }
  const float step = particleSpeed * static_cast<float>(runtime().deltaTime());
  // No time has passed, as in a paused game, so there is no path to test.
  if (step <= 0) return;
  // The whole step is swept, not just its end point. At 50 m/s and 0.02 s a frame the missile
  // moves 1 m, enough to jump a thin wall.
  const auto hit = runtime().system<PhysicsWorld>().sphereCast(here, particleRadius, direction,
                                                               step, kAllLayers, kShotTriggers);
  if (hit) {
    t.setPosition(hit->point);
    OnParticleCollision(hit->point);
    return;
  }
  t.setPosition(here + direction * step);
}

void particleHoming::OnParticleCollision(const Vec3& point) {
  Runtime& rt = runtime();
  // Makes update() return from now on, so each launch explodes at most once.
  exploded = true;
  lastExplosion = point;
  ++explosions;
  // Spent: off the map until it is launched again.
  if (auto* kind = gameObject().getComponent<MapKind>()) kind->setEnabled(false);
  if (!explosionEffect.empty())
    if (GameObject* fx = rt.instantiate(explosionEffect, point)) {
      fx->setActive(true);
      if (auto* effect = fx->getComponent<ParticleEffect>()) effect->Play();
    }
  if (explosionSound)
    if (core::MAudioManager* audio = core::MAudioManager::Instance(rt))
      audio->PlayAudioClip(explosionSound, point);
  // hits_ is a member, so its storage can serve one blast after another.
  rt.system<PhysicsWorld>().overlapSphere(point, damageRadius, hits_, kBlastLayers);
  CallbackScope deferDestruction;  // a death may destroy what the blast reached
  for (Collider* c : hits_) {
    Health* health = c->gameObject().getComponent<Health>();
    // The collider's own object comes first, then its parents, so a collider on a child part still
    // finds the body's health.
    if (!health) health = c->gameObject().getComponentInParent<Health>();
    // The damage is the same anywhere inside damageRadius; it doesn't fall off with distance.
    if (health) health->damage(damage, point);
  }
}

const Fields<particleHoming>& particleHoming::fields() {
  using C = particleHoming;
  constexpr FieldTraits kPositive{.min = 0, .max = 100000, .config = true};
  static const auto table = Fields<C>()
                                .field("deactivationTime", &C::deactivationTime,
                                       {.unit = "s", .min = 0, .max = 600, .config = true})
                                .field("explosionEffect", &C::explosionEffect)
                                .computed("explosionSound",
                                          [](const C& c) {
                                            // The sound may be unset, so it is shown by name or as
                                            // null.
                                            return c.explosionSound
                                                       ? nlohmann::json(c.explosionSound->name)
                                                       : nlohmann::json(nullptr);
                                          })
                                .field("damageRadius", &C::damageRadius,
                                       {.unit = "m", .min = 0, .max = 1000, .config = true})
                                .field("damage", &C::damage, kPositive)
                                .field("particleSpeed", &C::particleSpeed,
                                       {.unit = "m/s", .min = 0.1, .max = 10000, .config = true})
                                .field("particleRadius", &C::particleRadius,
                                       {.unit = "m", .min = 0, .max = 100, .config = true})
                                .field("speed", &C::speed, kPositive)
                                .field("maxSpeed", &C::maxSpeed, kPositive)
                                .field("homingDelay", &C::homingDelay, kPositive)
                                .field("targetPosition", &C::targetPosition, {.unit = "m"})
                                .field("exploded", &C::exploded)
                                .field("explosions", &C::explosions)
                                .field("lastExplosion", &C::lastExplosion, {.unit = "m"})
                                .method("Deactivate", &C::Deactivate);
  return table;
}

// --- the quest trigger --------------------------------------------------------------------

void HeliManager::onTriggerEntered(Collider& other) {
  if (!other.gameObject().compareTag(core::tags::Player)) return;
  MGameController* gc = MGameController::Instance(runtime());
  // A player who enters without flying changes nothing, and the trigger stays ready for a later
  // entry.
  if (!gc || !gc->isPlayerFlying) return;
  // Switched off before the level is completed, so that a further entry can't complete it twice.
  // It stays off even when no handler is found.
  gameObject().setActive(false);
  if (auto* handler = core::Link<core::LevelCompleteHandler>::get(runtime()))
    handler->CallBackLevelComplete();
  else
    reportMissing(*this, "GameLevelCallHandler instance");
}

const Fields<HeliManager>& HeliManager::fields() {
  static const auto table = Fields<HeliManager>();
  return table;
}

}  // namespace citywide::police
