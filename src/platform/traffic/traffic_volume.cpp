/*
 * Keeps oriented boxes that own traffic cars, and triggers that reserve one car each. Enabling a
 * volume caches its pose for containment tests and lists it in the runtime's TrafficVolumes
 * service; disabling takes it off that list but leaves its cars assigned. Membership is stored
 * twice, in the volume's list and in the car's back pointer, so add and remove change both
 * together.
 */
#include "platform/traffic/traffic_volume.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/runtime/runtime.hpp"
#include "platform/traffic/traffic_car_ai.hpp"

namespace citywide::platform {

void TrafficVolume::refresh() {
  centre_ = transform().position();
  inverseRotation_ = glm::inverse(transform().rotation());
}

bool TrafficVolume::contains(const Vec3& position) const {
  // Uses the pose cached by refresh(), so a volume moved since then is still tested at its old
  // place. The transform's scale plays no part.
  const Vec3 local = inverseRotation_ * (position - centre_);
  // A negative size works like a positive one: -10 gives a half extent of 5, and a point exactly 5
  // m out is inside.
  const Vec3 half = glm::abs(size) * 0.5f;
  return std::abs(local.x) <= half.x && std::abs(local.y) <= half.y && std::abs(local.z) <= half.z;
}

void TrafficVolume::add(TrafficCarAI* ai) {
  if (!ai) return;
  // Leaving the old volume first keeps a car in one list at a time.
  if (ai->volume_ && ai->volume_ != this) ai->volume_->remove(ai);
  if (std::find(cars.begin(), cars.end(), ai) == cars.end()) cars.push_back(ai);
  ai->volume_ = this;
}

void TrafficVolume::remove(TrafficCarAI* ai) {
  if (auto it = std::find(cars.begin(), cars.end(), ai); it != cars.end()) cars.erase(it);
  if (ai && ai->volume_ == this) ai->volume_ = nullptr;
}

void TrafficVolume::onEnable() {
  refresh();
  auto& list = runtime().service<TrafficVolumes>().enabled;
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void TrafficVolume::onDisable() {
  auto& list = runtime().service<TrafficVolumes>().enabled;
  if (auto it = std::find(list.begin(), list.end(), this); it != list.end()) list.erase(it);
}

void TrafficVolume::onDestroy() {
  onDisable();
  // Clears the pointers directly because remove() would erase from the list being looped over.
  for (TrafficCarAI* ai : cars)
    if (ai->volume_ == this) ai->volume_ = nullptr;
  cars.clear();
}

const Fields<TrafficVolume>& TrafficVolume::fields() {
  using V = TrafficVolume;
  static const auto table =
      Fields<V>()
          .field("size", &V::size, {.unit = "m", .min = 0, .max = 100000, .config = true})
          .field("maxCars", &V::maxCars, {.min = 0, .max = 100000, .config = true})
          .computed("cars", [](const V& v) { return v.cars.size(); });
  return table;
}

void EventTrigger::initialize() {
  initialized_ = true;
}

void EventTrigger::setCar(TrafficCarAI* ai) {
  // Setting the same car again keeps its flag; null just frees the old one.
  if (TrafficCarAI* old = car_.get(); old && old != ai) old->reservedForEventTrigger = false;
  car_ = ai;
  if (ai) ai->reservedForEventTrigger = true;
}

TrafficCarAI* EventTrigger::car() const {
  return car_.get();
}

const Fields<EventTrigger>& EventTrigger::fields() {
  using E = EventTrigger;
  static const auto table =
      Fields<E>()
          .field("spawnCarOnStartingPoint", &E::spawnCarOnStartingPoint, {.config = true})
          .field("startingLane", &E::startingLane, {.min = 0, .max = 1e9, .config = true})
          .field("startingConnector", &E::startingConnector, {.min = 0, .max = 1e9, .config = true})
          .field("startingPoint", &E::startingPoint, {.min = 0, .max = 1e9, .config = true})
          .computed("initialized", [](const E& e) { return e.initialized(); })
          .computed("car", [](const E& e) { return e.car() ? e.car()->id() : 0; });
  return table;
}

}  // namespace citywide::platform
