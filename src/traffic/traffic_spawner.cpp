/*
 * Keeps a fixed pool of cars circulating around the spawner: distant ones are parked, and parked
 * ones return on free lane points in a ring around it. Each frame update() copies positions and
 * settings, parks far cars and kicks the worker, whose pass scans lanes, tries one spawn and steps
 * the AIs; lateUpdate() joins it and applies the poses. Without a worker a routine scans and
 * update() spawns. Slot arrays share one index, and trafficCarsFarIndexes_ must agree with
 * totalFarCars_, which limits spawning. While a pass is open the game thread leaves the slots
 * alone.
 */
#include "traffic/traffic_spawner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::traffic {

using platform::EventTrigger;
using platform::GameObject;
using platform::Handle;
using platform::RoadNetwork;
using platform::TrafficCarAI;
using platform::TrafficVolume;
using platform::Transform;
using platform::Vec3;

namespace {

// Whole ticks add up without rounding drift: a fixed step of 0.02 s is exactly 200000 of them.
constexpr double kTicksPerSecond = 1e7;  // the worker's clock: ticks of 100 ns
constexpr int kWorkerScanBudget = 500;   // a pass examines this many points, plus one
constexpr int kGameThreadScanBudget = 251;
// Far: beyond √kFarFactor times the outer radius.
constexpr float kFarFactor = 1.2f;
// Reserved at pool fill: kFillRunFactor × (length + kFillRunSlack) metres; at a spawn,
// kSpawnRunFactor × length.
constexpr float kFillRunFactor = 1.5f, kFillRunSlack = 3;
constexpr float kSpawnRunFactor = 1.5f;

float sqr(float v) {
  return v * v;
}
// Distances here are mostly compared squared, which saves the root; a radius must be squared
// before it is held against this result.
float sqrDistance(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Every component of type T in the runtime's loaded scenes, in scene order.
template <class T>
std::vector<T*> allOfType(platform::Runtime& rt) {
  std::vector<T*> out;
  for (platform::Scene* s : rt.loadedScenes())
    for (GameObject* root : s->rootObjects())
      for (T* t : root->getComponentsInChildren<T>(true)) out.push_back(t);
  return out;
}

// The workers of a runtime, stopped when it shuts down (the end of the run) even when their
// spawners are still alive then.
class TrafficWorkers : public platform::FrameSystem {
 public:
  void add(SpawnerWorker* w) { workers_.push_back(w); }
  // Erasing a pointer that was never added does nothing, so onDestroy can call this for a spawner
  // that never started its worker. The list holds bare pointers, so a worker has to leave it
  // before its spawner is gone.
  void remove(SpawnerWorker* w) { std::erase(workers_, w); }
  void shutdown() override {
    for (SpawnerWorker* w : workers_) w->stop();
  }

 private:
  std::vector<SpawnerWorker*> workers_;
};

}  // namespace

// --- nested records -------------------------------------------------------------------------

void TransformsSpawningCheck::UpdatePosition() {
  // When the transform is gone the last position stays, and with it the zone where no car may
  // spawn.
  if (const Transform* t = transform.get()) Position = t->position();
}

// Squares the radius again only after it has changed, since CheckAgainstTransformList asks for it
// at each candidate point.
float TransformsSpawningCheck::InitialNotSpawningRadiusSQR() {
  if (initialNotSpawningRadius != lastinitialNotSpawningRadius_) {
    lastinitialNotSpawningRadius_ = initialNotSpawningRadius;
    sqrRadius_ = sqr(initialNotSpawningRadius);
  }
  return sqrRadius_;
}

// --- life -----------------------------------------------------------------------------------

MTSTrafficSpawner::~MTSTrafficSpawner() {
  // The pass reaches the members through its captured `this`, so the thread must have ended before
  // the first of them is destroyed.
  worker_.stop();
}

void MTSTrafficSpawner::awake() {
  // Built once and reused for each spawn; the arguments travel in placing_, because a hand-off
  // takes none.
  place_ = [this] { PlaceSpawnedCar(); };
  reserved_.reserve(64);
  myPosition_ = transform().position();
  recomputeRadii();
}

void MTSTrafficSpawner::start() {
  // The spawner's own draws come from a generator seeded once from the shared one, so what
  // the worker draws never depends on what the game thread draws meanwhile.
  rng_.seed(static_cast<uint64_t>(runtime().random().range(0, std::numeric_limits<int>::max())));
  // Must come before InitializeMe: AddCarsStart reads threadsCount_ to decide whether a car is
  // stepped by the worker and which generator it draws from.
  InitializeMultithreading();
  if (initializeOnStart) {
    InitializeMe();
  } else {
    trafficCars_.clear();
    trafficCarsPositions_.clear();
    trafficCarsFarIndexes_.clear();
  }
}

void MTSTrafficSpawner::onEnable() {
  startRoutine(DelayedOnEnable(), "DelayedOnEnable");
}

platform::Routine MTSTrafficSpawner::DelayedOnEnable() {
  // The pool may be built long after this component is enabled, as InitializeMe can be called
  // later when initializeOnStart is off.
  co_await platform::waitUntil([this] { return initialized_; });
  if (threadsCount_ == 0) {
    // Enabling the spawner again would otherwise leave two scans running side by side.
    stopRoutine(scanRoutine_);
    scanRoutine_ = startRoutine(CheckNearLanesSingleThread(), "CheckNearLanesSingleThread");
  }
}

void MTSTrafficSpawner::onDisable() {
  stopWorker();
}

void MTSTrafficSpawner::onDestroy() {
  stopWorker();
  runtime().system<TrafficWorkers>().remove(&worker_);
}

void MTSTrafficSpawner::InitializeMultithreading() {
  const platform::Runtime& rt = runtime();
  fixedTimeStep_ = std::llround(rt.fixedDeltaTime() * kTicksPerSecond);
  // A runtime with unbounded frames (infinite maximum step) catches up at most an hour a pass:
  // ticks stay far inside 64 bits however the frames run.
  maxTimeStep_ = std::llround(std::min(rt.maximumDeltaTime(), 3600.0) * kTicksPerSecond);
  // The run decides, never the machine: --threads 1 keeps everything on the game thread.
  threadsCount_ = disableMultiThreading || rt.threads() < 2 ? 0 : 1;
  // workerStarted_ stays set after a stop, so a second call here does not try to start the worker
  // again.
  if (threadsCount_ == 0 || workerStarted_) return;
  workerStarted_ = true;
  // The clock begins at the present game time; otherwise the first pass would take all the time
  // before it as one long step.
  startTime_ = lastTicks_ = std::llround(rt.time() * kTicksPerSecond);
  accumulator_ = 0;
  runtime().system<TrafficWorkers>().add(&worker_);
  worker_.start([this](int64_t ticks) { workerPass(ticks); });
}

void MTSTrafficSpawner::stopWorker() {
  if (!workerStarted_ || !worker_.running()) return;
  // stop() returns with the thread joined, so the loop below can write to the cars without racing
  // a pass.
  worker_.stop();
  // Nobody steps the cars for them any more: each AI drives itself again. Spawning and
  // scanning stay off for as long as the scene runs (threadsCount stays 1).
  for (TrafficCarAI* ai : trafficCars_)
    if (ai) ai->multithreading = false;
}

void MTSTrafficSpawner::recomputeRadii() {
  // The ring lies between the two radii: maxDistance 100 and offset 20 give 80 and 120, stored as
  // 6400 and 14400.
  maxDistanceSQRMax_ = sqr(maxDistance + offset);
  maxDistanceSQRMin_ = sqr(maxDistance - offset);
}

void MTSTrafficSpawner::setMaxDistance(float v) {
  maxDistance = v;
  // Checks use the stored squares, so a new distance counts only after this. A pass already open
  // keeps the ring in its view_; the worker gets the new one after the next RecordPositions.
  recomputeRadii();
}

void MTSTrafficSpawner::setOffset(float v) {
  offset = v;
  recomputeRadii();
}

MTSTrafficSpawner* MTSTrafficSpawner::mainInstance(platform::Runtime& rt) {
  return rt.instance<MTSTrafficSpawner>();
}

void MTSTrafficSpawner::DisableOlderTrafficSpawner() {
  if (auto* older = olderTrafficSpawner.get()) older->setEnabled(false);
}

bool MTSTrafficSpawner::CheckIfPositionIsInSpawnArea(const Vec3& position) const {
  // This is all the space within the outer radius, including the part inside the ring where no car
  // is spawned.
  return sqrDistance(position, myPosition_) < maxDistanceSQRMax_;
}

// --- the pool ---------------------------------------------------------------------------

void MTSTrafficSpawner::InitializeMe() {
  // The pool is built once. A call on a disabled spawner is dropped, not remembered, so it has to
  // be made again after enabling.
  if (!isActiveAndEnabled() || initialized_) return;
  platform::Runtime& rt = runtime();
  myPosition_ = transform().position();
  eventTriggers_.clear();
  for (EventTrigger* e : allOfType<EventTrigger>(rt)) {
    e->initialize();
    eventTriggers_.emplace_back(e);
  }
  weHaveEventTriggers_ = !eventTriggers_.empty();
  otherSpawners_.clear();
  for (MTSTrafficSpawner* s : allOfType<MTSTrafficSpawner>(rt))
    if (s != this) otherSpawners_.push_back({Handle<MTSTrafficSpawner>(s), false});
  otherSpawnersPresent_ = !otherSpawners_.empty();
  snapshotOthers();
  rt.setInstance<MTSTrafficSpawner>(*this);
  if (!manager) {
    if (auto* found = rt.findObjectOfType<RoadNetwork>()) manager = Handle<RoadNetwork>(found);
  }
  network_ = manager.get();
  // Without a road network the pool is built and parked; nothing is ever placed.
  if (!network_) platform::reportMissing(*this, "manager");
  GameObject& container = gameObject().scene().createObject("TrafficCarsContainer");
  trafficCarsParent_ = Handle<Transform>(&container.transform());
  std::fill(pointsIndex_.begin() + currentPointIndex_, pointsIndex_.end(), PointsIndex{});
  currentPointIndex_ = 0;
  for (auto& check : transformSpawningCheck) check.UpdatePosition();
  AddCarsStart();
  takeView();
  // Set last, since update(), workerPass() and DelayedOnEnable() all wait for it and then expect a
  // complete pool and a filled view_.
  initialized_ = true;
  platform::log::info("traffic: pool of {} ({} on the road, {} parked), {} at most on the road, {}",
                      poolSize(), poolSize() - totalFarCars_, totalFarCars_, amount,
                      threadsCount_ ? "worker thread" : "game thread only");
}

// False means that an entry was used up or has frequency 0, and the caller must ask again.
// Frequencies 2, 0, 1 give the indexes 0, 0, 2; after that the cursor stands past the end and the
// call returns true with index 0.
bool MTSTrafficSpawner::GetCarByFrequency(int& cursor, int& index) {
  index = 0;
  if (cursor >= static_cast<int>(cars.size())) return true;
  if (cars[cursor].frequency == 0 || currentAmountOfCar_ >= cars[cursor].frequency) {
    ++cursor;
    currentAmountOfCar_ = 0;
    return false;
  }
  index = cursor;
  ++currentAmountOfCar_;
  return true;
}

platform::Bounds MTSTrafficSpawner::CarSize(GameObject& car) {
  // The colliders' world boxes are those of the physics world, which takes a moved object's
  // pose only at its next step; so the box is measured where the car stands, relative to its
  // position, and the car is not moved. A car just created stands unturned, as it is measured
  // here; the box always contains the car's origin.
  const Vec3 at = car.transform().position();
  Vec3 lo{0, 0, 0}, hi{0, 0, 0};
  for (platform::Collider* c : car.getComponentsInChildren<platform::Collider>(true)) {
    // Trigger volumes are not part of the solid car and would make it look longer than it is.
    if (c->isTrigger() || !c->inWorld()) continue;
    const platform::Bounds b = c->bounds();
    lo = glm::min(lo, b.min() - at);
    hi = glm::max(hi, b.max() - at);
  }
  // Centre and half extents: with z from -1 to 3 the centre is 1, the half extent 2 and the length
  // 4. Without solid colliders the size is 0, and AddCarsStart then takes the AI's own length.
  return platform::Bounds{(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

bool MTSTrafficSpawner::validPoint(int lane, int point) const {
  // pointPosition() indexes without a check of its own, so a lane or point that may be out of
  // range has to pass here first. Without a network nothing passes.
  return network_ && lane >= 0 && lane < static_cast<int>(network_->lanes.size()) && point >= 0 &&
         point < static_cast<int>(network_->lanes[lane].points.size());
}

const Vec3& MTSTrafficSpawner::pointPosition(int lane, int point) const {
  return network_->lanes[lane].points[point].position;
}

void MTSTrafficSpawner::AddCarsStart() {
  platform::Runtime& rt = runtime();
  trafficCars_.clear();
  trafficCarHandles_.clear();
  trafficCarsTransform_.clear();
  trafficCarsPositions_.clear();
  trafficCarsFarIndexes_.clear();
  totalFarCars_ = 0;
  trafficarLastAdded_ = 0;
  // With no entries the pool stays empty, and update() then never kicks the worker.
  if (cars.empty()) return;
  totalAmountOfCars = std::max(totalAmountOfCars, amount);
  recomputeRadii();
  trafficVolumes_.clear();
  volumes_.clear();
  for (TrafficVolume* v : allOfType<TrafficVolume>(rt)) {
    trafficVolumes_.emplace_back(v);
    volumes_.push_back(v);
  }
  const int triggers = static_cast<int>(eventTriggers_.size());
  const int entries = static_cast<int>(cars.size());
  int n = 0;
  if (carsAreTemplates) {
    int sum = 0;
    for (const auto& e : cars) sum += std::max(0, e.frequency);
    // Room for each entry's frequency plus one slot per entry, or the wished total if that is
    // more: a total of 10 with frequencies 8 and 4 gives max(10, 2 + 12) = 14 slots.
    n = std::max(totalAmountOfCars, entries + sum);
  } else {
    // These vehicles already exist, so each may fill only one slot; a frequency of 1 makes the
    // cursor visit each entry once.
    for (auto& e : cars) e.frequency = 1;
    n = entries;
  }
  // The arrays get their final size here, and the slot number is the common key to all of them. A
  // new per-slot array must be sized here too.
  trafficCars_.assign(n, nullptr);
  trafficCarHandles_.assign(n, {});
  trafficCarsTransform_.assign(n, {});
  trafficCarsPositions_.assign(n, Vec3{0, 0, 0});
  trafficCarsFarIndexes_.assign(n, 0);
  stepped_.assign(n, 0);

  platform::Random& shared = rt.random();
  const int lanes = network_ ? static_cast<int>(network_->lanes.size()) : 0;
  int cursor = 0;
  currentAmountOfCar_ = 0;
  bool randomChoice = false;
  int t = 0;
  for (int c = 0; c < n; ++c) {
    int index = 0;
    if (!randomChoice) {
      while (!GetCarByFrequency(cursor, index)) {
      }
      // The slot that finds the list used up still takes entry 0; random choice begins with the
      // slot after it.
      if (cursor >= entries) randomChoice = true;
    } else {
      index = shared.range(0, entries);
    }
    // Brings back an index equal to `entries`, the upper bound handed to the random draw, which
    // would lie one past the end.
    index = std::clamp(index, 0, entries - 1);

    // The cars stay root objects rather than children of the container: a child's world pose
    // is composed from its parent's on every read and write, and with a few hundred cars moved
    // and read every frame that composing was more than the rest of the game thread's traffic
    // work together (docs/decisions.md).
    GameObject* car = nullptr;
    if (carsAreTemplates) {
      car = rt.instantiate(cars[index].cars, unusedCarsPosition, platform::identityRotation());
    } else if (GameObject* v = cars[index].vehicle.get()) {
      v->setActive(true);
      car = v;
    }
    TrafficCarAI* ai = car ? car->getComponent<TrafficCarAI>() : nullptr;
    if (!ai) {
      // A template without a traffic AI (or a vehicle gone): the slot stays parked for good.
      platform::reportMissing(*this, fmt::format("cars[{}] traffic AI", index));
      // Counted as parked so that the totals agree. trafficCars_ keeps its null here, and that is
      // why the slot is never picked for a spawn.
      trafficCarsFarIndexes_[c] = 1;
      ++totalFarCars_;
      ++trafficarLastAdded_;
      ++t;
      continue;
    }
    float length = CarSize(*car).size().z;
    if (length < 0.01f) length = ai->length;  // no solid collider measured: the AI's own

    int lane = -1, point = -1;
    if (lanes > 0) {
      const auto draw = [&] {
        lane = shared.range(0, lanes - 1);
        point = shared.range(0, static_cast<int>(network_->lanes[lane].points.size()) - 1);
      };
      draw();
      // A point too near the lane's end for the car is drawn once more: with 40 points and a
      // length of 5, that is point 32 and above. The second draw stands as it is, and reserve()
      // has the last word.
      if (static_cast<float>(network_->lanes[lane].points.size()) - (length + 3) <=
          static_cast<float>(point))
        draw();
    }
    if (weHaveEventTriggers_ && t < triggers) {
      // Moves on to the next trigger that wants a car at its start; its lane and point replace the
      // ones drawn above.
      while (t < triggers && !(eventTriggers_[t] && eventTriggers_[t]->spawnCarOnStartingPoint))
        ++t;
      if (t < triggers) {
        lane = eventTriggers_[t]->startingLane;
        point = eventTriggers_[t]->startingPoint;
      } else {
        t = triggers;
      }
    }

    ai->setLanes(network_);
    ai->multithreading = threadsCount_ > 0;
    ai->setPointOffset(globalPointOffset);
    ai->respawnUpSideDownTime = respawnUpSideDownTime;
    // The worker steps these cars, so they draw from the spawner's own generator and leave the
    // shared one to the game thread.
    if (threadsCount_ > 0) ai->setRandom(rng_);

    std::vector<int> reserved;
    bool placed = false;
    // A trigger's starting point may name no point of the network: the car is parked.
    if (validPoint(lane, point)) {
      const Vec3 p = pointPosition(lane, point) + globalPointOffset;
      // At most amount - 1 cars are placed here; AddCar can later fill up to amount. reserve() has
      // to stay last: it takes road points, and a test failing after it would leave them taken by
      // a parked car.
      placed = c < amount - 1 &&
               std::sqrt(sqrDistance(myPosition_, p)) >= initialNotSpawningRadius &&
               CheckAgainstTransformList(p) && CheckTrafficVolume(p) &&
               network_->lanes[lane].accepts(ai->vehicleType) &&
               network_->reserve(ai->id(), lane, point, kFillRunFactor * (length + kFillRunSlack),
                                 reserved);
    }
    if (placed) {
      // CheckTrafficVolume left the volume of this very point in currentVolume_; another call in
      // between would overwrite it.
      if (currentVolume_ != -1) volumes_[currentVolume_]->add(ai);
      const int count = static_cast<int>(reserved.size());
      ai->setReservedPoints(lane, reserved);
      // The car stands in the middle of its reserved run: from point 10 with 5 points reserved it
      // is put on point 12.
      SetCarPositionAndRotation(lane, point + (count - 1) / 2, car->transform());
      AddTrafficAI(ai, c);
      trafficCarsPositions_[c] = car->transform().position();
      ai->initializeWaypoint(lane, point + count - 1, point + count - 2, point,
                             respawnIfUpSideDown);
      trafficCarsFarIndexes_[c] = 0;
      AssignCarToEvenTrigger(ai, t);
      ai->enableAI();
    } else {
      AddTrafficAI(ai, c);
      trafficCarsPositions_[c] = car->transform().position();
      ai->disableAI(true, true);
      car->transform().setPosition(unusedCarsPosition);
      trafficCarsFarIndexes_[c] = 1;
      ++totalFarCars_;
    }
    ++t;
  }
}

// Binds a car to its slot in both directions: the arrays lead from slot to car, and CarIndex on
// the car leads back. A car that comes back through ReturnCar keeps its CarIndex component and
// only gets the number renewed.
void MTSTrafficSpawner::AddTrafficAI(TrafficCarAI* ai, int slot) {
  trafficCars_[slot] = ai;
  trafficCarHandles_[slot] = Handle<TrafficCarAI>(ai);
  auto* index = ai->gameObject().getComponent<CarIndex>();
  if (!index) index = &ai->gameObject().addComponent<CarIndex>();
  index->myIndex = slot;
  trafficCarsTransform_[slot] = Handle<Transform>(&ai->transform());
  trafficarLastAdded_ = slot + 1;
}

void MTSTrafficSpawner::AssignCarToEvenTrigger(TrafficCarAI* ai, int t) {
  // AddCarsStart can pass an index past the last trigger; the car then belongs to none.
  if (weHaveEventTriggers_ && t >= 0 && t < static_cast<int>(eventTriggers_.size()))
    if (EventTrigger* e = eventTriggers_[t].get()) e->setCar(ai);
}

void MTSTrafficSpawner::SetCarPositionAndRotation(int lane, int q, Transform& t) const {
  // With a point outside the network the car stays where it is.
  if (!validPoint(lane, q)) return;
  const Vec3 at = pointPosition(lane, q) + globalPointOffset;
  const Vec3 position = at + platform::kUp * respawnAltitude;
  Vec3 ahead = at;
  if (validPoint(lane, q + 1)) {
    ahead = pointPosition(lane, q + 1) + globalPointOffset;
  } else if (validPoint(lane, q - 1)) {
    // The lane's last point: look along the lane's last piece.
    ahead = at + (at - (pointPosition(lane, q - 1) + globalPointOffset));
  }
  const Vec3 forward = ahead - at;
  // Two points at the same place, or a lane with a single point, give no direction to look in, so
  // the car keeps its present rotation.
  const platform::Quat rotation =
      glm::length(forward) > 1e-4f ? platform::lookRotation(forward, platform::kUp) : t.rotation();
  t.setPositionAndRotation(position, rotation);
}

// --- each frame -----------------------------------------------------------------------------

void MTSTrafficSpawner::refreshSlots() {
  // Takes the bare pointers anew from the handles, so that the coming pass does not follow one to
  // a destroyed car. The worker reads these pointers, so no pass may be open.
  for (size_t s = 0; s < trafficCarHandles_.size(); ++s) {
    TrafficCarAI* ai = trafficCarHandles_[s].get();
    // A car already marked for destruction is treated as gone, because it could disappear while
    // the pass still uses it.
    if (ai && ai->gameObject().destroying()) ai = nullptr;
    trafficCars_[s] = ai;
  }
}

// The worker tests points against these copies, so it never reads another spawner while the game
// thread changes it. Spawners that are gone drop out of the list.
void MTSTrafficSpawner::snapshotOthers() {
  otherAreas_.clear();
  for (const auto& o : otherSpawners_)
    if (const MTSTrafficSpawner* s = o.spawnerReference.get())
      otherAreas_.push_back({s->myPosition_, s->maxDistanceSQRMax_});
}

// Gathers what the next pass needs from the scene, so that the pass can judge distances without
// reading a transform. It must run before kick(), while the worker is idle.
void MTSTrafficSpawner::RecordPositions() {
  refreshSlots();
  for (size_t s = 0; s < trafficCars_.size(); ++s)
    if (const Transform* t = trafficCarsTransform_[s].get())
      trafficCarsPositions_[s] = t->position();
  for (auto& check : transformSpawningCheck) check.UpdatePosition();
  myPosition_ = transform().position();
  snapshotOthers();
  takeView();
}

// Settings copied here stay the same through a whole pass, even when the game changes the
// originals meanwhile.
void MTSTrafficSpawner::takeView() {
  view_ = {amount,
           refreshTime,
           maxDistanceSQRMin_,
           maxDistanceSQRMax_,
           globalPointOffset,
           respawnIfUpSideDown};
}

void MTSTrafficSpawner::update() {
  if (!initialized_) return;
  RecordPositions();
  const double now = runtime().time();
  // nextActionTime_ holds the time of the last action, so this asks whether more than refreshTime
  // has gone by since then.
  if (now - nextActionTime_ > refreshTime) {
    nextActionTime_ = now;
    // Parking is done on the game thread in both modes and before the kick, so the worker finds
    // flags and count settled when it decides on a spawn.
    CheckFarCarsSingleThread();
    if (threadsCount_ == 0) AddCar();
  }
  // The pool is built once: an empty one gives the worker nothing to place or drive, so its
  // round trip is skipped.
  if (threadsCount_ > 0 && worker_.running() && !trafficCars_.empty()) {
    worker_.kick(std::llround(now * kTicksPerSecond));
  }
}

void MTSTrafficSpawner::lateUpdate() {
  joinWorker();
}

void MTSTrafficSpawner::joinWorker() {
  if (!worker_.passOpen()) return;
  worker_.join();
  for (size_t s = 0; s < trafficCars_.size(); ++s) {
    // The worker only marks the cars that it stepped; their poses reach the scene here, once a
    // frame however many steps the pass ran. The mark is cleared even when the car is gone or
    // switched off by now.
    if (!stepped_[s]) continue;
    stepped_[s] = 0;
    if (TrafficCarAI* ai = trafficCars_[s]; ai && ai->enabledAI) ai->applyPose();
  }
}

void MTSTrafficSpawner::workerPass(int64_t ticks) {
  // The pass's own cost, for benchmarks; it never reaches a log or a replay.
  const auto began = std::chrono::steady_clock::now();
  // Adds the time in its destructor, so the early return below is measured as well.
  struct Clocked {
    std::chrono::steady_clock::time_point began;
    double& total;
    ~Clocked() {
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
  } clocked{began, workerSeconds_};
  // A long gap is cut to the maximum step: with 0.1 s allowed, a jump of 0.5 s adds 1000000 ticks
  // and not 5000000, so the cars do not have to catch up on all of it.
  accumulator_ += std::min(ticks - lastTicks_, maxTimeStep_);
  lastTicks_ = ticks;
  if (!initialized_) return;
  CheckNearLanes();
  if (static_cast<double>(ticks) / kTicksPerSecond - nextActionTimeDouble_ > view_.refreshTime) {
    nextActionTimeDouble_ = static_cast<double>(ticks) / kTicksPerSecond;
    AddCar();
  }
  // What is left over carries into the next pass: with steps of 200000 ticks and frames of 300000,
  // the first pass runs one step and keeps 100000, the next runs two. The test for a positive step
  // prevents an endless loop when the step is 0.
  while (accumulator_ >= fixedTimeStep_ && fixedTimeStep_ > 0) {
    // Lets stop() return after the current step instead of waiting for the whole backlog.
    if (worker_.closing()) break;
    ThreadFixedUpdate();
    accumulator_ -= fixedTimeStep_;
  }
}

void MTSTrafficSpawner::ThreadFixedUpdate() {
  const float dt = static_cast<float>(fixedTimeStep_) / static_cast<float>(kTicksPerSecond);
  for (size_t s = 0; s < trafficCars_.size(); ++s) {
    TrafficCarAI* ai = trafficCars_[s];
    if (!ai || !ai->initialized || !ai->enabledAI) continue;
    ai->fixedStepUpdate(dt);
    stepped_[s] = 1;
  }
}

// --- cars the player takes ------------------------------------------------------------------

bool MTSTrafficSpawner::TakeCar(int slot, TrafficCarAI& ai) {
  // The worker reads the slots and drives the cars while a pass is open; the pass ends (and
  // its poses land) first, whatever the slot holds, so the caller may then touch the car.
  joinWorker();
  // The slot must hold this very car; a stale or foreign index changes nothing.
  if (slot < 0 || slot >= poolSize() || trafficCarHandles_[slot].get() != &ai) return false;
  trafficCars_[slot] = nullptr;
  trafficCarHandles_[slot].reset();
  trafficCarsTransform_[slot].reset();
  stepped_[slot] = 0;
  // An emptied slot counts as parked, so AddCar may bring another car onto the road in its place.
  // A slot that was parked before must not be counted twice.
  if (!trafficCarsFarIndexes_[slot]) {
    trafficCarsFarIndexes_[slot] = 1;
    ++totalFarCars_;
  }
  ai.spawning = false;
  return true;
}

bool MTSTrafficSpawner::ReturnCar(int slot, TrafficCarAI& ai) {
  joinWorker();
  // A slot that has been given another car in the meantime is refused, and the returned car is
  // left untouched.
  if (slot < 0 || slot >= poolSize() || trafficCarHandles_[slot].get()) return false;
  ai.disableAI(true, true);
  ai.transform().setPosition(unusedCarsPosition);
  ai.gameObject().setActive(false);
  AddTrafficAI(&ai, slot);
  trafficCarsPositions_[slot] = unusedCarsPosition;
  // Emptied slots count as parked already; one that was not is parked now.
  if (!trafficCarsFarIndexes_[slot]) {
    trafficCarsFarIndexes_[slot] = 1;
    ++totalFarCars_;
  }
  return true;
}

// --- parking --------------------------------------------------------------------------------

void MTSTrafficSpawner::parkSlot(int s) {
  trafficCarsFarIndexes_[s] = 1;
  ++totalFarCars_;
  ++parked_;
  if (TrafficCarAI* ai = trafficCars_[s]) {
    ai->disableAI(true, true);
    if (Transform* t = trafficCarsTransform_[s].get()) t->setPosition(unusedCarsPosition);
  }
}

void MTSTrafficSpawner::CheckFarCarsSingleThread() {
  const int n = poolSize();
  // The factor applies to the square, so cars go at about 1.095 times the outer radius: with 100
  // m, beyond roughly 109.5 m. The margin keeps a car spawned at the ring's edge from being parked
  // again at once.
  const float farSqr = kFarFactor * maxDistanceSQRMax_;
  const float closerSqr = sqr(closerRange);
  for (int s = currentFarCar_; s < n; ++s) {
    TrafficCarAI* ai = trafficCars_[s];
    if (!ai) {
      // A car destroyed by something else no longer drives: its slot counts as parked (and is
      // never spawned from), so the count of cars on the road stays true.
      if (!trafficCarsFarIndexes_[s]) {
        trafficCarsFarIndexes_[s] = 1;
        ++totalFarCars_;
      }
      ++time_;
      continue;
    }
    ai->setPointOffset(globalPointOffset);
    // Spreads a round over several calls. With carsCheckedPerFrame at 10, slots 0 to 10 are
    // handled, and slot 11 is where this call stops and the next one begins.
    if (time_ > carsCheckedPerFrame) {
      time_ = 0;
      currentFarCar_ = s;
      return;
    }
    const float d2 = sqrDistance(trafficCarsPositions_[s], myPosition_);
    // A car held by an event is near at any distance, while one whose object was switched off is
    // not near even beside the player, so its slot returns to the parked ones.
    const bool near =
        ai->reservedForEventTrigger || (d2 <= farSqr && ai->gameObject().activeInHierarchy());
    if (near) {
      // A parked car is near only when an event holds it: it is on the road again.
      if (trafficCarsFarIndexes_[s] && ai->enabledAI) {
        trafficCarsFarIndexes_[s] = 0;
        --totalFarCars_;
      }
    } else if (!trafficCarsFarIndexes_[s] &&
               !CheckIfPositionIsInsideAnotherSpawner(trafficCarsPositions_[s])) {
      // Reached only with the flag still clear, as parkSlot requires. A distant car inside another
      // spawner's area stays on the road until it leaves that area.
      parkSlot(s);
    }
    if (d2 > closerSqr) {
      // Either callback runs at each check, not only when the car crosses closerRange, so what is
      // hooked in here must bear being repeated.
      if (ai->farRangeCallback) ai->farRangeCallback();
    } else if (ai->closerRangeCallback) {
      ai->closerRangeCallback();
    }
    ++time_;
  }
  currentFarCar_ = 0;
  time_ = 0;
}

// --- spawning -------------------------------------------------------------------------------

void MTSTrafficSpawner::AddCar() {
  int point = 0, lane = 0;
  if (!TryGetValidLaneAndPointIndexes(point, lane)) return;
  int slot = -1;
  if (!TryGetCarIndexAvailableToSpawn(lane, slot)) return;
  TrafficCarAI* a = trafficCars_[slot];
  // A parked car may not be ready, or may still be busy with an earlier spawn; it is left for a
  // later call.
  if (!a || !a->initialized || a->spawning || a->enabledAI) return;
  const float length = a->length;
  // The spawner's own list keeps its room, so a refused reservation allocates nothing; the AI
  // takes its run as a list of its own.
  if (!network_->reserve(a->id(), lane, point, kSpawnRunFactor * length, reserved_)) return;
  a->spawning = true;
  if (currentVolume_ != -1) volumes_[currentVolume_]->add(a);
  const int count = static_cast<int>(reserved_.size());
  a->setReservedPoints(lane, std::vector<int>(reserved_));
  a->initializeWaypoint(lane, point + count - 1, point, point, view_.respawn);
  // One record is enough, because the hand-off below returns only after the placement has run or
  // been refused.
  placing_ = {a, slot, lane, point + (count - 1) / 2};
  // Moving and enabling a car touches the scene, so the worker waits here until join() has run
  // place_; without a worker it runs at once. A parked flag still set afterwards means that
  // PlaceSpawnedCar found no transform.
  if (!worker_.handOff(place_) || trafficCarsFarIndexes_[slot]) {
    // The game stopped before the car could be placed: give its road space back and keep it
    // parked, so the slot is not lost between the road and the car park.
    network_->releaseAll(a->id());
    if (platform::TrafficVolume* v = a->volume()) v->remove(a);
    a->spawning = false;
    return;
  }
  // PlaceSpawnedCar cleared the flag; the count follows only after that success, so a failed spawn
  // has no count to undo.
  --totalFarCars_;
  ++spawned_;
}

void MTSTrafficSpawner::PlaceSpawnedCar() {
  const Placing& p = placing_;
  Transform* t = trafficCarsTransform_[p.slot].get();
  // Leaves the parked flag set, which AddCar reads as a failure and answers by releasing the
  // reserved road.
  if (!t) return;
  SetCarPositionAndRotation(p.lane, p.q, *t);
  trafficCarsPositions_[p.slot] = t->position();
  p.ai->enableAI();
  p.ai->spawning = false;
  trafficCarsFarIndexes_[p.slot] = 0;
}

void MTSTrafficSpawner::GetNewRandomIndexes(int& lane, int& point) {
  // The scan writes this buffer under the same lock; the entry is copied out before the lock is
  // released.
  std::lock_guard lock(lock2_);
  const PointsIndex& e = pointsIndex_[rng_.range(0, static_cast<int>(pointsIndex_.size()) - 1)];
  lane = e.lane;
  point = e.point;
}

// Tests the stored point afresh, since it may have been noted many frames ago: the spawner can
// have moved and another car can have reserved it. On success currentVolume_ holds the volume of
// this point for AddCar.
bool MTSTrafficSpawner::TryGetValidLaneAndPointIndexes(int& point, int& lane) {
  GetNewRandomIndexes(lane, point);
  if (!validPoint(lane, point)) return false;  // no network, or lane 0 has no point
  const platform::LanePoint& lp = network_->lanes[lane].points[point];
  const Vec3 p = lp.position + view_.offset;
  if (!CheckAgainstTransformList(p) || !CheckTrafficVolume(p) ||
      CheckIfPositionIsInsideAnotherSpawner(p))
    return false;
  const float d2 = sqrDistance(myPosition_, p);
  return d2 >= view_.sqrMin && d2 <= view_.sqrMax && !lp.isReserved();
}

int MTSTrafficSpawner::GetNextCarFarIndex() {
  const int n = poolSize();
  if (n == 0) return -1;
  // The random start spreads spawns over the pool. With 5 slots and a start of 3 the order is 3,
  // 4, 0, 1, 2; the modulo also brings a draw of 5 back to slot 0.
  const int start = rng_.range(0, n);
  for (int i = 0; i < n; ++i) {
    const int s = (start + i) % n;
    if (trafficCarsFarIndexes_[s] && trafficCars_[s]) return s;
  }
  return -1;
}

// Searches to the end of the pool without wrapping round, so the walk in
// TryGetCarIndexAvailableToSpawn is sure to end.
int MTSTrafficSpawner::GetNextCarFarIndexAfter(int s) const {
  for (int i = s + 1; i < poolSize(); ++i)
    if (trafficCarsFarIndexes_[i] && trafficCars_[i]) return i;
  return -1;
}

bool MTSTrafficSpawner::TryGetCarIndexAvailableToSpawn(int lane, int& slot) {
  // Picked before the refusals below, so a call uses up a random number even when it spawns
  // nothing. Moving it would shift the later draws of the run and so change its outcome.
  int s = GetNextCarFarIndex();
  if (view_.amount == 0) return false;
  // Slots that are not parked are on the road: with a pool of 50, 20 parked and an amount of 30,
  // the road is full and nothing spawns.
  if (!(totalFarCars_ > 0 && poolSize() - totalFarCars_ < view_.amount)) return false;
  while (s != -1) {
    if (network_->lanes[lane].accepts(trafficCars_[s]->vehicleType)) {
      slot = s;
      return true;
    }
    s = GetNextCarFarIndexAfter(s);
  }
  return false;
}

bool MTSTrafficSpawner::CheckAgainstTransformList(const Vec3& p) {
  for (auto& check : transformSpawningCheck)
    if (sqrDistance(p, check.Position) < check.InitialNotSpawningRadiusSQR()) return false;
  return true;
}

// The first volume that contains the point decides alone, even where volumes overlap.
// currentVolume_ is -1 for a point outside them all, and callers must use it before the next call
// replaces it.
bool MTSTrafficSpawner::CheckTrafficVolume(const Vec3& p) {
  currentVolume_ = -1;
  for (size_t i = 0; i < volumes_.size(); ++i) {
    if (!volumes_[i]->contains(p)) continue;
    if (!volumes_[i]->allowsSpawning()) return false;
    currentVolume_ = static_cast<int>(i);
    return true;
  }
  return true;
}

bool MTSTrafficSpawner::CheckIfPositionIsInsideAnotherSpawner(const Vec3& p) const {
  for (const OtherArea& o : otherAreas_)
    if (sqrDistance(p, o.position) < o.sqrMax) return true;
  return false;
}

// --- scanning -------------------------------------------------------------------------------

void MTSTrafficSpawner::CheckNearLanes() {
  if (!network_ || network_->lanes.empty()) return;
  const auto& lanes = network_->lanes;
  const int laneCount = static_cast<int>(lanes.size());
  // Starts over when the saved lane no longer exists, for example after the network got shorter.
  if (laneIndex1_ >= laneCount) laneIndex1_ = pointIndex1_ = 0;
  for (;;) {
    const auto& points = lanes[laneIndex1_].points;
    const int count = static_cast<int>(points.size());
    if (pointIndex1_ < count) {
      const platform::LanePoint& lp = points[pointIndex1_];
      const float d2 = sqrDistance(lp.position + view_.offset, myPosition_);
      // The point and the three after it must be free, which leaves a new car some road ahead. In
      // a lane of 10 points the last candidate is therefore point 6.
      if (view_.sqrMin < d2 && d2 < view_.sqrMax && !lp.isReserved() && pointIndex1_ + 3 < count &&
          !points[pointIndex1_ + 1].isReserved() && !points[pointIndex1_ + 2].isReserved() &&
          !points[pointIndex1_ + 3].isReserved()) {
        std::lock_guard lock(lock2_);
        pointsIndex_[currentPointIndex_] = {laneIndex1_, pointIndex1_};
        // Wraps round, so new finds overwrite the oldest ones and the buffer follows the spawner
        // as it moves.
        currentPointIndex_ = (currentPointIndex_ + 1) % static_cast<int>(pointsIndex_.size());
      }
      // Ends the pass without moving on, so the next one begins with this same point.
      if (++checkNearLanesTimer_ > kWorkerScanBudget) {
        checkNearLanesTimer_ = 0;
        return;
      }
      ++pointIndex1_;
    }
    if (pointIndex1_ >= count) {
      pointIndex1_ = 0;
      if (++laneIndex1_ >= laneCount) {
        laneIndex1_ = 0;
        // The end of the last lane also ends the pass, so a small network is not scanned several
        // times in one pass.
        return;
      }
    }
  }
}

// The scan for runs without a worker. It wraps round until the budget is spent, so a network of
// 100 points is gone through more than twice per call. It reads the live settings instead of
// view_, as no other thread is at work.
void MTSTrafficSpawner::CheckNearLanesStep(int budget) {
  if (!network_ || network_->lanes.empty()) return;
  const auto& lanes = network_->lanes;
  const int laneCount = static_cast<int>(lanes.size());
  int examined = 0;
  // Lanes without points cost one step each, so a network of empty lanes cannot loop here.
  while (examined < budget) {
    if (laneIndexSingle_ >= laneCount) laneIndexSingle_ = 0;
    const auto& points = lanes[laneIndexSingle_].points;
    if (pointIndexSingle_ >= static_cast<int>(points.size())) {
      pointIndexSingle_ = 0;
      ++laneIndexSingle_;
      if (points.empty()) ++examined;
      continue;
    }
    const platform::LanePoint& lp = points[pointIndexSingle_];
    const float d2 = sqrDistance(lp.position + globalPointOffset, myPosition_);
    if (maxDistanceSQRMin_ < d2 && d2 < maxDistanceSQRMax_ && !lp.isReserved()) {
      std::lock_guard lock(lock2_);
      pointsIndex_[currentPointIndex_] = {laneIndexSingle_, pointIndexSingle_};
      currentPointIndex_ = (currentPointIndex_ + 1) % static_cast<int>(pointsIndex_.size());
    }
    ++pointIndexSingle_;
    ++examined;
  }
}

platform::Routine MTSTrafficSpawner::CheckNearLanesSingleThread() {
  for (;;) {
    CheckNearLanesStep(kGameThreadScanBudget);
    // Yields after each step, so the endless loop costs one budget per frame until the routine is
    // stopped.
    co_await platform::nextFrame();
  }
}

// --- checks ---------------------------------------------------------------------------------

std::string MTSTrafficSpawner::checkInvariant() const {
  int far = 0;
  for (int s = 0; s < poolSize(); ++s) {
    const TrafficCarAI* ai = trafficCarHandles_[s].get();
    if (trafficCarsFarIndexes_[s]) {
      ++far;
      if (ai && (ai->enabledAI || ai->spawning))
        return fmt::format("slot {} is parked but its AI drives", s);
      if (ai && ai->gameObject().activeSelf())
        return fmt::format("slot {} is parked but its car is active", s);
    } else {
      if (!ai) return fmt::format("slot {} is on the road without a car", s);
      if (!ai->enabledAI && !ai->spawning)
        return fmt::format("slot {} is on the road but its AI is off", s);
    }
  }
  // Counted afresh from the flags, since parkSlot, AddCar and others adjust totalFarCars_ step by
  // step and one missed change would shift the spawn limit for good.
  if (far != totalFarCars_)
    return fmt::format("{} slots are parked but totalFarCars is {}", far, totalFarCars_);
  return {};
}

// --- fields ---------------------------------------------------------------------------------

const platform::Fields<TSSpawnVehicles>& TSSpawnVehicles::fields() {
  static const auto table = platform::Fields<TSSpawnVehicles>()
                                .field("cars", &TSSpawnVehicles::cars, {.config = true})
                                .field("frequency", &TSSpawnVehicles::frequency,
                                       {.min = 0, .max = 10000, .config = true});
  return table;
}

const platform::Fields<CarIndex>& CarIndex::fields() {
  static const auto table = platform::Fields<CarIndex>().field("myIndex", &CarIndex::myIndex);
  return table;
}

const platform::Fields<MTSTrafficSpawner>& MTSTrafficSpawner::fields() {
  using S = MTSTrafficSpawner;
  static const auto table =
      platform::Fields<S>()
          .field("totalAmountOfCars", &S::totalAmountOfCars,
                 {.min = 0, .max = 5000, .config = true})
          .field("amount", &S::amount, {.min = 0, .max = 5000, .config = true})
          .field("maxDistance", &S::maxDistance,
                 {.unit = "m", .min = 0, .max = 5000, .config = true})
          .field("offset", &S::offset, {.unit = "m", .min = 0, .max = 5000, .config = true})
          .field("closerRange", &S::closerRange,
                 {.unit = "m", .min = 0, .max = 5000, .config = true})
          .field("refreshTime", &S::refreshTime, {.unit = "s", .min = 0, .max = 60, .config = true})
          .field("respawnIfUpSideDown", &S::respawnIfUpSideDown, {.config = true})
          .field("respawnUpSideDownTime", &S::respawnUpSideDownTime,
                 {.unit = "s", .min = 0, .max = 600, .config = true})
          .field("respawnAltitude", &S::respawnAltitude,
                 {.unit = "m", .min = -10, .max = 100, .config = true})
          .field("disableMultiThreading", &S::disableMultiThreading, {.config = true})
          .field("carsCheckedPerFrame", &S::carsCheckedPerFrame,
                 {.min = 0, .max = 100000, .config = true})
          .field("initialNotSpawningRadius", &S::initialNotSpawningRadius,
                 {.unit = "m", .min = 0, .max = 5000, .config = true})
          .field("unusedCarsPosition", &S::unusedCarsPosition, {.unit = "m", .dump = false})
          .computed("pool", [](const S& s) { return s.poolSize(); })
          .computed("totalFarCars", [](const S& s) { return s.totalFarCars(); })
          .computed("worker", [](const S& s) { return s.threadsCount() > 0; })
          .computed("spawned", [](const S& s) { return s.spawned(); })
          .computed("parked", [](const S& s) { return s.parked(); })
          .method("InitializeMe", &S::InitializeMe)
          .method("DisableOlderTrafficSpawner", &S::DisableOlderTrafficSpawner)
          .check([](const S& s) -> std::optional<platform::FieldFault> {
            // Squaring would hide the sign: maxDistance 50 with offset 80 gives -30, stored as
            // 900, and the ring would act as if it began at 30 m.
            if (s.offset > s.maxDistance)
              return platform::FieldFault{"offset",
                                          "is more than maxDistance: the ring's inner "
                                          "radius would be negative"};
            return std::nullopt;
          });
  return table;
}

}  // namespace citywide::traffic
