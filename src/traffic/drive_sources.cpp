/*
 * Moves a car or bike between its traffic form and its player form as the drive calls arrive, and
 * hands it back once it is left behind. GoingForVehicle takes a traffic vehicle out of its slot,
 * EnterVehicle ends collisions with the character, and EnteredVehicle switches physics, HUD and
 * camera over. ExitVehicle and ExitedVehicle undo this in two steps and start the distance check
 * that ends the loan. Two pieces of state carry the sequence: taken_ marks a traffic vehicle as
 * out of its slot, and m_Character holds the occupant between EnteredVehicle and ExitVehicle. The
 * tank and helicopter sources only track the character, switch the on-foot controls and log.
 */
#include "traffic/drive_sources.hpp"

#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "traffic/traffic_spawner.hpp"

namespace citywide::traffic {

using namespace platform;
using core::MGameController;

namespace {
constexpr const char* kOpenCloseDoor = "OpenCloseDoor";
constexpr float kExitSide = 1.5f;  // metres beside the car where a forced-out player stands

// Null both without a game controller and when its spawner is of another type, so callers need a
// single test.
MTSTrafficSpawner* spawnerOf(MGameController* gc) {
  return gc ? dynamic_cast<MTSTrafficSpawner*>(gc->trafficSpawner.get()) : nullptr;
}
}  // namespace

// --- cars and bikes -----------------------------------------------------------------------

void VehicleDriveSource::awake() {
  rigid_ = gameObject().getComponent<Rigidbody>();
  m_Animator = gameObject().getComponent<Animator>();
  m_NaveMeshObstacle = gameObject().getComponent<NavMeshObstacle>();
  m_TrafficCarAI = gameObject().getComponent<TrafficCarAI>();
  controller_ = gameObject().getComponent<VehicleController>();
  // Every collider of the vehicle stays clear of the character it seats (a kinematic capsule
  // inside a simulated chassis would shove it), traffic cars included.
  if (m_IgnoreColliders.empty())
    for (Collider* c : gameObject().getComponentsInChildren<Collider>(true))
      m_IgnoreColliders.emplace_back(c);
  // The early return leaves controller_ empty; setWheels, EnableDisableVehicle and
  // DisableCarController test for that before they use it.
  if (!controller_) {
    log::error(
        "{}: {} has no vehicle controller (configuration fault); entering it switches the "
        "HUD only",
        gameObject().path(), typeName());
    return;
  }
  m_CameraConfig = gameObject().getComponent<VehicleCameraConfig>();
  // Stays off until switchCamera enables it for a driver.
  if (m_CameraConfig) m_CameraConfig->setEnabled(false);
  if (isTrafficCar) {
    // Born in traffic form.
    controller_->setEnabled(false);
    setWheels(false);
    if (Collider* mesh = m_MeshCollider.get()) mesh->setEnabled(false);
  }
}

// Runs at each activation, so a vehicle that comes back into use gets a driver only if its seat is
// empty.
void VehicleDriveSource::onEnable() {
  if (isTrafficCar) {
    if (!tDriver) seatDriver();
  } else if (!isPoliceCar && rigid_) {
    // Holds a parked, non-police vehicle still until EnteredVehicle makes the body simulated.
    rigid_->setKinematic(true);
  }
  if (auto* health = gameObject().getComponent<Health>()) health->ResetMe();
}

void VehicleDriveSource::onDisable() {
  // A vehicle switched off or destroyed with the player inside would take the seated
  // character with it: put the character out first, on its feet beside the vehicle.
  GameObject* c = m_Character.get();
  if (!c) return;
  // Minus right is the vehicle's left: with the vehicle at the origin and its right along +x, the
  // character lands at x = -1.5.
  const Vec3 at = transform().position() - transform().right() * kExitSide;
  c->transform().setParent(nullptr);
  c->transform().setPositionAndRotation(at, transform().rotation());
  getOutAtOnce(*this, *c);
}

// Fills the seat with a pooled figure if there is one and copies a template only when the pool is
// missing or empty. With neither, tDriver stays empty and the vehicle has no visible driver.
void VehicleDriveSource::seatDriver() {
  Transform* seat = trafficDriverLocation.get();
  if (!seat) return;
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) return;
  Transform* pool = bike_ ? gc->bikeTrafficDriverPool.get() : gc->trafficDriverPool.get();
  const std::vector<std::string>& templates = bike_ ? gc->bikeDrivers : gc->drivers;
  GameObject* driver = nullptr;
  if (pool && !pool->children().empty()) {
    driver = &pool->children().front()->gameObject();
    driver->transform().setParent(seat, false);
    driver->transform().setLocalPosition({0, 0, 0});
    driver->transform().setLocalRotation(identityRotation());
    // returnToPool left the figure's own component off, so activating the object does not run its
    // onEnable, which would make it climb out at once.
    driver->setActive(true);
  } else if (!templates.empty()) {
    // A single template costs no draw of the shared generator.
    const int n = static_cast<int>(templates.size());
    const int pick = n == 1 ? 0 : runtime().random().range(0, n);
    driver = runtime().instantiate(templates[pick], seat->position(), seat->rotation(), seat);
  }
  // Released, it comes back to the pool this seat draws from.
  if (driver)
    if (auto* figure = driver->getComponent<TrafficDriverFigure>()) figure->pool = pool;
  tDriver = driver;
}

// The handle is cleared first, so a repeated call finds no driver and does nothing. That matters
// because entering, the door and the end of the entry can each call this.
void VehicleDriveSource::releaseDriver() {
  GameObject* driver = tDriver.get();
  tDriver.reset();
  if (!driver) return;
  if (auto* figure = driver->getComponent<TrafficDriverFigure>()) {
    figure->setEnabled(true);  // it leaves the seat itself
  } else {
    driver->transform().setParent(nullptr);
  }
}

void VehicleDriveSource::setWheels(bool on) {
  if (!controller_) return;
  const auto& wheels = controller_->wheels();
  // Bikes use their first two wheels.
  const size_t n = bike_ ? std::min<size_t>(2, wheels.size()) : wheels.size();
  for (size_t i = 0; i < n; ++i) wheels[i]->setEnabled(on);
}

void VehicleDriveSource::EnableWheelCollider() {
  setWheels(true);
}

// m_Character covers the drive itself; the ability's vehicle covers the walk up and the climb in,
// before EnteredVehicle has set m_Character. The cast compares like with like, since this object
// has two base parts and the ability refers to the DriveSource one.
bool VehicleDriveSource::beingTaken() const {
  if (m_Character) return true;
  MGameController* gc = MGameController::Instance(runtime());
  GameObject* player = gc && gc->player ? &gc->player->gameObject() : nullptr;
  auto* ability = player ? player->getComponent<DriveAbility>() : nullptr;
  return ability && ability->vehicle() == static_cast<const DriveSource*>(this);
}

void VehicleDriveSource::GoingForVehicle(GameObject& character) {
  // Drops the check left over from an earlier exit; a fresh one starts at the end of this call.
  stopRoutine("CheckDistance");
  Scene* scene = runtime().activeScene();
  if (bike_ || (scene && scene->name() == core::scenes::OpenWorld))
    character.setTag(core::tags::CarPlayer);
  if (auto* o = m_NaveMeshObstacle.get()) o->setEnabled(true);
  // The conversion runs once per loan. A player who turns away and comes back while the vehicle is
  // still out finds taken_ set, and the slot is not emptied a second time.
  if (isTrafficCar && !taken_) {
    if (TrafficCarAI* ai = m_TrafficCarAI.get()) {
      // Out of the slot first: that joins the spawner's worker, which must not be driving the
      // car or reserving for it while its route is reset.
      auto* index = gameObject().getComponent<CarIndex>();
      MTSTrafficSpawner* spawner = spawnerOf(MGameController::Instance(runtime()));
      if (spawner && index) spawner->TakeCar(index->myIndex, *ai);
      ai->resetRoute();
      ai->disableAI(false, true);
    }
    if (Collider* mesh = m_MeshCollider.get()) mesh->setEnabled(true);
    if (GameObject* o = trafficCarObject.get()) o->setActive(false);
    if (Collider* sensor = m_SensorBoxCollider.get()) sensor->setEnabled(false);
    if (Animator* a = m_Animator.get()) a->setEnabled(true);
    taken_ = true;
  }
  EnableWheelCollider();
  // Should the player turn away before getting in, the car still goes back to the pool once
  // the player is far enough (the check waits while the drive ability is on this car).
  startCheckDistance();
}

void VehicleDriveSource::EnterVehicle(GameObject& character) {
  // The vehicle itself carries the player's tag and layer while it is driven; ExitedVehicle
  // replaces both.
  gameObject().setTag(core::tags::Player);
  gameObject().setLayer(core::layers::kPlayerVehicle);
  if (isTrafficCar) {
    // A car's driver leaves here. A traffic bike's rider leaves through OpenCloseDoor below, after
    // the player's rider figure has been shown.
    if (!bike_) releaseDriver();
  } else if (GameObject* idle = idleCollider.get()) {
    idle->setActive(false);
  }
  if (auto* loco = character.getComponent<Locomotion>()) {
    auto& physics = runtime().system<PhysicsWorld>();
    // The exclusion is recorded twice, as collider pairs in the physics world and in the
    // character's own ignore list. ExitedVehicle has to undo both, or the character would go on
    // passing through this vehicle.
    for (Collider* own : loco->colliders())
      for (const auto& h : m_IgnoreColliders)
        if (Collider* c = h.get()) physics.ignoreCollision(*c, *own, true);
    for (const auto& h : m_IgnoreColliders)
      if (Collider* c = h.get()) loco->addIgnoredCollider(*c);
  }
  if (bike_) {
    if (auto* b = dynamic_cast<BikeController*>(controller_.get()))
      if (GameObject* rider = b->rider.get()) rider->setActive(true);
    OpenCloseDoor();
  }
}

void VehicleDriveSource::setPlayerFlag(bool on) {
  // The conditional yields the chosen flag itself, not a copy, so the assignment writes to the
  // game controller.
  if (MGameController* gc = MGameController::Instance(runtime())) {
    (bike_ ? gc->isPlayerOnBike : gc->isPlayerInCar) = on;
  }
}

void VehicleDriveSource::EnteredVehicle(GameObject& character) {
  MGameController* gc = MGameController::Instance(runtime());
  setPlayerFlag(true);
  if (gc) {
    if (!bike_)
      if (GameObject* boost = gc->boostButton.get())
        boost->setActive(controller_ && controller_->hasNitrous());
    gc->CurrentActiveCamera();
  }
  if (auto* o = m_NaveMeshObstacle.get()) o->setEnabled(false);
  // The controller drives a simulated body, so the kinematic flag goes before EnableDisableVehicle
  // starts the engine.
  if (Rigidbody* rb = rigid_.get()) rb->setKinematic(false);
  // Must be set before EnableDisableVehicle: switchCamera hides the on-foot camera only when there
  // is an occupant.
  m_Character = &character;
  EnableDisableVehicle(true);
  // A driver still seated (no door event reached it) leaves now rather than staying in the
  // seat for good.
  if (isTrafficCar) releaseDriver();
  log::info("Player Entered");
  if (gc)
    if (GameObject* action = gc->ActionButton.get()) action->setActive(true);
}

// Points the chase camera of this vehicle kind at the controller, or clears its target, and swaps
// it with the on-foot camera. It does nothing if the vehicle opts out or no such camera is found.
void VehicleDriveSource::switchCamera(bool enable) {
  MGameController* gc = MGameController::Instance(runtime());
  if (!m_UseCarCameraController || !gc) return;
  Component* holder = bike_ ? static_cast<Component*>(gc->bikeCamera.get())
                            : static_cast<Component*>(gc->vehicleCamera.get());
  auto* camera = holder ? holder->gameObject().getComponent<VehicleChaseCamera>() : nullptr;
  if (!camera) return;
  if (m_Character)
    if (GameObject* onFoot = gc->playerCamera.get()) onFoot->setActive(!enable);
  if (!bike_)
    if (VehicleCameraConfig* config = m_CameraConfig.get()) config->setEnabled(enable);
  camera->setTarget(enable ? controller_.get() : nullptr);
  if (!bike_) {
    // The auto-focus setting outlives the drive: leaving saves the camera's current value and
    // turns it off, and the next entry restores it. If it was false on leaving, this car starts
    // with false next time; the first entry uses the default, true.
    if (enable) {
      camera->autoFocus = m_AutoFocus;
    } else {
      m_AutoFocus = camera->autoFocus;
      camera->autoFocus = false;
    }
  }
  // Activated last, so the camera already has its target and focus setting when it comes on.
  camera->gameObject().setActive(enable);
}

// Switches HUD, player registration, engine and camera together. The HUD part comes before the
// controller test, so a vehicle without a controller still changes the HUD but skips the rest, the
// camera included.
void VehicleDriveSource::EnableDisableVehicle(bool enable) {
  MGameController* gc = MGameController::Instance(runtime());
  if (gc) {
    if (GameObject* onFoot = gc->playerController.get()) onFoot->setActive(!enable);
    if (GameObject* car = gc->carController.get()) car->setActive(enable);
  }
  auto& vehicles = runtime().system<VehicleSystem>();
  // A switch-off may still be pending from the last exit. Leaving at 0 s and entering again at 1.5
  // s would otherwise lose the controller at 2 s, with the player driving.
  cancelInvoke("DisableCarController");
  VehicleController* c = controller_.get();
  if (!c) return;
  if (enable) {
    vehicles.registerPlayerVehicle(c);
    if (!bike_ && gc)
      if (GameObject* double_ = gc->CarDrive.get()) {
        Transform* seat = enterLocation ? enterLocation.get() : &transform();
        // Parented before it is activated, because CarDriver::onEnable looks up the door animator
        // on its parent.
        double_->transform().setParent(&transform(), false);
        double_->transform().setPositionAndRotation(seat->position(), seat->rotation());
        double_->setActive(true);
      }
    c->canControl = true;
    c->externalController = false;
    c->startEngine();
    c->setEnabled(true);
  } else {
    // The controls stay with the player, not with the car left behind.
    if (vehicles.playerVehicle() == c) vehicles.registerPlayerVehicle(nullptr);
    c->stopEngine();
    // The comparison is strict: exactly 15 m/s is silent, 16 m/s plays the clip.
    if (rigid_ && glm::length(rigid_->velocity()) > kExitFrictionSpeed)
      if (auto* audio = core::MAudioManager::Instance(runtime())) audio->PlayExitCarFrictionClip();
    invoke("DisableCarController", kDisableControllerDelay);
  }
  switchCamera(enable);
}

void VehicleDriveSource::DisableCarController() {
  if (VehicleController* c = controller_.get()) c->setEnabled(false);
}

void VehicleDriveSource::ExitVehicle(GameObject&) {
  MGameController* gc = MGameController::Instance(runtime());
  setPlayerFlag(false);
  if (gc) {
    if (!bike_)
      if (GameObject* double_ = gc->CarDrive.get()) {
        // The double is shared by all cars, so it is detached here rather than parked or switched
        // off along with this one.
        double_->setActive(false);
        double_->transform().setParent(nullptr);
      }
    gc->CurrentActiveCamera();
  }
  // Comes before m_Character is cleared, since switchCamera needs the occupant to bring the
  // on-foot camera back.
  EnableDisableVehicle(false);
  m_Character.reset();
  if (gc)
    if (GameObject* action = gc->ActionButton.get()) action->setActive(false);
}

void VehicleDriveSource::ExitedVehicle(GameObject& character) {
  log::info("Exited Vehicle");
  gameObject().setTag(core::tags::TrafficCar);
  gameObject().setLayer(core::layers::kUndrivenVehicle);
  character.setTag(core::tags::Player);
  if (auto* loco = character.getComponent<Locomotion>()) {
    auto& physics = runtime().system<PhysicsWorld>();
    for (const auto& h : m_IgnoreColliders)
      if (Collider* c = h.get()) {
        loco->removeIgnoredCollider(*c);
        for (Collider* own : loco->colliders()) physics.ignoreCollision(*c, *own, false);
      }
  }
  // A car flips m_OpenedDoor at each call, so a door still open gets exactly one more call and
  // closes.
  if (m_OpenedDoor) OpenCloseDoor();
  if (!isTrafficCar)
    if (GameObject* idle = idleCollider.get()) idle->setActive(true);
  startCheckDistance();
}

void VehicleDriveSource::startCheckDistance() {
  stopRoutine("CheckDistance");
  if (!gameObject().activeInHierarchy()) {
    // Switched off while out of the pool (nobody can walk away from it): parked at once.
    if (isTrafficCar && taken_) AddToTrafficSpawner();
    return;
  }
  startRoutine(CheckDistance(), "CheckDistance");
}

// Looks once per interval and ends only after handing the vehicle back. While the player is on the
// vehicle, or no player exists, it goes on waiting, so an approach that is broken off needs no new
// check.
Routine VehicleDriveSource::CheckDistance() {
  while (true) {
    co_await wait(kReturnCheckSeconds);
    if (beingTaken()) continue;
    MGameController* gc = MGameController::Instance(runtime());
    if (!gc || !gc->player) continue;
    // At exactly 50 m the vehicle stays; at 51 m it goes at the next look.
    if (distance(gc->player->position(), transform().position()) <= kReturnDistance) continue;
    if (isTrafficCar) {
      AddToTrafficSpawner();
    } else {
      gameObject().setActive(false);
      if (Transform* pool = gc->playerCarPool.get()) transform().setParent(pool);
    }
    co_return;
  }
}

// Reverses GoingForVehicle and EnteredVehicle, restoring the traffic form before the spawner gets
// the car.
void VehicleDriveSource::AddToTrafficSpawner() {
  if (auto* o = m_NaveMeshObstacle.get()) o->setEnabled(false);
  if (Rigidbody* rb = rigid_.get()) {
    rb->setVelocity({0, 0, 0});
    rb->setKinematic(true);  // the traffic form's body is moved by its AI
  }
  if (GameObject* o = trafficCarObject.get()) o->setActive(true);
  if (Collider* sensor = m_SensorBoxCollider.get()) sensor->setEnabled(true);
  if (Collider* mesh = m_MeshCollider.get()) mesh->setEnabled(false);
  setWheels(false);
  if (VehicleController* c = controller_.get()) c->setEnabled(false);
  if (Animator* a = m_Animator.get()) a->setEnabled(false);
  // Cleared so that the next GoingForVehicle runs the whole conversion again.
  taken_ = false;
  TrafficCarAI* ai = m_TrafficCarAI.get();
  auto* index = gameObject().getComponent<CarIndex>();
  MTSTrafficSpawner* spawner = spawnerOf(MGameController::Instance(runtime()));
  // A refusal by the spawner falls through to the parking below, just like a missing index, AI or
  // spawner.
  if (ai && index && spawner && spawner->ReturnCar(index->myIndex, *ai)) return;
  // No spawner to take it: park it where the spawner parks its cars.
  log::warning("{}: no traffic spawner slot to return to; parked", gameObject().path());
  if (ai) ai->disableAI(false, true);
  transform().setPosition({50000, 50000, 50000});
  gameObject().setActive(false);
}

// One call toggles the door. The clip follows the new state, while the animator gets the same
// trigger both ways.
void CarDriveSource::OpenCloseDoor() {
  m_OpenedDoor = !m_OpenedDoor;
  if (auto* audio = core::MAudioManager::Instance(runtime())) {
    if (m_OpenedDoor)
      audio->OpenCarDoorClip();
    else
      audio->CloseCarDoorClip();
  }
  if (Animator* a = gameObject().getComponent<Animator>()) a->setTrigger(kOpenCloseDoor);
  if (!isTrafficCar && tDriver) releaseDriver();
}

// A bike has no door to move; the call is its cue to let the traffic rider go, and later calls
// find the seat empty.
void BikeDriveSource::OpenCloseDoor() {
  if (isTrafficCar && tDriver) releaseDriver();
}

namespace {
// The table is typed by the concrete class, so the base's member pointers are cast to pointers
// into D, and cars and bikes share one list.
template <class D>
Fields<D> sourceFields() {
  using B = VehicleDriveSource;
  return Fields<D>()
      .field("isTrafficCar", static_cast<bool D::*>(&B::isTrafficCar))
      .field("isPoliceCar", static_cast<bool D::*>(&B::isPoliceCar))
      .field("m_EnteringDelay", static_cast<float D::*>(&B::m_EnteringDelay), {.unit = "s"})
      .computed("taken", [](const D& d) { return d.taken(); })
      .computed("door", [](const D& d) { return d.openedDoor(); })
      .computed("driver",
                [](const D& d) -> std::optional<std::string> {
                  if (GameObject* g = d.driver()) return g->path();
                  return std::nullopt;
                })
      .method("DisableCarController", static_cast<void (D::*)()>(&B::DisableCarController))
      .method("AddToTrafficSpawner", static_cast<void (D::*)()>(&B::AddToTrafficSpawner));
}
}  // namespace

const Fields<CarDriveSource>& CarDriveSource::fields() {
  // Built at the first call and shared by all later ones.
  static const auto table = sourceFields<CarDriveSource>();
  return table;
}

const Fields<BikeDriveSource>& BikeDriveSource::fields() {
  static const auto table = sourceFields<BikeDriveSource>();
  return table;
}

// --- the tank and the helicopter ----------------------------------------------------------

void SimpleDriveSource::EnteredVehicle(GameObject& character) {
  character_ = &character;
  if (MGameController* gc = MGameController::Instance(runtime()))
    if (GameObject* onFoot = gc->playerController.get()) onFoot->setActive(false);
  log::info("Player Entered");
}

// Control returns to the player here; ExitedVehicle only logs.
void SimpleDriveSource::ExitVehicle(GameObject&) {
  character_.reset();
  if (MGameController* gc = MGameController::Instance(runtime()))
    if (GameObject* onFoot = gc->playerController.get()) onFoot->setActive(true);
}

void SimpleDriveSource::ExitedVehicle(GameObject&) {
  log::info("Exited Vehicle");
}

const Fields<TankDriveSource>& TankDriveSource::fields() {
  static const auto table = Fields<TankDriveSource>();
  return table;
}

const Fields<HeliDriveSource>& HeliDriveSource::fields() {
  static const auto table = Fields<HeliDriveSource>();
  return table;
}

}  // namespace citywide::traffic
