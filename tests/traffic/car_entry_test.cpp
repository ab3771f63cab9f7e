// Taking traffic cars: the drive source empties the car's pool slot and hands it back once the
// player is far, throws the driver out, switches the car to its player form and the HUD, and
// never leaves a car lost from both pools or the player inside a switched-off car.
// SpawnerWorld::frames checks the spawner's invariant after every frame.
#include "traffic/car_entry.hpp"

#include <gtest/gtest.h>

#include "core/game_controller.hpp"
#include "platform/media/ui.hpp"
#include "platform/vehicles/vehicle_camera.hpp"
#include "spawner_fixture.hpp"
#include "traffic/drive_sources.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using traffic::CarDriveSource;

// Takes a car from inside a frame, after the spawner's update has handed the worker its pass
// (components update in the order they were switched on).
class Grabber : public Component {
 public:
  CITYWIDE_FIELDS(Grabber);
  Handle<Component> car;
  Handle<DriveAbility> ability;

 protected:
  void update() override {
    if (Component* c = car.get())
      if (ability) ability->enter(*c);
    car.reset();
  }
};

const Fields<Grabber>& Grabber::fields() {
  static const auto table = Fields<Grabber>();
  return table;
}

class EntryWorld : public SpawnerWorld {
 public:
  explicit EntryWorld(int threads, bool bikes = false)
      : SpawnerWorld(threads, [bikes](MTSTrafficSpawner& s) {
          Runtime& rt = s.runtime();
          rt.registerTemplate("EntryCar", [](GameObject& root) {
            auto& box = root.addComponent<BoxCollider>();
            box.setSize({1.9f, 1.5f, 4.5f});
            box.setCenter({0, 0.75f, 0});
            root.addComponent<Rigidbody>().setKinematic(true);
            auto& ai = root.addComponent<TrafficCarAI>();
            ai.length = 4.5f;
            ai.driving = DrivingParameters::forType(VehicleType::Car);
            traffic::addCarPlayerForm(root, VehicleTuning::car(), 1.5f);
          });
          rt.registerTemplate("EntryBike", [](GameObject& root) {
            auto& box = root.addComponent<BoxCollider>();
            box.setSize({0.8f, 1.4f, 2.1f});
            box.setCenter({0, 0.7f, 0});
            root.addComponent<Rigidbody>().setKinematic(true);
            auto& ai = root.addComponent<TrafficCarAI>();
            ai.vehicleType = VehicleType::Bike;
            ai.length = 2.1f;
            ai.driving = DrivingParameters::forType(VehicleType::Bike);
            traffic::addBikePlayerForm(root, VehicleTuning::motorcycle(), 1.4f);
          });
          traffic::registerDriverTemplates(rt);
          s.cars = {{bikes ? "EntryBike" : "EntryCar", {}, 10}};
          s.totalAmountOfCars = 10;
          s.amount = 11;  // the pool (10 and one more of the first): room for all of it
        }) {
    Scene& s = *rt->activeScene();
    GameObject& ground = s.createObject("Ground");
    ground.transform().setPosition({0, -0.5f, 0});
    ground.addComponent<BoxCollider>().setSize({600, 1, 600});

    player = &s.createObject("Player");
    player->setTag(core::tags::Player);
    player->addComponent<CharacterEvents>();
    player->addComponent<Locomotion>();
    ability = &player->addComponent<DriveAbility>();
    auto& capsule = player->addComponent<CapsuleCollider>();
    capsule.setRadius(0.4f);
    capsule.setHeight(1.8f);
    capsule.setCenter({0, 0.9f, 0});
    player->addComponent<Rigidbody>().setKinematic(true);
    player->transform().setPosition({0, 0, 0});

    GameObject& g = s.createObject("GameController");
    gc = &g.addComponent<MGameController>();
    gc->player = &player->transform();
    gc->trafficSpawner = spawner;
    gc->drivers = {traffic::kDriverTemplate};
    gc->bikeDrivers = {traffic::kBikeDriverTemplate};
    gc->trafficDriverPool = &s.createObject("TrafficDriverPool").transform();
    gc->bikeTrafficDriverPool = &s.createObject("BikeTrafficDriverPool").transform();
    gc->playerController = &s.createObject("PlayerController");
    gc->carController = &s.createObject("CarController");
    gc->carController->setActive(false);
    gc->CarDrive = &s.createObject("CarDrive");
    gc->CarDrive->setActive(false);
    GameObject& cam = s.createObject("VehicleCamera");
    cam.setActive(false);
    gc->vehicleCamera = &cam.addComponent<VehicleCamera>();
    chase = &cam.addComponent<VehicleChaseCamera>();
    GameObject& bikeCam = s.createObject("BikeCamera");
    bikeCam.setActive(false);
    gc->bikeCamera = &bikeCam.addComponent<BikeCamera>();
    bikeChase = &bikeCam.addComponent<VehicleChaseCamera>();
    frames(120);  // the pool fills and the cars drive
  }

  // A car on the road and its slot.
  template <class Source = CarDriveSource>
  Source* carOnRoad(int& slot) {
    for (int s = 0; s < spawner->poolSize(); ++s)
      if (TrafficCarAI* a = ai(s); a && a->enabledAI && !spawner->isFar(s)) {
        slot = s;
        return a->gameObject().getComponent<Source>();
      }
    return nullptr;
  }
  void standBeside(const Transform& car, float metres) {
    player->transform().setPosition(car.position() - car.right() * metres);
  }
  // Frames until the drive ability is in `state`, at most `limit`.
  bool until(DriveAbility::State state, int limit = 300) {
    for (int i = 0; i < limit && ability->state() != state; ++i) frames(1);
    return ability->state() == state;
  }

  GameObject* player = nullptr;
  DriveAbility* ability = nullptr;
  MGameController* gc = nullptr;
  VehicleChaseCamera* chase = nullptr;
  VehicleChaseCamera* bikeChase = nullptr;
};

TEST(CarEntry, TakingDrivingLeavingAndTheReturnToThePool) {
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    EntryWorld w(threads);
    int slot = -1;
    CarDriveSource* car = w.carOnRoad(slot);
    ASSERT_NE(car, nullptr);
    GameObject* driver = car->driver();
    ASSERT_NE(driver, nullptr) << "a traffic car on the road has its driver seated";
    const int farBefore = w.spawner->totalFarCars();
    w.standBeside(car->transform(), 1);

    ASSERT_TRUE(w.ability->enter(*car));
    EXPECT_EQ(w.ai(slot), nullptr) << "the slot empties";
    EXPECT_EQ(w.spawner->totalFarCars(), farBefore + 1) << "and counts as parked";
    EXPECT_FALSE(car->gameObject().getComponent<TrafficCarAI>()->enabledAI);
    ASSERT_TRUE(w.until(DriveAbility::State::Driving));

    // The driver is out and running; the player form and the HUD are on.
    EXPECT_EQ(car->driver(), nullptr);
    EXPECT_TRUE(driver->getComponent<traffic::MTrafficDriver>()->enabled());
    EXPECT_FALSE(driver->transform().isChildOf(car->transform()));
    EXPECT_TRUE(w.gc->isPlayerInCar);
    EXPECT_FALSE(w.gc->playerController->activeSelf());
    EXPECT_TRUE(w.gc->carController->activeSelf());
    EXPECT_TRUE(w.gc->CarDrive->activeSelf());
    EXPECT_TRUE(w.gc->CarDrive->transform().isChildOf(car->transform()));
    EXPECT_TRUE(w.chase->gameObject().activeSelf());
    EXPECT_EQ(w.chase->target.get(), car->controller());
    EXPECT_EQ(w.rt->system<VehicleSystem>().playerVehicle(), car->controller());
    EXPECT_FALSE(car->gameObject().getComponent<Rigidbody>()->isKinematic());
    EXPECT_EQ(car->gameObject().tag(), core::tags::Player);

    // Throttle drives it.
    VehicleInputs& controls = w.rt->system<VehicleSystem>().playerControls();
    controls = {};
    controls.throttle = 1;
    w.frames(180);
    EXPECT_GT(car->controller()->speed(), 30.0f);
    // To a stop (held on, the brake would reverse).
    controls = {};
    controls.brake = 1;
    for (int i = 0; i < 600 && car->controller()->speed() > 1; ++i) w.frames(1);
    controls = {};
    w.frames(60);

    // Off the road, where the traffic cannot shove it along.
    car->transform().setPosition({0, 0.45f, 0});
    w.frames(60);
    ASSERT_TRUE(w.ability->exit());
    ASSERT_TRUE(w.until(DriveAbility::State::Idle));
    EXPECT_FALSE(w.gc->isPlayerInCar);
    EXPECT_TRUE(w.gc->playerController->activeSelf());
    EXPECT_FALSE(w.gc->carController->activeSelf());
    EXPECT_FALSE(w.gc->CarDrive->activeSelf());
    EXPECT_EQ(w.rt->system<VehicleSystem>().playerVehicle(), nullptr);
    EXPECT_EQ(car->gameObject().tag(), core::tags::TrafficCar);
    EXPECT_EQ(w.player->tag(), core::tags::Player);

    // Within 50 m the car waits; beyond, it is handed back within a second, parked.
    w.frames(60);
    ASSERT_FALSE(car->controller()->enabled()) << "switched off 2 s after getting out";
    // The driver has run off and is back in its pool (13 s after it was thrown out) before
    // the car goes back to the traffic.
    for (int i = 0; i < 900 && driver->activeSelf(); ++i) w.frames(1);
    w.standBeside(car->transform(), 49);
    w.frames(180);
    EXPECT_EQ(w.ai(slot), nullptr);
    EXPECT_TRUE(car->taken());
    w.standBeside(car->transform(), 51);
    TrafficCarAI* ai = car->gameObject().getComponent<TrafficCarAI>();
    int waited = 0;
    for (; waited < 70 && w.ai(slot) != ai; ++waited) w.frames(1);
    EXPECT_LT(waited, 65) << "handed back within a second";
    EXPECT_FALSE(car->taken());
    EXPECT_TRUE(w.spawner->isFar(slot));
    EXPECT_FALSE(car->gameObject().activeSelf());
    EXPECT_FALSE(car->controller()->enabled());
    for (const VehicleWheel* wheel : car->controller()->wheels()) EXPECT_FALSE(wheel->enabled());

    // The driver waits in its pool; the car is placed again in time and seats the next driver
    // from there.
    EXPECT_FALSE(driver->activeSelf());
    EXPECT_TRUE(driver->transform().isChildOf(w.gc->trafficDriverPool->transform()));
    for (int i = 0; i < 1200 && w.spawner->isFar(slot); ++i) w.frames(1);
    ASSERT_FALSE(w.spawner->isFar(slot)) << "the returned car is placed again";
    EXPECT_EQ(car->driver(), driver);
    EXPECT_TRUE(car->gameObject().getComponent<Rigidbody>()->isKinematic());
  }
}

// A bike: no door, so the rider is thrown off at once; the bike flag, the bike camera and the
// bike drivers' pool are its own.
TEST(CarEntry, ABikeHasItsOwnFlagCameraAndDriverPool) {
  EntryWorld w(2, true);
  int slot = -1;
  auto* bike = w.carOnRoad<traffic::BikeDriveSource>(slot);
  ASSERT_NE(bike, nullptr);
  GameObject* driver = bike->driver();
  ASSERT_NE(driver, nullptr);
  w.standBeside(bike->transform(), 1);
  ASSERT_TRUE(w.ability->enter(*bike));
  EXPECT_EQ(w.ai(slot), nullptr);
  ASSERT_EQ(w.ability->state(), DriveAbility::State::Entering);
  EXPECT_EQ(bike->driver(), nullptr) << "thrown off when the player gets on";
  EXPECT_TRUE(driver->getComponent<traffic::MBikeTrafficDriver>()->enabled());
  ASSERT_TRUE(w.until(DriveAbility::State::Driving));
  EXPECT_TRUE(w.gc->isPlayerOnBike);
  EXPECT_FALSE(w.gc->isPlayerInCar);
  EXPECT_FALSE(w.gc->CarDrive->activeSelf()) << "no in-car double on a bike";
  auto* controller = dynamic_cast<BikeController*>(bike->controller());
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(controller->rider->activeSelf());
  EXPECT_EQ(w.bikeChase->target.get(), controller);
  EXPECT_TRUE(w.bikeChase->gameObject().activeSelf());
  EXPECT_FALSE(w.chase->gameObject().activeSelf());
  ASSERT_TRUE(w.ability->exit());
  ASSERT_TRUE(w.until(DriveAbility::State::Idle));
  EXPECT_FALSE(w.gc->isPlayerOnBike);
  EXPECT_FALSE(w.bikeChase->gameObject().activeSelf());
  // Back in the bike drivers' pool (10 s after it was thrown off), or already seated from
  // there on a bike placed since.
  w.frames(720);
  const Transform* seat = driver->transform().parent();
  ASSERT_NE(seat, nullptr);
  const auto* other = seat->parent()
                          ? seat->parent()->gameObject().getComponent<traffic::BikeDriveSource>()
                          : nullptr;
  EXPECT_TRUE(seat == &w.gc->bikeTrafficDriverPool->transform() ||
              (other && other->driver() == driver))
      << seat->gameObject().path();
}

TEST(CarEntry, ACarTakenWhileTheWorkerDrivesLeavesItsSlotCleanly) {
  EntryWorld w(2);
  ASSERT_TRUE(w.spawner->threadsCount() > 0);
  int slot = -1;
  CarDriveSource* car = w.carOnRoad(slot);
  ASSERT_NE(car, nullptr);
  w.standBeside(car->transform(), 1);
  auto& grabber = w.rt->activeScene()->createObject("Grabber").addComponent<Grabber>();
  grabber.car = car;
  grabber.ability = w.ability;
  w.frames(1);
  EXPECT_EQ(w.ability->vehicle(), car);
  EXPECT_EQ(w.ai(slot), nullptr);
  const auto [lane, point] = car->gameObject().getComponent<TrafficCarAI>()->firstReserved();
  EXPECT_EQ(lane, -1) << "its reservations are freed";
  w.frames(120);
}

// The faults the drive source mends: a car walked up to and never entered would be lost from
// both pools; a car switched off under the player would take the player with it.
TEST(CarEntry, AnAbandonedAttemptAndASwitchedOffCarLoseNothing) {
  {
    EntryWorld w(2);
    int slot = -1;
    CarDriveSource* car = w.carOnRoad(slot);
    ASSERT_NE(car, nullptr);
    // The drive ability went for the car and gave up before the door (the walk ended short).
    car->GoingForVehicle(*w.player);
    EXPECT_EQ(w.ai(slot), nullptr);
    EXPECT_TRUE(car->taken());
    w.standBeside(car->transform(), 40);
    w.frames(130);
    EXPECT_EQ(w.ai(slot), nullptr) << "within 50 m it waits for the player";
    w.standBeside(car->transform(), 60);
    w.frames(130);
    EXPECT_EQ(w.ai(slot), car->gameObject().getComponent<TrafficCarAI>()) << "back in its slot";
  }
  {
    EntryWorld w(1);
    int slot = -1;
    CarDriveSource* car = w.carOnRoad(slot);
    ASSERT_NE(car, nullptr);
    w.standBeside(car->transform(), 1);
    ASSERT_TRUE(w.ability->enter(*car));
    ASSERT_TRUE(w.until(DriveAbility::State::Driving));
    car->gameObject().setActive(false);
    EXPECT_TRUE(w.player->activeInHierarchy()) << "the player is put out first";
    EXPECT_EQ(w.player->transform().parent(), nullptr);
    EXPECT_FALSE(w.gc->isPlayerInCar);
    EXPECT_TRUE(w.gc->playerController->activeSelf());
    ASSERT_TRUE(w.until(DriveAbility::State::Idle));
    EXPECT_TRUE(w.player->activeInHierarchy());
    EXPECT_EQ(w.ai(slot), car->gameObject().getComponent<TrafficCarAI>())
        << "the switched-off car is parked";
  }
}

}  // namespace
}  // namespace citywide::testing
