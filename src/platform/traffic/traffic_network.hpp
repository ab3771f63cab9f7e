#pragma once
// The road network traffic drives on: lanes of points, joined at junctions. Cars and
// pedestrians follow a lane's points in order and carry on into one of its next lanes; a point
// is reserved by the car about to drive over it. The lanes and their points do not change
// while a scene runs; only reservations do.
#include <cstdint>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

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
};

// Which lanes a query looks at.
enum class LaneKind { Any, Road, Sidewalk };

struct LanePointRef {
  int lane = -1;
  int point = -1;
  float distance = 0;  // metres from the query position
  bool valid() const { return lane >= 0; }
};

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

 private:
  static bool matches(const Lane& lane, LaneKind kind);
  // Square cells of cellSize_ metres in x and z, each listing (lane, point) pairs.
  float cellSize_ = 16;
  Vec2 origin_{0, 0};
  int cellsX_ = 0, cellsZ_ = 0;
  std::vector<uint32_t> cellStart_;  // cellsX_ * cellsZ_ + 1 offsets into cellPoints_
  std::vector<std::pair<int, int>> cellPoints_;
  size_t indexedPoints_ = 0;  // point count when indexed; a mismatch means stale
};

}  // namespace citywide::platform
