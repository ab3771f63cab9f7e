#include "powers/gadgets_install.hpp"

#include <string>

#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "core/pooler.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/audio.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/vehicles/flight.hpp"
#include "powers/cheats.hpp"
#include "powers/flight_gadgets.hpp"
#include "powers/rockets.hpp"

namespace citywide::powers {

using namespace platform;
using core::child;
using core::MGameController;

namespace {
// The city's ground, buildings and props are on layer 0: what the gadgets stand on and fly over.
constexpr uint32_t kGroundMask = 1u << 0;

// What a jet pack and a rideable helicopter share: switched off until placed, a body that stands
// still (kinematic) until ridden, the flight controller, the entry component with its seat, its
// rockets' launch point and its flying sound.
JetPackDriveSource& buildGadget(GameObject& root, const char* kind, float mass, const Vec3& size,
                                const Vec3& seat, const Vec3& muzzle) {
  root.setActive(false);
  root.addComponent<MapKind>(kind);
  auto& body = root.addComponent<BoxCollider>();
  body.setSize(size);
  body.setCenter({0, size.y / 2, 0});
  Rigidbody& rb = root.addComponent<Rigidbody>();
  rb.setMass(mass);
  rb.setKinematic(true);
  root.addComponent<FlightController>().groundLayers = kGroundMask;
  auto& entry = root.addComponent<JetPackDriveSource>();
  GameObject& driver = child(root, "DriverLocation");
  driver.transform().setLocalPosition(seat);
  child(driver, "Seat");
  entry.m_DriverLocation = &driver.transform();
  GameObject& fire = child(root, "FirePoint");
  fire.transform().setLocalPosition(muzzle);
  entry.firePoint = &fire.transform();
  AudioSource& sound = child(root, "FlyingAudio").addComponent<AudioSource>();
  sound.loop = true;
  sound.setEnabled(false);
  entry.flyingAudioSource = &sound;
  entry.rigid = &rb;
  entry.ignoreMask = kGroundMask;
  return entry;
}

void buildJetPack(GameObject& root) {
  JetPackDriveSource& e = buildGadget(root, core::kinds::jetPack, 80, {0.8f, 1.6f, 0.6f},
                                      {0, 0, -0.5f}, {0, 1.2f, 1.5f});
  e.isJetPack = true;
}

void buildRideableHeli(GameObject& root) {
  Health& health = root.addComponent<Health>();
  JetPackDriveSource& e = buildGadget(root, core::kinds::rideableHelicopter, 1500, {3, 2.5f, 10},
                                      {0, 1, 1.5f}, {0, 1, 6});
  e.isJetPack = false;
  e.health = &health;
  e.cameraDistance = 18;
  e.cameraHeight = 6;
  e.cameraAngle = 15;
  e.threshold = 1;
  e.heliBlade = &child(root, "Blade", false);
  // Counted out of the controller's placed helicopters when switched off.
  root.addComponent<core::MPooler>().poolName = core::MPooler::PoolName::HeliPool;
}

template <class Effect>
void buildEffect(GameObject& root, const char* kind) {
  root.addComponent<MapKind>(kind);
  root.addComponent<Effect>().weaponType = WeaponType::Rocket;
}

Button& hudButton(GameObject& parent, const char* name) {
  return core::buttonObject(parent, name);
}
}  // namespace

void registerGadgetTemplates(Runtime& rt) {
  rt.registerTemplate(kJetPackTemplate, buildJetPack);
  rt.registerTemplate(kRideableHeliTemplate, buildRideableHeli);
  rt.registerTemplate(kRocketTemplate, [](GameObject& root) {
    root.addComponent<MapKind>(core::kinds::rocket);
    auto& body = root.addComponent<SphereCollider>();
    body.setRadius(0.2f);
    Rigidbody& rb = root.addComponent<Rigidbody>();
    rb.setMass(5);
    rb.setUseGravity(false);
    auto& p = root.addComponent<ProjectileMoveScript>();
    p.rigidbody = &rb;
  });
  rt.registerTemplate(kRocketMuzzleTemplate, [](GameObject& root) {
    buildEffect<MuzzleFlashDeActivate>(root, core::kinds::effect);
  });
  rt.registerTemplate(kRocketHitTemplate, [](GameObject& root) {
    buildEffect<HitVFXDeActivate>(root, core::kinds::explosion);
  });
  // The figure seated on a jet pack, one per character.
  for (const char* name : core::resources::kCharacters)
    rt.registerTemplate(std::string(name) + core::resources::jetDriverSuffix, [](GameObject& root) {
      root.addComponent<Animator>();
      child(root, "Model");
    });
}

void installGadgets(core::GameplayBuild& b) {
  MGameController& gc = *b.controller;
  Runtime& rt = b.runtime();
  Scene& scene = b.scene;

  // Rockets and their effects, pooled under the controller's pools as they are spent.
  gc.rocketTemplate = kRocketTemplate;
  gc.redRocketMuzzleTemplate = kRocketMuzzleTemplate;
  gc.redRocketHitTemplate = kRocketHitTemplate;
  GameObject* pools = scene.find("Pools");
  auto pool = [&](const char* name) -> Transform* {
    return pools ? &child(*pools, name).transform() : nullptr;
  };
  gc.redRocketObjectPool = pool("RedRocketPool");
  gc.muzzleEffectObjectPool = pool("MuzzleEffectPool");
  gc.hitEffectObjectPool = pool("HitEffectPool");
  gc.hitFXAudioSource = &child(gc.gameObject(), "HitFXAudioSource").addComponent<AudioSource>();

  // The flight camera follows the gadget ridden; the launcher on it aims from a point ahead of
  // the gadget (20 m out from the camera, past a helicopter's nose), along the camera's view.
  if (FlightCamera* flight = gc.droneCamera.get()) {
    GameObject& cam = flight->gameObject();
    cam.addComponent<FlightChaseCamera>();
    gc.fireRotation = &child(cam, "FireRotation").transform();
    GameObject& aim = child(cam, "AimOrigin");
    aim.transform().setLocalPosition({0, 0, 20});
    gc.orgionalFireRotation = &aim.transform();
    auto& launcher = cam.addComponent<FireRocket>();
    launcher.isDroneFire = true;
    launcher.crossHair = gc.crossHair;
    launcher.orgionalFireRotation = &aim.transform();
    launcher.ignoreMask = kGroundMask;
    launcher.shootingAudioSource = &child(cam, "LaunchAudio").addComponent<AudioSource>();
    if (GameObject* controls = gc.droneControls.get()) {
      GameObject& marker = child(*controls, "EnemyIndicator", false);
      gc.enemyIdicator = &marker.addComponent<RectTransform>();
      Handle<FireRocket> ref(&launcher);
      hudButton(*controls, "FireButton").onClick.subscribe([ref] {
        if (FireRocket* f = ref.get()) f->Fire();
      });
    }
  }
  if (b.hud) b.hud->addComponent<FlightHud>();

  // Gadgets in their pools, and the spawners that stand them near the player.
  for (int i = 0; i < kPooledJetPacks && gc.jetPackCarPool; ++i)
    rt.instantiate(kJetPackTemplate, {}, identityRotation(), gc.jetPackCarPool.get());
  for (int i = 0; i < kPooledHelis && gc.heliPool; ++i)
    rt.instantiate(kRideableHeliTemplate, {}, identityRotation(), gc.heliPool.get());
  auto& jets = scene.createObject("JetPackSpawner").addComponent<JetPackSpawner>();
  jets.radius = kJetPackRadius;
  jets.ignoreMask = 1u << kJetPackPointLayer;
  auto& helis = scene.createObject("HeliSpawner").addComponent<MHeliSpawner>();
  helis.radius = kHeliRadius;
  helis.ignoreMask = 1u << kHeliPointLayer;

  // The cheat menu, opened by the HUD's cheat button; it keeps a jet pack and a helicopter ready.
  if (!b.hud) return;
  GameObject& dialog = child(*b.hud, "CheatDialog", false);
  dialog.addComponent<RectTransform>();
  auto& cheats = dialog.addComponent<MyCheatsSystem>();
  cheats.cheatdialouge = &dialog;
  GameObject& kept = scene.createObject("CheatVehicles");
  cheats.jetPack = rt.instantiate(kJetPackTemplate, {}, identityRotation(), &kept.transform());
  cheats.heli.emplace_back(
      rt.instantiate(kRideableHeliTemplate, {}, identityRotation(), &kept.transform()));
  Handle<MyCheatsSystem> ref(&cheats);
  for (int i = 0; i < 6; ++i)
    hudButton(dialog, ("Reward" + std::to_string(i)).c_str()).onClick.subscribe([ref, i] {
      if (MyCheatsSystem* c = ref.get()) c->watchad(i);
    });
  hudButton(dialog, "CloseButton").onClick.subscribe([ref] {
    if (MyCheatsSystem* c = ref.get()) c->CloseCheatDialog();
  });
  if (GameObject* open = gc.cheatbtn.get())
    if (auto* button = open->getComponent<Button>()) {
      Handle<GameObject> d(&dialog);
      button->onClick.subscribe([d] {
        if (GameObject* g = d.get()) g->setActive(true);
      });
    }
}

}  // namespace citywide::powers
