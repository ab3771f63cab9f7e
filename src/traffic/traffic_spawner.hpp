#pragma once
// The traffic spawner: a fixed pool of cars, bikes and pedestrians kept alive in a ring around
// the spawner's position, which the game controller drags after the player. Cars are placed on
// free road points inside the ring, parked (switched off, moved far away) once they are beyond
// it, and parked cars are placed again. The pool is built once; nothing is created or
// destroyed afterwards.
//
// Threads: with a worker (the runtime allows 2 threads or more and disableMultiThreading is
// off) the worker scans the road network, decides the spawns and runs every car AI's driving
// step; the game thread records positions, parks far cars and places the spawned cars. The
// worker is lock-stepped to the frames (SpawnerWorker): the spawner's update hands it the
// frame and its lateUpdate joins it, placing the cars the worker spawned and moving every car
// that drove, in slot order. Between the two the game thread leaves the traffic alone.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/random.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/traffic/traffic_car_ai.hpp"
#include "platform/traffic/traffic_network.hpp"
#include "platform/traffic/traffic_volume.hpp"
#include "traffic/spawner_worker.hpp"

namespace citywide::traffic {

class MTSTrafficSpawner;

// One kind of vehicle of the pool and how many consecutive slots it fills.
struct TSSpawnVehicles {
  CITYWIDE_STRUCT_FIELDS(TSSpawnVehicles);
  std::string cars;                                // template name (carsAreTemplates)
  platform::Handle<platform::GameObject> vehicle;  // a vehicle of the scene (!carsAreTemplates)
  int frequency = 1;
};

// A protected place: no car is placed within its radius.
struct TransformsSpawningCheck {
  platform::Handle<platform::Transform> transform;
  float initialNotSpawningRadius = 10;  // metres
  platform::Vec3 Position{0, 0, 0};
  void UpdatePosition();
  float InitialNotSpawningRadiusSQR();

 private:
  float sqrRadius_ = 100;
  float lastinitialNotSpawningRadius_ = 10;
};

struct OtherSpawners {
  platform::Handle<MTSTrafficSpawner> spawnerReference;
  bool isInRange = false;  // not used
};

struct PointsIndex {
  int lane = 0;
  int point = 0;
};

// The pool slot of a pooled car; the drive source uses it to empty and refill the slot.
class CarIndex final : public platform::Component {
 public:
  CITYWIDE_FIELDS(CarIndex);
  int myIndex = -1;
};

class MTSTrafficSpawner : public platform::Component {
 public:
  CITYWIDE_FIELDS(MTSTrafficSpawner);
  ~MTSTrafficSpawner() override;

  // --- configured -----------------------------------------------------------------------------
  platform::Handle<MTSTrafficSpawner> olderTrafficSpawner;
  bool initializeOnStart = true;
  std::vector<TSSpawnVehicles> cars;
  int totalAmountOfCars = 50;  // requested pool size, raised to amount
  int amount = 50;             // most cars on the road at once
  float maxDistance = 150;     // metres: middle radius of the ring
  float offset = 140;          // metres: half width of the ring
  float closerRange = 25;      // metres
  float refreshTime = 0.02f;   // seconds between spawn attempts and far checks
  platform::Handle<platform::RoadNetwork> manager;
  platform::Vec3 unusedCarsPosition{50000, 50000, 50000};
  bool respawnIfUpSideDown = false;
  float respawnUpSideDownTime = 2;  // seconds; for the car AIs
  float respawnAltitude = 0.3f;     // metres above the road point
  bool disableMultiThreading = false;
  platform::Vec3 globalPointOffset{0, 0, 0};
  int carsCheckedPerFrame = 50;
  float initialNotSpawningRadius = 10;  // metres, at pool fill
  std::vector<TransformsSpawningCheck> transformSpawningCheck;
  bool carsAreTemplates = true;

  // --- properties ---------------------------------------------------------------------------
  float MaxDistance() const { return maxDistance; }
  void setMaxDistance(float v);
  float Offset() const { return offset; }
  void setOffset(float v);
  int Amount() const { return amount; }
  void setAmount(int v) { amount = v; }
  const std::vector<platform::TrafficCarAI*>& TrafficCars() const { return trafficCars_; }
  const std::vector<platform::Vec3>& TrafficCarsPositions() const { return trafficCarsPositions_; }
  // The "TrafficCarsContainer" object. The pooled cars are not its children (they stay root
  // objects, for the cost of composing world poses); it marks the pool in the scene.
  platform::Transform* TrafficCarsParent() const { return trafficCarsParent_.get(); }
  int totalFarCars() const { return totalFarCars_; }
  bool isFar(int slot) const { return trafficCarsFarIndexes_[slot] != 0; }
  int poolSize() const { return static_cast<int>(trafficCars_.size()); }
  bool initialized() const { return initialized_; }
  int threadsCount() const { return threadsCount_; }
  const SpawnerWorker& worker() const { return worker_; }
  const std::vector<PointsIndex>& pointsIndex() const { return pointsIndex_; }

  // --- operations ---------------------------------------------------------------------------
  void InitializeMe();
  void DisableOlderTrafficSpawner();
  bool CheckIfPositionIsInSpawnArea(const platform::Vec3& position) const;
  // The player takes the car of `slot` (its CarIndex): the slot empties and counts as parked,
  // so the cars on the road stay poolSize() - totalFarCars(); the spawner never drives or
  // places the car again until ReturnCar. Game thread; an open worker pass is joined first
  // in every case, so the caller may touch the car's AI afterwards. False (nothing else
  // changed) when the slot does not hold that car.
  bool TakeCar(int slot, platform::TrafficCarAI& ai);
  // Puts a taken car back into its empty slot, parked: its AI off, its object switched off and
  // at unusedCarsPosition, to be placed again like any parked car. False (nothing changed)
  // when the slot is out of range or holds a car.
  bool ReturnCar(int slot, platform::TrafficCarAI& ai);
  static MTSTrafficSpawner* mainInstance(platform::Runtime& rt);

  // Steps of the spawner's work, public for tests and benchmarks.
  void RecordPositions();  // the frame's first step: cars, protected places, the spawner
  void CheckFarCarsSingleThread();
  void AddCar();
  void CheckNearLanes();                // the worker's scanning pass
  void CheckNearLanesStep(int budget);  // the game thread's scan: `budget` points
  void ThreadFixedUpdate();
  bool TryGetValidLaneAndPointIndexes(int& point, int& lane);
  bool TryGetCarIndexAvailableToSpawn(int lane, int& slot);
  bool CheckAgainstTransformList(const platform::Vec3& p);
  bool CheckTrafficVolume(const platform::Vec3& p);
  bool CheckIfPositionIsInsideAnotherSpawner(const platform::Vec3& p) const;
  static platform::Bounds CarSize(platform::GameObject& car);
  // The entry cursor step of the pool fill (see the pool fill in the .cpp).
  bool GetCarByFrequency(int& cursor, int& index);
  // Whether every slot is where its flag says: cars on the road (flag clear) drive or are
  // being placed, parked ones are switched off; and the parked count matches the flags.
  // Empty when sound, else what is wrong.
  std::string checkInvariant() const;

  // Spawn decisions made and cars placed (statistics for logs, tests and benchmarks).
  uint64_t spawned() const { return spawned_; }
  uint64_t parked() const { return parked_; }
  // Seconds of the worker's passes so far, measured by the machine's clock (benchmarks only:
  // it differs from run to run). Read it between frames.
  double workerSeconds() const { return workerSeconds_; }

 protected:
  void awake() override;
  void start() override;
  void onEnable() override;
  void onDisable() override;
  void update() override;
  void lateUpdate() override;
  void onDestroy() override;

 private:
  // What the spawn decisions and the scan read of the configured fields, taken on the game
  // thread before each pass: other components may change the fields (the frame-rate guard
  // lowers amount) while the worker runs.
  struct View {
    int amount = 0;
    float refreshTime = 0;
    float sqrMin = 0, sqrMax = 0;
    platform::Vec3 offset{0, 0, 0};
    bool respawn = false;
  };
  void takeView();
  // The last step of a spawn, on the game thread: the car of placing_ goes on its point.
  void PlaceSpawnedCar();
  struct Placing {
    platform::TrafficCarAI* ai = nullptr;
    int slot = -1, lane = -1, q = -1;
  };
  struct OtherArea {
    platform::Vec3 position;
    float sqrMax;
  };
  void recomputeRadii();
  void InitializeMultithreading();
  void AddCarsStart();
  void AddTrafficAI(platform::TrafficCarAI* ai, int slot);
  void parkSlot(int slot);
  void SetCarPositionAndRotation(int lane, int q, platform::Transform& t) const;
  void AssignCarToEvenTrigger(platform::TrafficCarAI* ai, int t);
  int GetNextCarFarIndex();
  int GetNextCarFarIndexAfter(int s) const;
  void GetNewRandomIndexes(int& lane, int& point);
  bool validPoint(int lane, int point) const;
  const platform::Vec3& pointPosition(int lane, int point) const;
  void refreshSlots();    // game thread: the AIs of the slots, from their handles
  void snapshotOthers();  // game thread: other spawners' areas, for the worker
  void workerPass(int64_t ticks);
  void joinWorker();  // game thread: the join, then the poses
  void stopWorker();
  platform::Routine DelayedOnEnable();
  platform::Routine CheckNearLanesSingleThread();
  platform::Random& rng() { return rng_; }

  platform::RoadNetwork* network_ = nullptr;
  std::vector<platform::TrafficCarAI*> trafficCars_;
  std::vector<platform::Handle<platform::TrafficCarAI>> trafficCarHandles_;
  std::vector<platform::Handle<platform::Transform>> trafficCarsTransform_;
  std::vector<platform::Vec3> trafficCarsPositions_;
  std::vector<uint8_t> trafficCarsFarIndexes_;
  std::vector<uint8_t> stepped_;  // driven by the last worker pass; its pose is due
  std::vector<platform::Handle<platform::TrafficVolume>> trafficVolumes_;
  std::vector<platform::TrafficVolume*> volumes_;
  std::vector<platform::Handle<platform::EventTrigger>> eventTriggers_;
  std::vector<OtherSpawners> otherSpawners_;
  std::vector<OtherArea> otherAreas_;
  View view_;
  Placing placing_;
  std::function<void()> place_;  // made once: a hand-off allocates nothing
  std::vector<int> reserved_;
  bool otherSpawnersPresent_ = false;
  bool weHaveEventTriggers_ = false;
  int totalFarCars_ = 0;
  std::vector<PointsIndex> pointsIndex_ = std::vector<PointsIndex>(100);
  int currentPointIndex_ = 0;
  int laneIndex1_ = 0, pointIndex1_ = 0, checkNearLanesTimer_ = 0;
  int laneIndexSingle_ = 0, pointIndexSingle_ = 0;  // the game thread's scan cursor
  int currentFarCar_ = 0, time_ = 0;
  int currentAmountOfCar_ = 0;
  int trafficarLastAdded_ = 0;
  int currentVolume_ = -1;
  float maxDistanceSQRMax_ = 0, maxDistanceSQRMin_ = 0;
  platform::Vec3 myPosition_{0, 0, 0};
  double nextActionTime_ = 0;
  double nextActionTimeDouble_ = 0;
  platform::Handle<platform::Transform> trafficCarsParent_;
  bool initialized_ = false;
  int threadsCount_ = 0;
  int64_t fixedTimeStep_ = 200000, maxTimeStep_ = 3333333, startTime_ = 0;
  int64_t lastTicks_ = 0, accumulator_ = 0;
  bool workerStarted_ = false;
  std::mutex lock2_;
  platform::Random rng_;  // the spawner's own draws, seeded from the shared generator
  SpawnerWorker worker_;
  platform::RoutineHandle scanRoutine_;
  uint64_t spawned_ = 0, parked_ = 0;
  double workerSeconds_ = 0;
};

}  // namespace citywide::traffic
