/*
 * Registers builders for the powers' effect objects and equips characters with the components that
 * refer to them by template name. Fire ball and big bang share one builder and differ only in
 * speed, delay and radius, while the spirit ball has its own handler. setUpPowerDoubles also
 * listens for the controller's power start and plays the clip whose timed events name the
 * ultimate's throws. The templates have to be registered on the same runtime before anything is
 * created from those names.
 */
#include "powers/power_templates.hpp"

#include "core/names.hpp"
#include "core/powers_handler.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/line.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/map_kind.hpp"
#include "powers/laser.hpp"
#include "powers/power_effects.hpp"

namespace citywide::powers {

using namespace platform;

namespace {

// Where the double's effects start, in its own frame (metres).
constexpr Vec3 kHandLeft{-0.4f, 1.4f, 0.5f};
constexpr Vec3 kHandRight{0.4f, 1.4f, 0.5f};
constexpr Vec3 kBigBangPoint{0, 1.6f, 1.0f};
constexpr Vec3 kSpiritBallPoint{0, 1.5f, 1.0f};
// The beam leaves the right hand, in front of the body so that its ray starts clear of it.
constexpr Vec3 kLaserHand{0.3f, 1.4f, 0.6f};

// The ultimate's clip: power up, a ball from each hand, the big bang, hands down. Seconds;
// it ends within the power's hold time of 2.5 s.
constexpr double kUltimateLength = 2.3;
// Built once on first use. Each event pairs a time in seconds with the name it raises; the last
// one, at 2.0, leaves 0.3 s before the clip ends.
const AnimationClipDef& ultimateClip() {
  static const AnimationClipDef clip{kUltimateClip,
                                     kUltimateLength,
                                     false,
                                     {{0.2, "UltiStartEffect"},
                                      {0.6, "SpawnLeftHandFireBall"},
                                      {0.9, "SpawnRightHandFireBall"},
                                      {1.4, "SpawnBigBang"},
                                      {2.0, "UltiEndEffect"}}};
  return clip;
}

// Marks the object as an effect on the map. It has the shape of a template builder, so the plain
// effects are registered with it directly.
void effect(GameObject& root) {
  root.addComponent<MapKind>(core::kinds::effect);
}

// A flying trigger: a kinematic body meets static walls as well as characters.
void flyingTrigger(GameObject& root, float radius) {
  effect(root);
  auto& sphere = root.addComponent<SphereCollider>();
  sphere.setRadius(radius);
  sphere.setTrigger(true);
  auto& body = root.addComponent<Rigidbody>();
  body.setKinematic(true);
  body.setUseGravity(false);
}

// The collider is 0.3 m for both users of this builder, and `radius` goes to the handler instead.
// The big bang passes 12 by default and still touches things as a 0.3 m sphere.
void fireBall(GameObject& root, float speed, float delay, float radius,
              const PowerEffectSettings& s) {
  flyingTrigger(root, 0.3f);
  auto& ball = root.addComponent<FireBallHandler>();
  ball.zSpeed = speed;
  ball.DelayMove = delay;
  ball.radius = radius;
  ball.Explosion = templates::Explosion;
  ball.Explodelayer = s.explodeLayers;
  ball.ExplosionTriggerLayers = s.killLayers;
}

// `at` is in the parent's frame, so the point moves and turns with the parent afterwards.
Transform& point(GameObject& parent, const char* name, const Vec3& at, bool active = true) {
  GameObject& o = parent.scene().createObject(name, &parent.transform());
  o.transform().setLocalPosition(at);
  o.setActive(active);
  return o.transform();
}

}  // namespace

void registerPowerTemplates(Runtime& rt, const PowerEffectSettings& s) {
  for (const char* name :
       {templates::SuperPower1Start, templates::SuperPower1End, templates::SpiritBallAura,
        templates::PowerUp, templates::Explosion, templates::BeamStart, templates::BeamEnd})
    rt.registerTemplate(name, effect);
  // The builder copies the settings because it runs after this function has returned, when a
  // defaulted `s` no longer exists.
  rt.registerTemplate(templates::SpiritBall, [s](GameObject& root) {
    // Unlike the fire balls, the configured radius here is that of the collider itself, 1.5 m by
    // default.
    flyingTrigger(root, s.spiritBallRadius);
    auto& ball = root.addComponent<SpiritBombHandler>();
    ball.zSpeed = s.spiritBallSpeed;
    ball.DelayMove = s.spiritBallDelay;
    // This field takes the kill mask here, while the field of the same name on a fire ball takes
    // explodeLayers. Changing only explodeLayers therefore leaves the spirit ball as it was.
    ball.Explodelayer = s.killLayers;
  });
  rt.registerTemplate(templates::FireBall, [s](GameObject& root) {
    fireBall(root, s.fireBallSpeed, s.fireBallDelay, s.fireBallRadius, s);
  });
  rt.registerTemplate(templates::BigBang, [s](GameObject& root) {
    fireBall(root, s.bigBangSpeed, s.bigBangDelay, s.bigBangRadius, s);
  });
  rt.registerTemplate(templates::BeamLine, [](GameObject& root) {
    effect(root);
    root.addComponent<LineRenderer>().width = 0.2f;
  });
}

// Components already on a double are reused and absent ones are added. Most of the points and the
// power listener are created anew at each call, so a second call would leave duplicate children
// and play the clip from two listeners.
void setUpPowerDoubles(core::MGameController& gc, const PowerEffectSettings& s) {
  for (const auto& ref : gc.abilityholder) {
    GameObject* d = ref.get();
    if (!d) continue;
    auto* powers = d->getComponent<core::PowersHandler>();
    if (!powers) powers = &d->addComponent<core::PowersHandler>();
    powers->SuperPower1Start = templates::SuperPower1Start;
    powers->SuperPower1End = templates::SuperPower1End;
    // A hand object that is already assigned is kept; the new one starts inactive.
    if (!powers->SuperPower1Hand)
      powers->SuperPower1Hand = &point(*d, "SuperPower1Hand", {0, 1.4f, 0}, false);
    powers->SuperPower3SpawnPoint = &point(*d, "SuperPower3SpawnPoint", kSpiritBallPoint);
    powers->SuperPower3Start = templates::SpiritBall;
    powers->SuperPower3Aura = templates::SpiritBallAura;
    powers->HandLeft = &point(*d, "HandLeft", kHandLeft);
    powers->HandRight = &point(*d, "HandRight", kHandRight);
    // Needs HandLeft from the lines above. The effect sits on the hand point with no offset, so
    // moving the hand constant moves both.
    powers->EffectHandLeft = &point(powers->HandLeft->gameObject(), "EffectHandLeft", {}, false);
    powers->EffectHandRight = &point(powers->HandRight->gameObject(), "EffectHandRight", {}, false);
    powers->BigBangSpawnPoint = &point(*d, "BigBangSpawnPoint", kBigBangPoint);
    powers->PowerUp = templates::PowerUp;
    powers->BigBang = templates::BigBang;
    powers->FireBall = templates::FireBall;
    powers->shootAngleLow = s.shootAngleLow;
    powers->shootAngleHigh = s.shootAngleHigh;
    powers->ExplosionTriggerLayers = s.killLayers;
    if (!d->getComponent<UltiHandler>()) d->addComponent<UltiHandler>();
    auto* animator = d->getComponent<Animator>();
    if (!animator) animator = &d->addComponent<Animator>();
    animator->addClip(ultimateClip());
  }
  // Stands in for the double's state machine: the ultimate's trigger starts its clip.
  Handle<core::MGameController> ref(&gc);
  // The listener holds a handle, and the double is asked for at each start rather than remembered,
  // so the clip plays on whichever one the controller is using then.
  gc.onPowerStarted.subscribe([ref](int num) {
    constexpr int kUltimate = 2;
    core::MGameController* c = ref.get();
    if (num != kUltimate || !c) return;
    if (GameObject* d = c->currentPowerDouble())
      if (auto* animator = d->getComponent<Animator>()) animator->play(kUltimateClip);
  });
}

// Each call adds another beam object and Laser record, so a character should get it once. The
// record names the beam's object, not its script.
void addLaser(GameObject& character, const PowerEffectSettings& s) {
  GameObject& beamObject = point(character, "Laser", kLaserHand).gameObject();
  auto& beam = beamObject.addComponent<MagicBeamScript>();
  beam.beamLineTemplates = {templates::BeamLine};
  beam.beamStartTemplates = {templates::BeamStart};
  beam.beamEndTemplates = {templates::BeamEnd};
  beam.Explodelayer = s.killLayers;
  character.addComponent<Laser>().Laserr = &beamObject;
}

}  // namespace citywide::powers
