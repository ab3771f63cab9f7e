#pragma once
// Traffic volumes (box regions with a cap on the cars in them) and event triggers (a scripted
// traffic event that takes one car).
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

class TrafficCarAI;

// A box centred on its object, turned with it, `size` metres across. Its pose is taken when it
// is enabled (and by refresh()), so the traffic worker may test points against it while the
// game thread runs. A car is in a volume's list from when the spawner adds it or it drives in
// until it drives out or is disabled.
class TrafficVolume : public Component {
 public:
  CITYWIDE_FIELDS(TrafficVolume);
  Vec3 size{20, 10, 20};  // metres
  int maxCars = 10;
  // The cars in it, in the order they came. A car leaves when it is disabled or drives out.
  std::vector<TrafficCarAI*> cars;

  bool contains(const Vec3& position) const;
  bool allowsSpawning() const { return static_cast<int>(cars.size()) < maxCars; }
  // Adds the car (once), taking it out of any other volume first. Safe on the spawner's worker
  // while the game thread leaves traffic alone (it touches only this volume, the car and the
  // volume it was in).
  void add(TrafficCarAI* ai);
  void remove(TrafficCarAI* ai);
  // Takes the object's pose again (after it was moved).
  void refresh();

 protected:
  void awake() override { refresh(); }
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  Vec3 centre_{0, 0, 0};
  Quat inverseRotation_{1, 0, 0, 0};
};

// A traffic event that needs one car: the spawner places a car on its starting point at pool
// fill (when spawnCarOnStartingPoint) and gives it to the trigger, which keeps it out of
// parking while it holds it.
// The enabled volumes of a runtime, in the order they were enabled: where a car that drives
// into one finds it (a runtime service).
struct TrafficVolumes {
  std::vector<TrafficVolume*> enabled;
};

class EventTrigger : public Component {
 public:
  CITYWIDE_FIELDS(EventTrigger);
  bool spawnCarOnStartingPoint = false;
  int startingLane = 0;
  int startingConnector = 0;  // the lane's connector; kept for the event's own use
  int startingPoint = 0;

  // Readies the trigger; called once by the spawner before it builds its pool.
  void initialize();
  bool initialized() const { return initialized_; }
  // Gives the trigger its car (null lets the current one go); the car is marked reserved for
  // the event while the trigger holds it.
  void setCar(TrafficCarAI* ai);
  TrafficCarAI* car() const;

 protected:
  void onDestroy() override { setCar(nullptr); }

 private:
  bool initialized_ = false;
  Handle<TrafficCarAI> car_;
};

}  // namespace citywide::platform
