// Vehicle health and gauges: crash damage by impact speed and the wreck that replaces a dead
// car; the stunt car's course zones as the stunt manager hears them; the speedometer, nitrous
// gauge, skid marks and exhaust reading a car that is really driven.
#include "traffic/vehicle_health.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/audio.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/vehicles/vehicle_camera.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "support/fixtures.hpp"
#include "traffic/vehicle_gauges.hpp"

namespace citywide::testing {
namespace {

using traffic::CarCrashDamage;
using traffic::CarHealth;
using traffic::MDestroyedCars;
using traffic::MSKSkidmarks;

constexpr double kStep = 0.02;  // one physics step per frame

// --- crash damage ---------------------------------------------------------------------------

class CrashDamageTest : public RuntimeTest {
 protected:
  CrashDamageTest() {
    physics().setGravity({0, 0, 0});
    GameObject& wall = make("Wall");
    wall.transform().setPosition({10, 0, 0});
    wall.addComponent<BoxCollider>().setSize({1, 10, 10});
    traffic::registerVehicleHealthTemplates(*rt);
    GameObject& audio = make("Audio");
    auto& am = audio.addComponent<core::MAudioManager>();
    am.audioSource = &audio.addComponent<AudioSource>();
    rt->system<AudioClips>().registerClip("car_explosion", 2);
    am.explosionClips = {rt->system<AudioClips>().load("car_explosion")};
  }
  PhysicsWorld& physics() { return rt->system<PhysicsWorld>(); }
  // A car-sized box with health and crash damage, sent at the wall at `speed` m/s.
  GameObject& carAt(float speed) {
    GameObject& car = make("Car");
    car.transform().setPosition({0, 0, 0});
    car.addComponent<BoxCollider>().setSize({4.5f, 1.5f, 1.9f});
    auto& body = car.addComponent<Rigidbody>();
    body.setMass(1200);
    traffic::installVehicleHealth(car);
    frames(1);
    body.setVelocity({speed, 0, 0});
    return car;
  }
  void steps(int n) { rt->runFrames(n, kStep); }
};

TEST_F(CrashDamageTest, DamageFollowsTheImpactSpeedAndAWreckTakesTheDeadCarsPlace) {
  struct Case {
    float speed;   // m/s at the wall
    float health;  // left after the crash
  };
  // Below 6 m/s nothing; 5 health per m/s above it; 26 m/s (94 km/h) and more is the end.
  for (const Case c : {Case{4, 100}, Case{10, 80}, Case{16, 50}, Case{22, 20}, Case{30, 0}}) {
    SCOPED_TRACE(c.speed);
    GameObject& car = carAt(c.speed);
    auto* health = car.getComponent<Health>();
    auto* damage = car.getComponent<CarCrashDamage>();
    steps(40);
    EXPECT_NEAR(health->currentHealth(), c.health, 1.5f);
    EXPECT_EQ(damage->crashes, c.health < 100 ? 1 : 0) << "one contact, one damage";
    const bool dead = c.health <= 0;
    EXPECT_EQ(health->isDead(), dead);
    EXPECT_EQ(car.activeSelf(), !dead) << "a dead car is switched off";
    GameObject* wreck = scene().find("DestroyedCar(Clone)");
    ASSERT_EQ(wreck != nullptr, dead);
    if (dead) {
      EXPECT_TRUE(damage->wrecked);
      EXPECT_NEAR(glm::distance(wreck->transform().position(), car.transform().position()), 0,
                  0.5f);
      ASSERT_NE(wreck->getComponent<MDestroyedCars>(), nullptr);
      const auto& played = core::MAudioManager::Instance(*rt)->audioSource->history();
      ASSERT_FALSE(played.empty());
      EXPECT_EQ(played.back(), "car_explosion");
      // Pushed up by the game manager's 20000 N for one step.
      EXPECT_GT(wreck->getComponent<Rigidbody>()->velocity().y, 0.1f);
      // The crash came a quarter of a second in, half a second ago.
      rt->runFor(9, kStep);
      EXPECT_NE(scene().find("DestroyedCar(Clone)"), nullptr);
      rt->runFor(1, kStep);
      EXPECT_EQ(scene().find("DestroyedCar(Clone)"), nullptr) << "gone 10 s after";
      // Taken from its pool again, the car is whole.
      car.setActive(true);
      EXPECT_FALSE(health->isDead());
      EXPECT_FLOAT_EQ(health->currentHealth(), 100);
      EXPECT_FALSE(damage->wrecked);
    }
    rt->destroy(car);
    frames(1);
  }
}

TEST_F(CrashDamageTest, ThePlayersOwnCarIsNotSwitchedOffUnderHimWhenItDies) {
  GameObject& car = make("PlayerCar");
  car.transform().setPosition({0, 0.6f, 0});
  CarController& controller = makeCar(car);
  traffic::installVehicleHealth(car);
  rt->system<VehicleSystem>().registerPlayerVehicle(&controller);
  controller.startEngine();
  frames(1);
  car.getComponent<Health>()->damage(500);
  frames(1);
  EXPECT_TRUE(car.activeSelf());
  EXPECT_TRUE(car.getComponent<CarCrashDamage>()->wrecked);
  EXPECT_EQ(controller.engineRpm(), 0) << "the engine stops";
  EXPECT_EQ(scene().find("DestroyedCar(Clone)"), nullptr) << "no wreck body inside it";
  const auto& played = core::MAudioManager::Instance(*rt)->audioSource->history();
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.back(), "car_explosion");
  // It stands where it died rather than being flung about.
  const Vec3 at = car.transform().position();
  rt->runFor(1, kStep);
  EXPECT_LT(glm::distance(car.transform().position(), at), 0.3f);
}

// --- the stunt car --------------------------------------------------------------------------

// The stunt manager as the car sees it.
class FakeCourse : public Component, public core::StuntCourse {
 public:
  int goBack = 0, effects = 0, panels = 0, wins = 0;
  void setGoBackisClicked(bool clicked) override { goBack += clicked; }
  void playCheckpointEffects() override { ++effects; }
  void showWatchVidePanel() override { ++panels; }
  void LevelWin() override { ++wins; }
  void awake() override { core::Link<core::StuntCourse>::set(*this); }
};

class StuntCarTest : public RuntimeTest {
 protected:
  StuntCarTest() {
    course = &make("StuntManager").addComponent<FakeCourse>();
    dead = &make("DeadDialog");
    dead->setActive(false);
    make("GameController").addComponent<core::MGameController>().deadDialog = dead;
    spawn = &make("SpawnPoint").transform();
    spawn->setPositionAndRotation({0, 1, -50}, euler(0, 90, 0));
    car = &make("StuntCar");
    car->transform().setPosition({0, 1, 0});
    car->addComponent<BoxCollider>().setSize({2, 1, 4});
    car->addComponent<Rigidbody>().setKinematic(true);
    health = &car->addComponent<CarHealth>();
    health->spawnPoint = spawn;
    back = &make("GoBack").addComponent<Button>();
    health->GoBAck = back;
    frames(1);
  }
  GameObject& zone(const char* tag, const Vec3& at) {
    GameObject& z = make(tag);
    z.setTag(tag);
    z.transform().setPosition(at);
    z.addComponent<BoxCollider>().setTrigger(true);
    return z;
  }
  // The car driven (moved) into the zone.
  void enter(GameObject& z) {
    car->transform().setPosition(z.transform().position());
    rt->runFrames(2, kStep);
  }
  FakeCourse* course = nullptr;
  GameObject *dead = nullptr, *car = nullptr;
  Transform* spawn = nullptr;
  CarHealth* health = nullptr;
  Button* back = nullptr;
};

TEST_F(StuntCarTest, ACrashZoneCountsOnlyWhileTakeDamageIsSet) {
  EXPECT_EQ(CarHealth::instance(*rt), health);
  EXPECT_TRUE(health->TakeDamage);
  health->TakeDamage = false;  // the stunt-mode trigger clears it off the course
  enter(zone(core::tags::Crash, {20, 1, 0}));
  EXPECT_EQ(course->goBack, 0);
  EXPECT_FALSE(dead->activeSelf());
  health->TakeDamage = true;
  enter(zone(core::tags::Crash, {40, 1, 0}));
  EXPECT_EQ(course->goBack, 1);
  EXPECT_TRUE(dead->activeSelf());
}

TEST_F(StuntCarTest, ASavePointMovesTheRespawnPositionOnlyAndIsUsedOnce) {
  GameObject& save = zone(core::tags::SavePoint, {20, 1, 5});
  enter(save);
  EXPECT_EQ(spawn->position(), Vec3(20, 1, 5));
  EXPECT_NEAR(glm::degrees(glm::eulerAngles(spawn->rotation()).y), 90, 0.01f)
      << "the previous point's rotation stays";
  EXPECT_FALSE(save.activeSelf());
  EXPECT_EQ(course->effects, 1);
}

TEST_F(StuntCarTest, SlowMotionLastsSevenTenthsOfScaledTimeAndEndsIfTheCarIsSwitchedOff) {
  enter(zone(core::tags::SloMo, {20, 1, 0}));
  EXPECT_DOUBLE_EQ(rt->timeScale(), 0.2);
  rt->runFor(3.3, kStep);  // real seconds: 0.66 s of game time
  EXPECT_DOUBLE_EQ(rt->timeScale(), 0.2);
  rt->runFor(0.3, kStep);
  EXPECT_DOUBLE_EQ(rt->timeScale(), 1) << "3.5 s of real time";
  // Switched off half way (the car sent back to its pool), the game is not left slow.
  car->transform().setPosition({0, 1, 0});
  rt->runFrames(2, kStep);
  enter(zone(core::tags::SloMo, {60, 1, 0}));
  EXPECT_DOUBLE_EQ(rt->timeScale(), 0.2);
  car->setActive(false);
  EXPECT_DOUBLE_EQ(rt->timeScale(), 1);
}

TEST_F(StuntCarTest, TheFinishWinsTwoSecondsLaterOnce) {
  GameObject& finish = zone(core::tags::finish, {20, 1, 0});
  enter(finish);
  EXPECT_FALSE(finish.activeSelf());
  rt->runFor(1.9, kStep);
  EXPECT_EQ(course->wins, 0);
  rt->runFor(0.2, kStep);
  EXPECT_EQ(course->wins, 1);
  car->transform().setPosition({0, 1, 0});
  rt->runFrames(2, kStep);
  enter(finish);  // inactive: no second win
  rt->runFor(3, kStep);
  EXPECT_EQ(course->wins, 1);
}

TEST_F(StuntCarTest, ReturnsMoveTheCarUntilTheThirdAsksForAnAdvert) {
  // The showroom's pick is the first request (1), the button's first the second (2): both move
  // the car; the next (3 > 2) offers the advert and starts the count again.
  for (int request = 1; request <= 4; ++request) {
    SCOPED_TRACE(request);
    car->transform().setPosition({5, 1, 5});
    back->gameObject().setActive(true);
    if (request == 1) {
      health->AddLis();
    } else {
      back->click();
    }
    frames(2);
    const bool advert = request == 3;
    EXPECT_EQ(course->panels, request >= 3 ? 1 : 0);
    // Placed, the car is simulated again: it has dropped a little since.
    const Vec3 expected = advert ? Vec3(5, 1, 5) : spawn->position();
    EXPECT_NEAR(glm::distance(car->transform().position(), expected), 0, 0.02f);
    EXPECT_EQ(back->gameObject().activeSelf(), advert) << "hidden as the car is placed";
    EXPECT_FLOAT_EQ(health->CrashedTime, request == 4 ? 1 : advert ? 0 : request);
  }
  EXPECT_EQ(course->goBack, 4);
}

TEST_F(StuntCarTest, ABreakableBreaksOnContactAndWithoutACourseNothingFails) {
  // A simulated car this time: kinematic bodies and static props do not meet.
  car->getComponent<Rigidbody>()->setKinematic(false);
  rt->system<PhysicsWorld>().setGravity({0, 0, 0});
  GameObject& prop = make("Barrel");
  prop.setTag(core::tags::BreakAble);
  prop.transform().setPosition({6, 1, 0});
  prop.addComponent<BoxCollider>();
  GameObject& broken = make("Broken", &prop.transform());
  broken.setActive(false);
  car->getComponent<Rigidbody>()->setVelocity({10, 0, 0});
  rt->runFrames(50, kStep);
  EXPECT_FALSE(prop.getComponent<BoxCollider>()->enabled());
  EXPECT_TRUE(broken.activeSelf());
  // The stunt manager gone: the car's own parts still work.
  rt->destroy(course->gameObject());
  frames(1);
  health->TakeDamage = true;
  car->getComponent<Rigidbody>()->setKinematic(true);
  enter(zone(core::tags::Crash, {40, 1, 40}));
  EXPECT_TRUE(dead->activeSelf());
}

// --- gauges and effects ---------------------------------------------------------------------

TEST(Speedometer, HalfMilesGoToTheEvenNumber) {
  struct Case {
    float mph;
    int shown;
  };
  for (const Case c : {Case{30.5f, 30}, Case{31.5f, 32}, Case{0.4f, 0}, Case{99.6f, 100}})
    EXPECT_EQ(traffic::speedometerMph(c.mph), c.shown) << c.mph;
}

TEST(Skidmarks, MarksAreClippedRingedAndJoinedIntoQuads) {
  Runtime rt;
  rt.registerScene("Test", [](Scene&) {});
  rt.loadScene("Test");
  auto& marks = rt.activeScene()->createObject("Skidmarks").addComponent<MSKSkidmarks>();
  EXPECT_EQ(marks.AddSkidMark({0, 0, 0}, {0, 1, 0}, -0.1f, -1), -1) << "not stored";
  EXPECT_EQ(marks.numMarks, 0);
  const int first = marks.AddSkidMark({0, 0, 0}, {0, 1, 0}, 1.4f, -1);
  EXPECT_EQ(first, 0);
  EXPECT_FLOAT_EQ(marks.skidmarks[0].intensity, 1);
  EXPECT_FLOAT_EQ(marks.skidmarks[0].pos.y, 0.02f) << "lifted off the ground";
  // A track along +z: its sides lie across it, half the width each way; the track's start
  // takes the same sides.
  const int second = marks.AddSkidMark({0, 0, 1}, {0, 1, 0}, 0.5f, first);
  const auto& s = marks.skidmarks[1];
  EXPECT_NEAR(std::abs(s.posl.x - s.posr.x), 0.275f, 1e-5f);
  EXPECT_EQ(marks.skidmarks[0].posl, s.posl);
  rt.step(kFrame);
  EXPECT_EQ(marks.quadCount(), 1);
  EXPECT_EQ(marks.mesh.triangles, (std::vector<int>{0, 2, 1, 2, 3, 1}));
  EXPECT_FLOAT_EQ(marks.mesh.colors[2].w, 0.5f);
  // 1025 marks in one track: the first section is reused, and the quad whose predecessor was
  // overwritten goes.
  int last = second;
  for (int i = 2; i < 1025; ++i) last = marks.AddSkidMark({0, 0, float(i)}, {0, 1, 0}, 1, last);
  EXPECT_EQ(marks.numMarks, 1025);
  EXPECT_FLOAT_EQ(marks.skidmarks[0].pos.z, 1024);
  rt.step(kFrame);
  EXPECT_EQ(marks.quadCount(), 1022) << "1024 sections, 1023 joins, one lost to the ring";
}

class DrivenCarTest : public RuntimeTest {
 protected:
  DrivenCarTest() {
    GameObject& g = make("Ground");
    g.transform().setPosition({0, -0.5f, 0});
    g.addComponent<BoxCollider>().setSize({1500, 1, 1500});
    marks = &make("Skidmarks").addComponent<MSKSkidmarks>();
    GameObject& camObject = make("Main Camera");
    cam = &camObject.addComponent<VehicleChaseCamera>();
    GameObject& hud = make("HUD");
    mphText = &make("Mph", &hud.transform()).addComponent<Text>();
    gearText = &make("Gear", &hud.transform()).addComponent<Text>();
    rpmText = &make("Rpm", &hud.transform()).addComponent<Text>();
    auto& speedometer = hud.addComponent<traffic::Speedometer>();
    speedometer.mph = mphText;
    speedometer.gear = gearText;
    speedometer.rpm = rpmText;
    slider = &make("Nitrous", &hud.transform()).addComponent<Slider>();
    tanks = &make("Tanks", &hud.transform()).addComponent<Text>();
    nitrous = &hud.addComponent<traffic::NitrousUI>();
    nitrous->slider = slider;
    nitrous->tankNo = tanks;
  }
  CarController& drive() {
    VehicleTuning tuning = VehicleTuning::car();
    tuning.nitrousTanks = 2;
    GameObject& o = make("Car");
    o.transform().setPosition({0, 0.6f, 0});
    CarController& car = makeCar(o, tuning);
    o.addComponent<traffic::VehicleExhaust>();
    rt->system<VehicleSystem>().registerPlayerVehicle(&car);
    car.startEngine();
    cam->setTarget(&car);
    nitrous->nitrousScript = &car;
    rt->runFor(1, kStep);
    return car;
  }
  VehicleInputs& controls() { return rt->system<VehicleSystem>().playerControls(); }
  MSKSkidmarks* marks = nullptr;
  VehicleChaseCamera* cam = nullptr;
  Text *mphText = nullptr, *gearText = nullptr, *rpmText = nullptr, *tanks = nullptr;
  Slider* slider = nullptr;
  traffic::NitrousUI* nitrous = nullptr;
};

TEST_F(DrivenCarTest, GaugesReadTheCarTheCameraFollows) {
  CarController& car = drive();
  controls().throttle = 1;
  rt->runFor(6, kStep);
  const auto shownMph = [&] {
    return traffic::speedometerMph(car.speed() / 3.6f * kMetresPerSecondToMph);
  };
  EXPECT_GT(car.speed(), 60);
  EXPECT_EQ(mphText->text(), std::to_string(shownMph()) + " Mph");
  EXPECT_EQ(gearText->text(), "Gear " + std::to_string(car.currentGear() + 1));
  EXPECT_GT(car.currentGear(), 0) << "it has shifted up";
  EXPECT_EQ(rpmText->text(), std::to_string(std::lround(car.engineRpm())) + " rpm");
  EXPECT_FLOAT_EQ(slider->maxValue, 3);
  EXPECT_FLOAT_EQ(slider->value(), 3);
  EXPECT_EQ(tanks->text(), "2x");
  auto* exhaust = car.gameObject().getComponent<traffic::VehicleExhaust>();
  EXPECT_GT(exhaust->puffs, 12) << "at least the idle rate for 7 s";
  EXPECT_EQ(exhaust->nitrousBursts, 0);
  // Boost: the first tank empties, the second is broached.
  controls().nitrous = true;
  rt->runFor(1, kStep);
  EXPECT_NEAR(slider->value(), 2, 0.05f);
  EXPECT_TRUE(exhaust->nitrousOn);
  rt->runFor(2.5, kStep);
  EXPECT_EQ(tanks->text(), "1x");
  controls().nitrous = false;
  rt->runFor(0.5, kStep);
  EXPECT_FALSE(exhaust->nitrousOn);
  EXPECT_EQ(exhaust->nitrousBursts, 1) << "one burst across both tanks";
  // The camera moves to another car: the readout follows it.
  GameObject& other = make("Other");
  other.transform().setPosition({20, 0.6f, 0});
  CarController& parked = makeCar(other);
  cam->setTarget(&parked);
  rt->runFor(1, kStep);
  EXPECT_EQ(mphText->text(), "0 Mph");
  EXPECT_EQ(gearText->text(), "Gear 1");
  // A camera that follows nothing: the readout is of the car the player drives.
  cam->setTarget(nullptr);
  rt->runFor(0.5, kStep);
  EXPECT_EQ(mphText->text(), std::to_string(shownMph()) + " Mph");
  EXPECT_NE(mphText->text(), "0 Mph");
  // The HUD's nitrous gauge follows the player into another car.
  nitrous->followPlayerVehicle = true;
  rt->system<VehicleSystem>().registerPlayerVehicle(&parked);
  rt->runFor(0.1, kStep);
  EXPECT_EQ(nitrous->nitrousScript.get(), &parked);
  EXPECT_EQ(tanks->text(), "0x") << "the default car has no nitrous";
}

TEST_F(DrivenCarTest, ASlidingCarLaysSkidMarksFromEachWheel) {
  CarController& car = drive();
  for (const VehicleWheel* w : car.wheels())
    EXPECT_NE(w->gameObject().getComponent<traffic::WheelSkidmarks>(), nullptr)
        << "writers for a car made after the marks";
  controls().throttle = 1;
  rt->runFor(4, kStep);
  EXPECT_EQ(marks->numMarks, 0) << "gripping tyres leave no marks";
  controls().throttle = 0;
  controls().handbrake = 1;
  controls().steer = 1;
  rt->runFor(1.5, kStep);
  EXPECT_GT(marks->numMarks, 10);
  EXPECT_GT(marks->quadCount(), 5);
  // Marks of one track are at least minDistance apart.
  for (int i = 1; i < marks->numMarks; ++i) {
    const auto& m = marks->skidmarks[static_cast<size_t>(i)];
    if (m.lastIndex < 0) continue;
    EXPECT_GE(glm::distance(m.pos, marks->skidmarks[static_cast<size_t>(m.lastIndex)].pos),
              marks->minDistance - 1e-4f);
  }
}

}  // namespace
}  // namespace citywide::testing
