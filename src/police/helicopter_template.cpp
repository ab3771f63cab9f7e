/*
 * Builds the helicopter, its missile and their explosion as object trees in code, then lays the
 * configuration's values over them. Each builder sets the template's own tuning first, so the
 * values read afterwards win and a missing section leaves that tuning in place. A helicopter reads
 * its section again each time one is created, while missiles share one result parsed at
 * registration. The same readers run on scratch components to check the configuration, so checking
 * and building accept the same input.
 */
#include "police/helicopter_template.hpp"

#include <nlohmann/json.hpp>

#include "core/build_helpers.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/audio.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"
#include "police/helicopter_ai.hpp"
#include "police/helicopter_gunner.hpp"
#include "police/kill_notifier.hpp"
#include "police/wanted_level.hpp"

namespace citywide::police {

using namespace platform;
using core::child;

namespace {

// The body: a box of 3 × 2.5 × 10 m (rotor span aside) resting on the body root.
constexpr Vec3 kBodySize{3, 2.5f, 10};
// An explosion's copy stays on the map this long, game seconds.
constexpr float kExplosionShownFor = 1.5f;
constexpr const char* kExplosionSound = "sfx/car_explosion_1";

// The template's own tuning, where the design leaves values to the template.
void tuneMotor(HeliAIMotor& m) {
  m.strafeMode = StrafeMode::Medium;
  m.eyeHeight = 1;
  m.lowHealthThreshold = 0.3f;
  // The missile names the same template, so a downed helicopter and a missile hit share one
  // effect.
  m.explosionEffectOnDeath = kHeliExplosionTemplate;
}

// The random extras exclude their upper bound: a burst is 5 to 7 shots (5 plus 0, 1 or 2) and a
// salvo 2 or 3 missiles. Two are pooled, so a third, due 0.8 s after the first, makes the pool
// grow if both are still in flight.
void tuneGun(HeliShootController& g) {
  g.shotDuration = 1;
  g.burstShots = 5;
  g.randomShots = 3;
  g.damage = 2;
  g.mizzileLaunchChance = 0.5f;
  g.mizzileBurst = 2;
  g.randomBurst = 2;
  g.fireRateMizziles = 0.4f;
  g.mizzilesTemplate = kHeliMissileTemplate;
  g.mizzlesPoolQuantity = 2;
}

// Reads one sub-object of the section into `target` with its table.
template <class T>
bool readPart(const ConfigSection& section, const char* key, T& target, std::string& error) {
  const nlohmann::json* part = nullptr;
  // False means a fault already described in `error`; an absent key succeeds with `part` still
  // null, and the target then keeps its values.
  if (!section.object(key, part, error)) return false;
  return !part || T::fields().read(target, section.child(key, *part), error);
}

// The whole section, read into a helicopter's parts (or scratch ones when checking).
bool readSection(const ConfigSection& top, HeliAIMotor& motor, HeliShootController& gun,
                 Health& health, std::string& error) {
  const nlohmann::json* section = nullptr;
  if (!top.object(kHelicopterSection, section, error)) return false;
  if (!section) return true;
  const ConfigSection at = top.child(kHelicopterSection, *section);
  // "missile" is accepted here although readMissile reads it; without it in the list, a section
  // that tunes the missile would be rejected.
  if (!at.onlyKeys({"motor", "gun", "missile", "health"}, error)) return false;
  // Health is a bare number rather than an object with a field table, so its type and range are
  // checked by hand: 0 fails, 0.5 and 1000000 pass.
  if (const auto h = at.value.find("health"); h != at.value.end()) {
    if (!h->is_number() || h->get<double>() <= 0 || h->get<double>() > 1e6) {
      error = at.fail("health", "expected a number of hit points above 0, at most 1000000");
      return false;
    }
    health.maxHealth = h->get<float>();
  }
  return readPart(at, "motor", motor, error) && readPart(at, "gun", gun, error);
}

// Leaves the section's other keys unchecked; readSection does that.
bool readMissile(const ConfigSection& top, particleHoming& missile, std::string& error) {
  const nlohmann::json* section = nullptr;
  if (!top.object(kHelicopterSection, section, error)) return false;
  if (!section) return true;
  return readPart(top.child(kHelicopterSection, *section), "missile", missile, error);
}

// `at` is relative to the parent, so a point under "Sway" moves with the banking.
Transform& point(GameObject& parent, const char* name, const Vec3& at) {
  GameObject& o = child(parent, name);
  o.transform().setLocalPosition(at);
  return o.transform();
}

}  // namespace

void HeliGunMount::start() {
  // The motor sits on the root, three levels above the mount, and buildPoliceHelicopter adds it
  // after the mount, so it is looked up at start.
  motor_ = gameObject().getComponentInParent<HeliAIMotor>();
}

void HeliGunMount::update() {
  const HeliAIMotor* motor = motor_.get();
  // With no motor or no player the mount keeps its last rotation.
  if (!motor || !motor->possibleTarget) return;
  const Vec3 d = motor->lastPossibleTargetPosition - transform().position();
  // A zero vector has no direction to look along; the squared limit 1e-8 skips targets within 0.1
  // mm.
  if (glm::dot(d, d) > 1e-8f) transform().setRotation(lookRotation(d));
}

// An empty table: the mount has nothing to configure. The static is built once, on the first call.
const Fields<HeliGunMount>& HeliGunMount::fields() {
  static const auto table = Fields<HeliGunMount>();
  return table;
}

void buildPoliceHelicopter(GameObject& root) {
  root.addComponent<MapKind>(core::kinds::helicopter);
  Health& health = root.addComponent<Health>();
  auto& notifier = root.addComponent<MKillNotifier>();
  notifier.agentType = AgentTypes::Chopper;
  // Kinematic, so that forces and gravity do not move the root against the agent and the flight
  // AI.
  root.addComponent<Rigidbody>().setKinematic(true);
  auto& agent = root.addComponent<NavMeshAgent>();
  agent.speed = 0;  // the flight AI ramps it up

  GameObject& body = child(root, "Body");
  auto& box = body.addComponent<BoxCollider>();
  box.setSize(kBodySize);
  // Half the height, 1.25 m, puts the bottom face at the body root's origin.
  box.setCenter({0, kBodySize.y / 2, 0});
  // Hangs from the body and not from "Sway", so banking does not shift the origin of the line of
  // sight.
  Transform& pivot = point(body, "LookPivot", {0, 0.5f, 3});
  GameObject& sway = child(body, "Sway");
  point(sway, "ExplosionPoint", {0, 1, 0});
  Transform& mount = point(sway, "GunMount", {0, -0.4f, 3});
  mount.gameObject().addComponent<HeliGunMount>();
  GameObject& gunObject = child(mount.gameObject(), "Gun");
  gunObject.addComponent<AudioSource>();
  auto& gun = gunObject.addComponent<HeliShootController>();
  gun.customTracer = &child(gunObject, "Tracer").addComponent<ParticleEffect>();
  gun.muzzleFlash = &child(gunObject, "MuzzleFlash").addComponent<ParticleEffect>();
  // Each point is 0.3 m outside the box's half width of 1.5 m and 0.5 m below its bottom, so with
  // the sway level a missile's 0.3 m sphere starts clear of the helicopter's own collider.
  gun.mizzilesLaunchPoint = {&point(sway, "LaunchLeft", {-1.8f, -0.5f, 1}),
                             &point(sway, "LaunchRight", {1.8f, -0.5f, 1})};
  tuneGun(gun);

  auto& motor = root.addComponent<HeliAIMotor>();
  motor.heliLookPivot = &pivot;
  motor.yTransformRoot = &body.transform();
  motor.swayRoot = &sway.transform();
  tuneMotor(motor);

  // The callbacks hold handles rather than references, so an event raised after a component is
  // gone does nothing.
  Handle<MKillNotifier> notifierRef(&notifier);
  Handle<HeliAIMotor> motorRef(&motor);
  health.onDeath.subscribe([notifierRef, motorRef] {
    // Destruction is only scheduled here, destroyTime seconds ahead, so the motor is still there
    // for OnDie.
    if (auto* n = notifierRef.get()) n->DestroyOnDeath();
    if (auto* m = motorRef.get()) m->OnDie();
  });
  health.onDamage.subscribe([motorRef](float) {
    if (auto* m = motorRef.get()) m->OnRecieveDamage();
  });
}

void buildHeliMissile(GameObject& root) {
  // Switched off before the missile component is added, so it does not begin its flight while
  // being built; the launcher sets targetPosition and then activates it.
  root.setActive(false);
  root.addComponent<MapKind>(core::kinds::effect);
  auto& missile = root.addComponent<particleHoming>();
  missile.explosionEffect = kHeliExplosionTemplate;
}

void buildHeliExplosion(GameObject& root) {
  root.addComponent<MapKind>(core::kinds::effect);
  root.addComponent<ParticleEffect>().lifetime = kExplosionShownFor;
}

// The components are scratch ones, discarded on return. Checking stops at the first fault, which
// is the one `error` describes.
bool checkHelicopterConfig(const ConfigSection& top, std::string& error) {
  HeliAIMotor motor;
  HeliShootController gun;
  Health health;
  particleHoming missile;
  return readSection(top, motor, gun, health, error) && readMissile(top, missile, error);
}

namespace {
// The missile part of the section, read once: a helicopter's gun makes a pool of missiles when it
// starts, a patch of helicopters hundreds in one frame, and each takes these values instead of
// reading and checking the file again.
struct MissileTuning {
  // Shared ownership keeps the parsed document alive, since `part` points into it.
  std::shared_ptr<const ConfigFile> file;
  const nlohmann::json* part = nullptr;  // "helicopter"."missile" in the file; null: none
  particleHoming values;                 // the part read into a missile of defaults
  bool read = false;                     // `values` holds it (a fault was reported otherwise)
};

std::shared_ptr<MissileTuning> readMissileTuning(std::shared_ptr<const ConfigFile> file) {
  auto t = std::make_shared<MissileTuning>();
  t->file = std::move(file);
  // Without a file `part` stays null, and the missile template keeps the builder's values.
  if (!t->file) return t;
  const ConfigSection top{*t->file, t->file->root(), ""};
  std::string error;
  const nlohmann::json* section = nullptr;
  // The missile is read only when both the section and its part resolve; `part` may still be null,
  // which counts as nothing to read.
  if (top.object(kHelicopterSection, section, error) && section &&
      top.child(kHelicopterSection, *section).object("missile", t->part, error)) {
    t->read = readMissile(top, t->values, error);
  }
  // Logged once at registration, not again for each missile in a pool.
  if (!error.empty()) log::error("{}", error);
  return t;
}
}  // namespace

void registerHelicopterTemplates(Runtime& rt, std::shared_ptr<const ConfigFile> file) {
  // Capturing the pointer by value keeps the file alive for as long as the template can be used.
  rt.registerTemplate(kPoliceHelicopterTemplate, [file](GameObject& root) {
    buildPoliceHelicopter(root);
    if (!file) return;
    std::string error;
    if (!readSection({*file, file->root(), ""}, *root.getComponent<HeliAIMotor>(),
                     *root.getComponentInChildren<HeliShootController>(true),
                     *root.getComponent<Health>(), error))
      log::error("{}", error);
  });
  // Read once here and shared by every missile the template builds.
  auto tuning = readMissileTuning(file);
  rt.registerTemplate(kHeliMissileTemplate, [tuning, &rt](GameObject& root) {
    buildHeliMissile(root);
    auto& missile = *root.getComponent<particleHoming>();
    auto& clips = rt.system<AudioClips>();
    // A clip that is not available leaves the sound unset, and the missile is still built.
    if (clips.has(kExplosionSound)) missile.explosionSound = clips.load(kExplosionSound);
    // No missile part, or one that failed to read: the values set so far stand.
    if (!tuning->part || !tuning->read) return;
    const ConfigSection part{*tuning->file, *tuning->part,
                             std::string(kHelicopterSection) + ".missile"};
    // Copies the values already parsed; if that is refused, the part is read from the file's JSON
    // for this missile. The path "helicopter.missile" tells a fault message where to point.
    if (!particleHoming::fields().copyConfig(tuning->values, missile, part)) {
      std::string error;
      if (!particleHoming::fields().read(missile, part, error)) log::error("{}", error);
    }
  });
  rt.registerTemplate(kHeliExplosionTemplate, buildHeliExplosion);
}

}  // namespace citywide::police
