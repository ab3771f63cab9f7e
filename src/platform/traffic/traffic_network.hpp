#pragma once
// The road network traffic drives on: lanes of points, joined at junctions. Cars and
// pedestrians follow a lane's points in order and carry on into one of its next lanes; a point
// is reserved by the car about to drive over it. The lanes and their points do not change
// while a scene runs; only reservations do.
//
// Reservations are what keep traffic apart: a point is held by at most one car, and a car
// drives only over points it holds. Where lanes cross or merge, their nearby points form a
// conflict zone, held as a whole by the first car to reserve any point of it. Reservations are
// not thread-safe: one thread at a time changes them (docs/traffic.md).
#include <cstdint>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

// Who may use a lane. Road lanes take every kind but Pedestrian; sidewalk lanes only it.
enum class VehicleType : uint8_t { Car, Bike, Pedestrian };
const char* vehicleTypeName(VehicleType type);

struct LanePoint {
  Vec3 position{0, 0, 0};  // world metres
  int reservationId = 0;   // the car holding this point; 0 = free
  bool isReserved() const { return reservationId != 0; }
};

struct Lane {
  int id = 0;  // index in RoadNetwork::lanes
  // In driving order: a car enters at points.front() and leaves at points.back(), which is the
  // first point of each of its next lanes.
  std::vector<LanePoint> points;
  // Lanes a car (or, from a walking lane, a pedestrian) may carry on into at the end of this
  // one. A road lane's next lanes are road lanes and a walking lane's are walking lanes, so a
  // car that follows next never reaches a sidewalk.
  std::vector<int> next;
  bool isSidewalk = false;  // a walking lane for pedestrians; cars never use it
  // A road lane: crosses a junction, from one street's lane to another's. With isSidewalk: a
  // crossing, a walking lane over a carriageway from one sidewalk to the facing one.
  bool isJunction = false;
  float speedLimit = 13.9f;  // metres per second
  float length() const;      // metres along the points
  bool accepts(VehicleType type) const { return isSidewalk == (type == VehicleType::Pedestrian); }
};

// Which lanes a query looks at.
enum class LaneKind { Any, Road, Sidewalk };

struct LanePointRef {
  int lane = -1;
  int point = -1;
  float distance = 0;  // metres from the query position
  bool valid() const { return lane >= 0; }
};

class TrafficCarAI;

class RoadNetwork : public Component {
 public:
  CITYWIDE_FIELDS(RoadNetwork);
  std::vector<Lane> lanes;

  // Call once the lanes are filled: queries then look only at nearby points. Before it (or
  // after lanes change) they scan every point, which is correct but slow.
  void indexPoints();

  // The lane point nearest to `position` within `radius` metres (horizontal and vertical),
  // of the given kind; invalid when there is none. Ties go to the lower lane, then point.
  LanePointRef nearestPoint(const Vec3& position, float radius,
                            LaneKind kind = LaneKind::Any) const;
  // The lanes a car may take at the end of `lane`; empty for an unknown lane.
  const std::vector<int>& nextLanes(int lane) const;
  const Lane* lane(int id) const {
    return id >= 0 && id < static_cast<int>(lanes.size()) ? &lanes[id] : nullptr;
  }
  size_t pointCount() const;

  // --- reservations -----------------------------------------------------------------------
  // Two lanes' centre lines closer than this (metres) conflict there: two cars side by side
  // that close would touch. Below a lane width, so parallel lanes never conflict. Read by
  // indexPoints().
  float conflictDistance = 2.5f;

  // Holds for `carId` (> 0) the run of consecutive points of `lane` from `startPoint` that
  // covers `distance` metres (at least the start point) and returns their indices in order in
  // `points`. Fails, changing nothing, when a point of the run is held by another car, when a
  // conflict zone of one is held by another car, or when the lane ends first. Points the car
  // already holds may be part of the run.
  bool reserve(int carId, int lane, int startPoint, float distance, std::vector<int>& points);
  // Every point of `run` ({lane, point} pairs) for `carId`, all or nothing. The driving AI
  // takes a junction lane and its way out this way.
  //
  // Junctions are entered in turn: `queue` is the car's place in line (from queuePlace(), the
  // lower the earlier; kNoQueue for a car not yet waiting). A car refused marks the zones of
  // its run with its place, and a run over a zone marked by a car earlier in line is refused
  // as if the zone were held, so a waiting car is not passed again and again. kFirst goes
  // before every mark (a car that already holds a zone point and must get out of it).
  static constexpr uint64_t kNoQueue = UINT64_MAX, kFirst = 1;
  bool reserveAll(int carId, const std::vector<std::pair<int, int>>& run,
                  uint64_t queue = kNoQueue);
  uint64_t queuePlace() { return nextQueue_++; }
  // The car marking `zone` as the next to enter it, 0 for none.
  int zoneWaiter(int zone) const { return zoneWaiter_[zone]; }
  // One point; true when the car holds it afterwards.
  bool reservePoint(int carId, int lane, int point);
  // Whether reservePoint would succeed, and if not, who is in the way: the holder of the
  // point, else the holder of the first of its zones that another car holds. 0 when free.
  int blockerOf(int carId, int lane, int point) const;
  // Frees a point the car holds; a point held by another car (or by none) is left alone.
  void release(int carId, int lane, int point);
  // Frees every point the car holds (a car parked or taken out of traffic).
  void releaseAll(int carId);
  // Points held by `carId`.
  size_t heldCount(int carId) const;

  // Conflict zones, from indexPoints(). A zone is the points of two lanes near where they
  // cross or merge; its holder is the car holding any of them, 0 when none does.
  size_t zoneCount() const { return zoneHolder_.size(); }
  int zoneHolder(int zone) const { return zoneHolder_[zone]; }
  // The zones point `point` of `lane` belongs to, as a range of zone indices.
  std::pair<const int*, const int*> zonesOf(int lane, int point) const;
  bool inZone(int lane, int point) const {
    auto [z, end] = zonesOf(lane, point);
    return z != end;
  }
  // The highest speed (metres per second) at which lane `lane` can be driven: its limit, or
  // less where it bends sharply (a turn through a junction). From indexPoints().
  float safeSpeed(int lane) const;

  // The driving AIs on this network by reservation id, so a car finds the one ahead of it from
  // the holder of a point. An AI registers when it is given the network (setLanes).
  TrafficCarAI* driver(int carId) const {
    return carId > 0 && carId < static_cast<int>(drivers_.size()) ? drivers_[carId] : nullptr;
  }
  void addDriver(TrafficCarAI& ai);
  void removeDriver(TrafficCarAI& ai);

 protected:
  void onDestroy() override;

 private:
  static bool matches(const Lane& lane, LaneKind kind);
  void findConflicts();
  void fitReservations();  // sizes the reservation tables to the lanes, kept when they fit
  uint32_t flat(int lane, int point) const { return laneStart_[lane] + point; }
  bool validPoint(int lane, int point) const {
    return lane >= 0 && lane < static_cast<int>(lanes.size()) && point >= 0 &&
           point < static_cast<int>(lanes[lane].points.size());
  }
  void take(int carId, int lane, int point);
  std::vector<uint32_t>& heldBy(int carId);
  // Square cells of cellSize_ metres in x and z, each listing (lane, point) pairs.
  float cellSize_ = 16;
  Vec2 origin_{0, 0};
  int cellsX_ = 0, cellsZ_ = 0;
  std::vector<uint32_t> cellStart_;  // cellsX_ * cellsZ_ + 1 offsets into cellPoints_
  std::vector<std::pair<int, int>> cellPoints_;
  size_t indexedPoints_ = 0;  // point count when indexed; a mismatch means stale

  // Per point (lane by lane, laneStart_ the offset of each lane's first): its zones as a range
  // of zonePoints_, in zoneStart_.
  std::vector<uint32_t> laneStart_;
  std::vector<uint32_t> zoneStart_;
  std::vector<int> zoneOfPoint_;
  std::vector<int> zoneHolder_;
  std::vector<int> zoneHeld_;          // points of the zone its holder holds
  std::vector<int> zoneWaiter_;        // the earliest car in line for the zone, 0 for none
  std::vector<uint64_t> zoneQueue_;    // and its place in line
  std::vector<uint32_t> waiterMarks_;  // per car id: zones it marks
  uint64_t nextQueue_ = kFirst + 1;
  void clearMarks(int carId);
  void unmark(int zone);
  std::vector<float> safeSpeed_;
  // Per car id: the flat indices of the points it holds, in no order. Grown as ids appear;
  // capacity kept, so steady driving allocates nothing.
  std::vector<std::vector<uint32_t>> held_;
  std::vector<TrafficCarAI*> drivers_;  // by id; null where none
};

}  // namespace citywide::platform
