/*
 * Moves player cars between pools and the world. At build time the open-world pools are filled
 * with switched-off cars; two timed routines then detach cars onto spawn points near the player
 * and return those left behind. The showroom borrows from its own pool in the same way: it
 * detaches the front car, holds the stand's point, and gives the car back before showing another.
 * Pool membership is the shared state: a car is available while it is a child of its pool, so it
 * has to be detached before it is switched on. The stolen car stays outside this cycle and is
 * destroyed when switched off.
 */
#include "traffic/player_vehicles.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "core/pooler.hpp"
#include "platform/media/audio.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "traffic/car_entry.hpp"
#include "traffic/drive_sources.hpp"
#include "traffic/vehicle_health.hpp"

namespace citywide::traffic {

using namespace platform;
using core::MGameController;

namespace {

constexpr const char* kTraffic = "traffic";

// A car the player can take that is no traffic car: parked kinematic with its controller off
// until the player gets in.
void buildPlayerCar(GameObject& root, const VehicleTuning& tuning, const char* kind) {
  // The source is used unchecked below, so addCarPlayerForm has to have added a CarDriveSource by
  // then; a VehicleController is optional. The reservation comes with the template because the
  // placing code skips holding the point when a car has none.
  root.addComponent<MapKind>(kind);
  addCarPlayerForm(root, tuning, 1.5f);
  root.getComponent<CarDriveSource>()->isTrafficCar = false;
  if (auto* c = root.getComponent<VehicleController>()) c->setEnabled(false);
  root.addComponent<SpawnPointReservation>();
}

// A missing "traffic" or "playerVehicles" object is no error: the result is true and `out` keeps
// its defaults. False means that a section or field could not be read, with the reason in `error`.
bool readConfig(const ConfigSection& top, PlayerVehiclesConfig& out, std::string& error) {
  const nlohmann::json* traffic = nullptr;
  if (!top.object(kTraffic, traffic, error)) return false;
  if (!traffic) return true;
  const ConfigSection t = top.child(kTraffic, *traffic);
  const nlohmann::json* section = nullptr;
  if (!t.object(kPlayerVehiclesKey, section, error)) return false;
  if (!section) return true;
  return PlayerVehiclesConfig::fields().read(out, t.child(kPlayerVehiclesKey, *section), error);
}

}  // namespace

// --- the spawn point a vehicle holds --------------------------------------------------------

void SpawnPointReservation::ReservePoint(Collider& point) {
  // Lets go of the earlier point first, so a vehicle holds at most one. Otherwise the old collider
  // would stay off with nothing left to switch it on again. Reserving the same point twice still
  // ends with it off.
  DeReservedPos();
  reservedPos_ = &point;
  point.setEnabled(false);
}

void SpawnPointReservation::DeReservedPos() {
  // The handle is empty when nothing is held or the collider is gone, so a second release does
  // nothing.
  if (Collider* c = reservedPos_.get()) c->setEnabled(true);
  reservedPos_.reset();
}

const Fields<SpawnPointReservation>& SpawnPointReservation::fields() {
  using C = SpawnPointReservation;
  static const auto table =
      Fields<C>().computed("reservedPos", [](const C& c) -> std::optional<std::string> {
        if (Collider* p = c.reserved()) return p->gameObject().path();
        return std::nullopt;
      });
  return table;
}

// --- the player-car spawner -----------------------------------------------------------------

void MPlayerCarSpawner::onEnable() {
  runtime().setInstance<MPlayerCarSpawner>(*this);
}

void MPlayerCarSpawner::start() {
  // The two loops run independently, and each waits before its first pass: nothing is put down in
  // the first 2 s, and the first look for far cars comes after 1 s.
  startRoutine(FindSpawnPoints(), "FindSpawnPoints");
  startRoutine(CheckFar(), "CheckFar");
}

Routine MPlayerCarSpawner::FindSpawnPoints() {
  while (true) {
    co_await wait(kFindSeconds);
    findSpawnPoints();
  }
}

Routine MPlayerCarSpawner::CheckFar() {
  while (true) {
    co_await wait(kFarSeconds);
    checkFar();
  }
}

void MPlayerCarSpawner::findSpawnPoints() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc || !gc->player) return;
  // Points already held have their collider off and so do not turn up here. The mask is just bit
  // 21 by default, the spawn point layer.
  runtime().system<PhysicsWorld>().overlapSphere(gc->player->position(), radius, positions_,
                                                 ignoreMask);
  // Two limits apply, and the counter is read again on each turn. With 7 points found, n is 5;
  // with 2 cars already out, the first two turns raise the counter to 3 and then 4, and the loop
  // stops because 4 exceeds kMostOut. That is how a limit of 3 allows four cars out.
  const size_t n = std::min(positions_.size(), kMostPoints);
  t = static_cast<float>(n);
  Transform* pool = gc->playerCarPool.get();
  for (size_t i = 0;
       i < n && pool && gc->spawnedPlayerCars <= kMostOut && !pool->children().empty(); ++i) {
    GameObject& car = pool->children().front()->gameObject();
    p = &car;
    // Detaching makes the next pooled car the front child; without it the following turn would
    // pick this same car again.
    car.transform().setParent(nullptr);
    Collider& point = *positions_[i];
    // Held and positioned while the car is still switched off, so it becomes active already
    // standing on its point.
    if (auto* r = car.getComponent<SpawnPointReservation>()) r->ReservePoint(point);
    car.transform().setPositionAndRotation(point.transform().position(),
                                           point.transform().rotation());
    car.setActive(true);
    // A car handed back and put down again between two looks of checkFar can still be in the list,
    // so it is added only when absent.
    if (std::find(playerSpawnedCars.begin(), playerSpawnedCars.end(), Handle<GameObject>(&car)) ==
        playerSpawnedCars.end())
      playerSpawnedCars.emplace_back(&car);
    gc->spawnedPlayerCars += 1;
  }
  // These are raw pointers, valid for this search only; a collider could be destroyed before the
  // next one.
  positions_.clear();
}

void MPlayerCarSpawner::checkFar() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc || !gc->player) return;
  const Vec3 at = gc->player->position();
  // The predicate also does the taking back, which works because remove_if calls it exactly once
  // per entry. True drops the entry from the list.
  auto far = [&](const Handle<GameObject>& h) {
    GameObject* car = h.get();
    // Gone, or already handed back by its drive source: no longer this spawner's.
    if (!car || !car->activeSelf()) return true;
    // A car exactly at the radius stays: with 80 m, one at 80 m is kept and one at 81 m goes back.
    if (distance(car->transform().position(), at) <= radius) return false;
    // Without a pool the car is still switched off and forgotten. Switching it off also frees its
    // spawn point, through the reservation's onDisable.
    if (Transform* pool = gc->playerCarPool.get()) car->transform().setParent(pool);
    car->setActive(false);
    return true;
  };
  playerSpawnedCars.erase(std::remove_if(playerSpawnedCars.begin(), playerSpawnedCars.end(), far),
                          playerSpawnedCars.end());
}

GameObject* MPlayerCarSpawner::InitPoliceCar() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc || gc->policeCars.empty()) return nullptr;
  return runtime().instantiate(gc->policeCars.front());
}

const Fields<MPlayerCarSpawner>& MPlayerCarSpawner::fields() {
  using C = MPlayerCarSpawner;
  // InitPoliceCar is bound through the lower-case wrapper, which drops the returned pointer.
  static const auto table =
      Fields<C>()
          .field("radius", &C::radius, {.unit = "m", .min = 1, .max = 10000, .config = true})
          .field("ignoreMask", &C::ignoreMask)
          .field("playerSpawnedCars", &C::playerSpawnedCars)
          .field("t", &C::t)
          .method("InitPoliceCar", &C::initPoliceCar);
  return table;
}

// --- the stunt showroom ---------------------------------------------------------------------

void SelectionManager::awake() {
  runtime().setInstance<SelectionManager>(*this);
}

// Enabling again while a car is on show first sends that car back, because SpawnInShowRoom does
// so.
void SelectionManager::onEnable() {
  if (GameObject* panel = SelctionPanel.get()) panel->setActive(true);
  SpawnInShowRoom();
}

void SelectionManager::SendBackToPooler() {
  GameObject* car = CarForBuy.get();
  if (!car) return;
  // Switching off already releases the point through onDisable; the explicit call after it then
  // finds nothing to release. CarForBuy is cleared even when there is no pool to return to.
  car->setActive(false);
  if (auto* r = car->getComponent<SpawnPointReservation>()) r->DeReservedPos();
  MGameController* gc = MGameController::Instance(runtime());
  if (gc && gc->stuntcarpool) gc->AddInPool(car->transform(), *gc->stuntcarpool);
  CarForBuy.reset();
}

void SelectionManager::SpawnInShowRoom() {
  // The old car goes back first so that the stand's point is free before the next car reserves it.
  // If the pool turns out to be empty, CarForBuy stays empty and nothing is shown.
  if (CarForBuy) SendBackToPooler();
  MGameController* gc = MGameController::Instance(runtime());
  Transform* pool = gc ? gc->stuntcarpool.get() : nullptr;
  if (!pool || pool->children().empty()) return;
  GameObject& car = pool->children().front()->gameObject();
  car.transform().setParent(nullptr);
  CarForBuy = &car;
  // The stand is optional: without it the car is switched on where it is, and no point is held.
  if (Transform* stand = carspawnPosition.get()) {
    if (auto* point = stand->gameObject().getComponent<SphereCollider>())
      if (auto* r = car.getComponent<SpawnPointReservation>()) r->ReservePoint(*point);
    car.transform().setPositionAndRotation(stand->position(), stand->rotation());
  }
  car.setActive(true);
}

void SelectionManager::Next() {
  if (AudioSource* a = nextauido.get()) a->play();
  SpawnInShowRoom();
}

void SelectionManager::Select() {
  startRoutine(SelectNextFrame(), "Selcetcar");
}

Routine SelectionManager::SelectNextFrame() {
  // CarForBuy is read after this wait, so a Next in the same frame still changes which car is
  // chosen.
  co_await nextFrame();
  Selcetcar();
}

void SelectionManager::Selcetcar() {
  GameObject* car = CarForBuy.get();
  // Written before the early return, so selecting with no car on show clears an earlier choice.
  StuntPlayer(runtime()) = car ? Handle<GameObject>(car) : Handle<GameObject>();
  if (!car) return;
  Transform* start = Spawnpoint.get();
  if (auto* health = car->getComponent<CarHealth>()) {
    health->spawnPoint = start;
    health->GoBAck = GoBack;
    health->AddLis();
  }
  // `start` is dereferenced from here on. Without it the car is not moved and onSelected is not
  // raised, though StuntPlayer already names the car.
  if (!require(*this, Spawnpoint, "Spawnpoint")) return;
  MGameController* gc = MGameController::Instance(runtime());
  if (gc && gc->p && !start->children().empty())
    gc->p->transform().setPosition(start->children().front()->position());
  car->transform().setPositionAndRotation(start->position(), start->rotation());
  log::info("showroom: {} chosen", car->name());
  onSelected.raise(*car);
}

const Fields<SelectionManager>& SelectionManager::fields() {
  using C = SelectionManager;
  static const auto table = Fields<C>()
                                .field("CarForBuy", &C::CarForBuy)
                                .field("Spawnpoint", &C::Spawnpoint)
                                .field("carspawnPosition", &C::carspawnPosition)
                                .method("SpawnInShowRoom", &C::SpawnInShowRoom)
                                .method("Next", &C::Next)
                                .method("Select", &C::Select)
                                .method("Selcetcar", &C::Selcetcar)
                                .method("SendBackToPooler", &C::SendBackToPooler);
  return table;
}

// --- the stolen car -------------------------------------------------------------------------

void StolenCar::onEnable() {
  Runtime& rt = runtime();
  // The events can outlive this car, so the callback holds a handle and does nothing once the car
  // is gone, where a plain `this` would dangle.
  Handle<StolenCar> self(this);
  auto gone = [self] {
    if (auto* s = self.get()) s->OnDisableMe();
  };
  // The design removes it on the death and pause dialogs; the out-of-time dialog ends the
  // mission as well, and a marked car left behind would still report to the next mission.
  core::MissionEndEvents& ends = core::MissionEndEvents::of(rt);
  failed_ = ends.deadDialogClosed.subscribe(gone);
  outOfTime_ = ends.outOfTimeDialogClosed.subscribe(gone);
  restart_ = ends.pauseDialogClosed.subscribe(gone);
}

void StolenCar::onDisable() {
  // Switched off is gone: the drive source hands an abandoned car to the player-car pool, where
  // a car the pool does not count must not go.
  runtime().destroy(gameObject());
  // Pairs with the three subscriptions in onEnable; one added there needs its unsubscribe here.
  core::MissionEndEvents& ends = core::MissionEndEvents::of(runtime());
  ends.deadDialogClosed.unsubscribe(failed_);
  ends.outOfTimeDialogClosed.unsubscribe(outOfTime_);
  ends.pauseDialogClosed.unsubscribe(restart_);
}

void StolenCar::update() {
  // The drive source seats the player; the theft is reported from the frame after.
  if (reported_) return;
  auto* source = gameObject().getComponent<CarDriveSource>();
  if (!source || !source->character()) return;
  MGameController* gc = MGameController::Instance(runtime());
  // Checked each frame until reported, so a player already seated when the mission becomes active
  // is reported then.
  if (gc && gc->currentActiveMisson == core::CarStealingDealer::kMissionName) UpdateStolenCar();
}

void StolenCar::UpdateStolenCar() {
  if (reported_) return;
  // Set before the work, so the report is made once even if the dealer is missing; it is not tried
  // again.
  reported_ = true;
  if (Transform* marker = transform().find(kStolenCarMarker))
    runtime().destroy(marker->gameObject());
  if (auto* dealer = core::Link<core::CarStealingDealer>::get(runtime()))
    dealer->UpdateMissionProgress();
  else
    reportMissing(*this, "car-stealing dealer");
}

void StolenCar::OnDisableMe() {
  runtime().destroy(gameObject());
}

const Fields<StolenCar>& StolenCar::fields() {
  using C = StolenCar;
  static const auto table = Fields<C>()
                                .computed("reported", [](const C& c) { return c.reported(); })
                                .method("UpdateStolenCar", &C::UpdateStolenCar)
                                .method("OnDisableMe", &C::OnDisableMe);
  return table;
}

// --- configuration, templates and the open world's pools ------------------------------------

const Fields<PlayerVehiclesConfig>& PlayerVehiclesConfig::fields() {
  using C = PlayerVehiclesConfig;
  static const auto table =
      Fields<C>()
          .field("radius", &C::radius, {.unit = "m", .min = 1, .max = 10000, .config = true})
          .field("cars", &C::cars, {.min = 0, .max = 1000, .config = true})
          .field("stuntCars", &C::stuntCars, {.min = 0, .max = 100, .config = true});
  return table;
}

bool checkPlayerVehiclesConfig(const ConfigSection& top, std::string& error) {
  // The values are thrown away. Using the same reader as installPlayerVehicles keeps the early
  // check and the later load in agreement.
  PlayerVehiclesConfig scratch;
  return readConfig(top, scratch, error);
}

void registerPlayerVehicleTemplates(Runtime& rt, const VehicleTuning& car) {
  // The tuning is captured by copy, because the template is built later, when the caller's
  // reference may no longer be valid.
  rt.registerTemplate(kPlayerCarTemplate, [car](GameObject& root) {
    buildPlayerCar(root, car, core::kinds::car);
    // Counted out of the controller's spawned player cars when it is switched off.
    root.addComponent<core::MPooler>().poolName = core::MPooler::PoolName::PlayerCarPool;
  });
  rt.registerTemplate(kStolenCarTemplate, [car](GameObject& root) {
    buildPlayerCar(root, car, core::kinds::car);
    root.addComponent<StolenCar>();
    core::child(root, kStolenCarMarker).addComponent<MapKind>(core::kinds::marker);
  });
}

void installPlayerVehicles(core::GameplayBuild& b) {
  if (!b.openWorld) return;
  PlayerVehiclesConfig config;
  std::string error;
  // Checked before the scene was built, so a fault here is logged, not returned.
  if (!readConfig(b.config, config, error)) log::error("{}", error);
  MGameController& gc = *b.controller;
  Runtime& rt = b.runtime();
  // The pools' cars wait switched off under their pool (they are born so: nothing counts them).
  auto fill = [&](Transform* pool, const char* name, int count) {
    if (!pool) return;
    for (int i = 0; i < count; ++i) {
      GameObject* car = rt.instantiate(name, {0, 0, 0}, identityRotation(), pool);
      // A failed copy ends this fill, since the next turn would ask for the same template.
      // kStuntCarTemplate is not registered here, so it has to be registered before this runs.
      if (!car) return;
      car->setActive(false);
      // Numbered from 0: a count of 3 gives PlayerCar0 to PlayerCar2.
      car->setName(fmt::format("{}{}", name, i));
    }
  };
  fill(gc.playerCarPool.get(), kPlayerCarTemplate, config.cars);
  fill(gc.stuntcarpool.get(), kStuntCarTemplate, config.stuntCars);
  auto& spawner = b.scene.createObject("PlayerCarSpawner").addComponent<MPlayerCarSpawner>();
  // Set after the component is added but still in time, as the routines wait at least 1 s before
  // they read it.
  spawner.radius = config.radius;
}

}  // namespace citywide::traffic
