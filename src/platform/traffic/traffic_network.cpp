#include "platform/traffic/traffic_network.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace citywide::platform {

float Lane::length() const {
  float total = 0;
  for (size_t i = 1; i < points.size(); ++i)
    total += glm::distance(points[i - 1].position, points[i].position);
  return total;
}

bool RoadNetwork::matches(const Lane& lane, LaneKind kind) {
  switch (kind) {
    case LaneKind::Any:
      return true;
    case LaneKind::Road:
      return !lane.isSidewalk;
    case LaneKind::Sidewalk:
      return lane.isSidewalk;
  }
  return true;
}

size_t RoadNetwork::pointCount() const {
  size_t n = 0;
  for (const Lane& l : lanes) n += l.points.size();
  return n;
}

void RoadNetwork::indexPoints() {
  Vec2 mn{INFINITY, INFINITY}, mx{-INFINITY, -INFINITY};
  for (const Lane& l : lanes)
    for (const LanePoint& p : l.points) {
      mn = glm::min(mn, Vec2(p.position.x, p.position.z));
      mx = glm::max(mx, Vec2(p.position.x, p.position.z));
    }
  indexedPoints_ = pointCount();
  if (indexedPoints_ == 0) {
    cellsX_ = cellsZ_ = 0;
    cellStart_.clear();
    cellPoints_.clear();
    return;
  }
  origin_ = mn;
  cellsX_ = static_cast<int>((mx.x - mn.x) / cellSize_) + 1;
  cellsZ_ = static_cast<int>((mx.y - mn.y) / cellSize_) + 1;
  auto cellOf = [&](const Vec3& p) {
    const int cx = std::clamp(static_cast<int>((p.x - origin_.x) / cellSize_), 0, cellsX_ - 1);
    const int cz = std::clamp(static_cast<int>((p.z - origin_.y) / cellSize_), 0, cellsZ_ - 1);
    return static_cast<size_t>(cz) * cellsX_ + cx;
  };
  // Counting sort into cells keeps each cell's points in lane, then point order.
  cellStart_.assign(static_cast<size_t>(cellsX_) * cellsZ_ + 1, 0);
  for (const Lane& l : lanes)
    for (const LanePoint& p : l.points) ++cellStart_[cellOf(p.position) + 1];
  for (size_t i = 1; i < cellStart_.size(); ++i) cellStart_[i] += cellStart_[i - 1];
  cellPoints_.assign(indexedPoints_, {0, 0});
  std::vector<uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
  for (const Lane& l : lanes)
    for (int i = 0; i < static_cast<int>(l.points.size()); ++i)
      cellPoints_[fill[cellOf(l.points[i].position)]++] = {l.id, i};
}

LanePointRef RoadNetwork::nearestPoint(const Vec3& position, float radius, LaneKind kind) const {
  LanePointRef best;
  float bestSq = radius * radius;
  auto consider = [&](int laneIndex, int pointIndex) {
    const Lane& l = lanes[laneIndex];
    if (!matches(l, kind)) return;
    const Vec3 d = l.points[pointIndex].position - position;
    const float sq = glm::dot(d, d);
    if (sq > bestSq) return;
    if (sq == bestSq && best.valid() &&
        std::pair(laneIndex, pointIndex) > std::pair(best.lane, best.point))
      return;
    bestSq = sq;
    best = {laneIndex, pointIndex, 0};
  };
  if (!(radius >= 0)) return best;
  if (indexedPoints_ != pointCount() || cellStart_.empty()) {
    for (const Lane& l : lanes)
      for (int i = 0; i < static_cast<int>(l.points.size()); ++i) consider(l.id, i);
  } else {
    const int x0 =
        std::max(0, static_cast<int>(std::floor((position.x - radius - origin_.x) / cellSize_)));
    const int x1 = std::min(
        cellsX_ - 1, static_cast<int>(std::floor((position.x + radius - origin_.x) / cellSize_)));
    const int z0 =
        std::max(0, static_cast<int>(std::floor((position.z - radius - origin_.y) / cellSize_)));
    const int z1 = std::min(
        cellsZ_ - 1, static_cast<int>(std::floor((position.z + radius - origin_.y) / cellSize_)));
    for (int cz = z0; cz <= z1; ++cz)
      for (int cx = x0; cx <= x1; ++cx) {
        const size_t c = static_cast<size_t>(cz) * cellsX_ + cx;
        for (uint32_t k = cellStart_[c]; k < cellStart_[c + 1]; ++k)
          consider(cellPoints_[k].first, cellPoints_[k].second);
      }
  }
  if (best.valid()) best.distance = std::sqrt(bestSq);
  return best;
}

const std::vector<int>& RoadNetwork::nextLanes(int id) const {
  static const std::vector<int> kNone;
  const Lane* l = lane(id);
  return l ? l->next : kNone;
}

namespace {
// Lanes with `flag` set: an unsigned count, as are the dump's other counts.
size_t lanesWhere(const RoadNetwork& r, bool Lane::*flag) {
  size_t n = 0;
  for (const Lane& l : r.lanes) n += l.*flag;
  return n;
}
}  // namespace

const Fields<RoadNetwork>& RoadNetwork::fields() {
  using R = RoadNetwork;
  static const auto table =
      Fields<R>()
          .computed("lanes", [](const R& r) { return r.lanes.size(); })
          .computed("sidewalkLanes", [](const R& r) { return lanesWhere(r, &Lane::isSidewalk); })
          .computed("junctionLanes", [](const R& r) { return lanesWhere(r, &Lane::isJunction); })
          .computed("points", [](const R& r) { return r.pointCount(); })
          .computed("reservedPoints", [](const R& r) {
            size_t reserved = 0;
            for (const Lane& l : r.lanes)
              for (const LanePoint& p : l.points) reserved += p.isReserved();
            return reserved;
          });
  return table;
}

}  // namespace citywide::platform
