#include "ai/ai_weapons.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/character/character.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::ai {

using namespace platform;

namespace {
// A shooter this close to the last seen position aims at it exactly, metres.
constexpr float kPointBlank = 2.5f;
constexpr float kDirectionEpsilon = 0.00001f;
// Physics steps per second the push is scaled for: the force reads as force × direction ÷
// (step × 100), 20 × direction ÷ 2 with the defaults and a 0.02 s step.
constexpr double kPushScale = 100;
// The shot sound is heard at this volume whatever the source's own.
constexpr float kShotVolume = 0.8f;
// Shots pass through triggers (spawn points, zones), as the motor's sight does.
constexpr QueryTriggers kShotTriggers = QueryTriggers::Ignore;
}  // namespace

// --- effects ------------------------------------------------------------------------------

void WeaponEffect::Play() {
  ++plays;
  lastPlayed = static_cast<float>(runtime().time());
}

const Fields<WeaponEffect>& WeaponEffect::fields() {
  using C = WeaponEffect;
  static const auto table = Fields<C>()
                                .field("plays", &C::plays)
                                .field("lastPlayed", &C::lastPlayed, {.unit = "s"})
                                .method("Play", &C::Play);
  return table;
}

// --- the gun ------------------------------------------------------------------------------

float HitScanWeapon::now() const {
  return static_cast<float>(runtime().time());
}

bool HitScanWeapon::motorHasTarget() const {
  const AIPlayerMotor* motor = AIComponent.get();
  if (!motor) return false;
  const AIPlayerMotor* other = motor->TargetAIComponent.get();
  return motor->targetIsPlayer() || (other && other->enabled());
}

void HitScanWeapon::onEnable() {
  Init();
}

void HitScanWeapon::Init() {
  if (isMeleeAttack) fireRate = runtime().random().range(minFireRate, maxFireRate);
  myTransform = &transform();
  AIComponent = gameObject().getComponent<AIPlayerMotor>();
  playerObj.reset();
  if (AIPlayerMotor* motor = AIComponent.get()) playerObj = motor->possibleTarget;
  aSource = gameObject().getComponent<AudioSource>();
  // The first shot is free.
  shootStartTime = -2 * fireRate;
  // A burst left open when the gun was switched off (a character sent back to passive in the
  // middle of one) would otherwise go on firing at the next enable without being asked to.
  shotsFired = 0;
  doneShooting = true;
  randBurstState = false;
}

// The burst's states and steps: docs/state-machines.md, section 3.
void HitScanWeapon::update() {
  const float t = now();
  if (t > shootStartTime + fireRate) shooting = false;
  if (!doneShooting && shotsFired < burstShots + randShotsAmt && motorHasTarget()) {
    Fire();
    if (!randBurstState) {
      randShotsAmt = randomShots > 0 ? runtime().random().range(0, randomShots) : 0;
      randBurstState = true;
    }
    return;
  }
  shotsFired = 0;
  doneShooting = true;
  randBurstState = false;
  // No burst open and the interval over: until the motor fires again, each step would only
  // write these same values, so the gun sleeps in the step (most of a crowd's guns, most of
  // the time).
  if (!shooting) sleepUpdate();
}

void HitScanWeapon::Fire() {
  wakeUpdate();
  const float t = now();
  if (!shooting) {
    shoot();
    shootStartTime = t;
    shooting = true;
    doneShooting = false;
  } else if (shootStartTime + fireRate < t) {
    shooting = false;
  }
}

void HitScanWeapon::shoot() {
  AIPlayerMotor* motor = AIComponent.get();
  if (!motor) return;
  Random& rng = runtime().random();
  const Vec3 here = transform().position();

  // 1. Where to: the last seen position, with an error unless the shooter stands on it.
  const Vec3 seen = motor->lastVisibleTargetPosition;
  Vec3 aim = seen;
  if (platform::distance(here, seen) >= kPointBlank) {
    const float x = rng.range(-inaccuracy, inaccuracy);
    const float y = rng.range(-inaccuracy, inaccuracy);
    const float z = rng.range(-inaccuracy, inaccuracy);
    aim += Vec3{x, y, z};
    if (!motor->TargetAIComponent) {
      GameObject* player = playerObj.get();
      if (!player) player = motor->possibleTarget.get();
      if (player) aim += player->transform().up() * motor->targetEyeHeight;
    }
  }
  targetPos = aim;

  // 2. From the eyes.
  rayOrigin = here + motor->upVec * motor->eyeHeight;
  const float length = platform::distance(rayOrigin, aim);
  targetDir = length > kDirectionEpsilon ? (aim - rayOrigin) / length : Vec3{0, 0, 0};

  // 3. The first thing along the ray that is not the shooter.
  const std::optional<RaycastHit> hit = runtime().system<PhysicsWorld>().raycastIgnoring(
      transform(), rayOrigin, targetDir, length, kAllLayers, kShotTriggers);
  hitObject = hit.has_value();

  // 4. Effects.
  if (WeaponEffect* tracer = customTracer.get()) {
    if (hit) {
      tracer->transform().lookAt(hit->point);
      tracer->Play();
    } else if (style_.tracerWhenMissed) {
      tracer->transform().setRotation(lookRotation(targetDir));
      tracer->Play();
    }
  }
  if (WeaponEffect* flash = muzzleFlash.get(); flash && (hit || !style_.flashOnlyOnHit))
    flash->Play();

  recordShot(rayOrigin, hit ? hit->point : aim, now());

  // 5. The hit: pushed at the point it was hit, then hurt.
  if (hit) {
    const Vec3 push =
        force * targetDir / static_cast<float>(runtime().fixedDeltaTime() * kPushScale);
    if (Rigidbody* body = hit->rigidbody(); body && !body->isKinematic()) {
      body->addForce(push);
      body->addTorque(glm::cross(hit->point - body->position(), push));
    }
    // A death the damage causes may destroy what was hit; nothing goes before the shot is done.
    CallbackScope deferDestruction;
    Transform& struck = hit->transform();
    Health* health = struck.root().gameObject().getComponent<Health>();
    if (!health && style_.healthOnOwnObject) health = struck.gameObject().getComponent<Health>();
    if (health) health->damage(damage, hit->point, push, &gameObject());
  }

  // 6. The sound, heard at the same loudness whatever the source's volume.
  if (AudioSource* source = aSource.get()) {
    source->pitch = rng.range(fireFxRandPitch, 1.0f);
    if (firesnd && source->volume() > 0)
      source->playOneShot(firesnd, kShotVolume / source->volume());
  }

  ++shotsFired;
}

const Fields<HitScanWeapon>& HitScanWeapon::fields() {
  using C = HitScanWeapon;
  constexpr FieldTraits kInterval{.unit = "s", .min = 0, .max = 60, .config = true};
  constexpr FieldTraits kCount{.min = 0, .max = 1000, .config = true};
  static const auto table =
      Fields<C>()
          // configured
          .field("inaccuracy", &C::inaccuracy, {.unit = "m", .min = 0, .max = 100, .config = true})
          .field("fireRate", &C::fireRate, kInterval)
          .field("minFireRate", &C::minFireRate, kInterval)
          .field("maxFireRate", &C::maxFireRate, kInterval)
          .field("isMeleeAttack", &C::isMeleeAttack, {.config = true})
          .field("burstShots", &C::burstShots, kCount)
          .field("randomShots", &C::randomShots, kCount)
          .field("force", &C::force, {.min = 0, .max = 100000, .config = true})
          .field("damage", &C::damage, {.min = 0, .max = 100000, .config = true})
          .field("customTracer", &C::customTracer)
          .field("muzzleFlash", &C::muzzleFlash)
          .computed("firesnd",
                    [](const C& c) {
                      return c.firesnd ? nlohmann::json(c.firesnd->name) : nlohmann::json(nullptr);
                    })
          .field("fireFxRandPitch", &C::fireFxRandPitch, {.min = 0, .max = 1, .config = true})
          // run time
          .field("AIComponent", &C::AIComponent)
          .field("playerObj", &C::playerObj)
          .field("shootStartTime", &C::shootStartTime, {.unit = "s"})
          .field("shooting", &C::shooting)
          .field("doneShooting", &C::doneShooting)
          .field("randBurstState", &C::randBurstState)
          .field("shotsFired", &C::shotsFired)
          .field("randShotsAmt", &C::randShotsAmt)
          .field("targetPos", &C::targetPos, {.unit = "m"})
          .field("hitObject", &C::hitObject)
          .field("shotTime", static_cast<float C::*>(&C::shotTime), {.unit = "s"})
          .method("Fire", &C::Fire);
  return table;
}

const Fields<AIFireBrain>& AIFireBrain::fields() {
  static const auto table = Fields<AIFireBrain>().base(HitScanWeapon::fields());
  return table;
}

const Fields<NPCAttack>& NPCAttack::fields() {
  static const auto table = Fields<NPCAttack>().base(HitScanWeapon::fields());
  return table;
}

}  // namespace citywide::ai
