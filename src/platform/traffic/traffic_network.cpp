#include "platform/traffic/traffic_network.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <tuple>

#include "platform/traffic/traffic_car_ai.hpp"

namespace citywide::platform {

const char* vehicleTypeName(VehicleType type) {
  switch (type) {
    case VehicleType::Car:
      return "Car";
    case VehicleType::Bike:
      return "Bike";
    case VehicleType::Pedestrian:
      return "Pedestrian";
  }
  return "Car";
}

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
  fitReservations();
  findConflicts();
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

// --- reservations ---------------------------------------------------------------------------

void RoadNetwork::fitReservations() {
  if (laneStart_.size() == lanes.size() + 1) return;
  laneStart_.assign(lanes.size() + 1, 0);
  for (size_t l = 0; l < lanes.size(); ++l)
    laneStart_[l + 1] = laneStart_[l] + static_cast<uint32_t>(lanes[l].points.size());
  zoneStart_.assign(laneStart_.back() + 1, 0);
  zoneOfPoint_.clear();
  zoneHolder_.clear();
  zoneHeld_.clear();
  zoneWaiter_.clear();
  zoneQueue_.clear();
  waiterMarks_.clear();
  safeSpeed_.clear();
}

std::vector<uint32_t>& RoadNetwork::heldBy(int carId) {
  if (carId >= static_cast<int>(held_.size())) held_.resize(carId + 1);
  // Room for a long way at once, so driving on never grows it.
  if (held_[carId].capacity() == 0) held_[carId].reserve(128);
  return held_[carId];
}

std::pair<const int*, const int*> RoadNetwork::zonesOf(int lane, int point) const {
  if (!validPoint(lane, point) || laneStart_.size() != lanes.size() + 1 || zoneOfPoint_.empty())
    return {nullptr, nullptr};
  const uint32_t f = flat(lane, point);
  return {zoneOfPoint_.data() + zoneStart_[f], zoneOfPoint_.data() + zoneStart_[f + 1]};
}

int RoadNetwork::blockerOf(int carId, int lane, int point) const {
  if (!validPoint(lane, point)) return -1;
  const int holder = lanes[lane].points[point].reservationId;
  if (holder != 0 && holder != carId) return holder;
  auto [z, end] = zonesOf(lane, point);
  for (; z != end; ++z)
    if (zoneHolder_[*z] != 0 && zoneHolder_[*z] != carId) return zoneHolder_[*z];
  return 0;
}

void RoadNetwork::take(int carId, int lane, int point) {
  LanePoint& p = lanes[lane].points[point];
  if (p.reservationId == carId) return;
  p.reservationId = carId;
  heldBy(carId).push_back(flat(lane, point));
  auto [z, end] = zonesOf(lane, point);
  for (; z != end; ++z) {
    zoneHolder_[*z] = carId;
    ++zoneHeld_[*z];
  }
}

bool RoadNetwork::reservePoint(int carId, int lane, int point) {
  if (carId <= 0) return false;
  fitReservations();
  if (blockerOf(carId, lane, point) != 0) return false;
  take(carId, lane, point);
  return true;
}

bool RoadNetwork::reserve(int carId, int lane, int startPoint, float distance,
                          std::vector<int>& points) {
  if (carId <= 0 || !validPoint(lane, startPoint)) return false;
  fitReservations();
  const std::vector<LanePoint>& pts = lanes[lane].points;
  // Find the run first: nothing is taken unless all of it can be.
  int last = startPoint;
  float covered = 0;
  if (blockerOf(carId, lane, startPoint) != 0) return false;
  while (covered < distance) {
    if (last + 1 >= static_cast<int>(pts.size())) return false;  // the lane ends first
    covered += glm::distance(pts[last].position, pts[last + 1].position);
    ++last;
    if (blockerOf(carId, lane, last) != 0) return false;
  }
  points.clear();
  for (int i = startPoint; i <= last; ++i) {
    take(carId, lane, i);
    points.push_back(i);
  }
  return true;
}

bool RoadNetwork::reserveAll(int carId, const std::vector<std::pair<int, int>>& run,
                             uint64_t queue) {
  if (carId <= 0) return false;
  fitReservations();
  bool free = true;
  for (auto [lane, point] : run) {
    if (blockerOf(carId, lane, point) != 0) {
      free = false;
      break;
    }
    auto [z, end] = zonesOf(lane, point);
    for (; z != end; ++z)
      if (zoneWaiter_[*z] != 0 && zoneWaiter_[*z] != carId && zoneQueue_[*z] < queue) free = false;
    if (!free) break;
  }
  if (!free) {
    // In line for every zone of the run where no one earlier is.
    if (queue != kNoQueue && queue != kFirst)
      for (auto [lane, point] : run) {
        if (!validPoint(lane, point)) continue;
        auto [z, end] = zonesOf(lane, point);
        for (; z != end; ++z) {
          if (zoneWaiter_[*z] == carId || (zoneWaiter_[*z] != 0 && zoneQueue_[*z] < queue))
            continue;
          if (zoneWaiter_[*z] != 0) unmark(*z);
          zoneWaiter_[*z] = carId;
          zoneQueue_[*z] = queue;
          if (carId >= static_cast<int>(waiterMarks_.size())) waiterMarks_.resize(carId + 1, 0);
          ++waiterMarks_[carId];
        }
      }
    return false;
  }
  for (auto [lane, point] : run) {
    take(carId, lane, point);
    auto [z, end] = zonesOf(lane, point);
    for (; z != end; ++z)
      if (zoneWaiter_[*z] == carId) unmark(*z);
  }
  return true;
}

void RoadNetwork::unmark(int zone) {
  const int car = zoneWaiter_[zone];
  if (car > 0 && car < static_cast<int>(waiterMarks_.size()) && waiterMarks_[car] > 0)
    --waiterMarks_[car];
  zoneWaiter_[zone] = 0;
  zoneQueue_[zone] = 0;
}

void RoadNetwork::clearMarks(int carId) {
  if (carId <= 0 || carId >= static_cast<int>(waiterMarks_.size()) || waiterMarks_[carId] == 0)
    return;
  for (size_t z = 0; z < zoneWaiter_.size(); ++z)
    if (zoneWaiter_[z] == carId) unmark(static_cast<int>(z));
  waiterMarks_[carId] = 0;
}

void RoadNetwork::release(int carId, int lane, int point) {
  if (carId <= 0 || !validPoint(lane, point)) return;
  LanePoint& p = lanes[lane].points[point];
  if (p.reservationId != carId) return;
  p.reservationId = 0;
  fitReservations();
  std::vector<uint32_t>& mine = heldBy(carId);
  const uint32_t f = flat(lane, point);
  if (auto it = std::find(mine.begin(), mine.end(), f); it != mine.end()) {
    *it = mine.back();
    mine.pop_back();
  }
  auto [z, end] = zonesOf(lane, point);
  for (; z != end; ++z)
    if (zoneHolder_[*z] == carId && --zoneHeld_[*z] == 0) zoneHolder_[*z] = 0;
}

void RoadNetwork::releaseAll(int carId) {
  fitReservations();
  clearMarks(carId);  // out of every line too
  if (carId <= 0 || carId >= static_cast<int>(held_.size())) return;
  std::vector<uint32_t>& mine = held_[carId];
  // Flat index back to (lane, point): the lane whose range holds it.
  for (uint32_t f : mine) {
    const int lane = static_cast<int>(std::upper_bound(laneStart_.begin(), laneStart_.end(), f) -
                                      laneStart_.begin()) -
                     1;
    const int point = static_cast<int>(f - laneStart_[lane]);
    LanePoint& p = lanes[lane].points[point];
    if (p.reservationId != carId) continue;
    p.reservationId = 0;
    auto [z, end] = zonesOf(lane, point);
    for (; z != end; ++z)
      if (zoneHolder_[*z] == carId && --zoneHeld_[*z] == 0) zoneHolder_[*z] = 0;
  }
  mine.clear();
}

size_t RoadNetwork::heldCount(int carId) const {
  return carId > 0 && carId < static_cast<int>(held_.size()) ? held_[carId].size() : 0;
}

float RoadNetwork::safeSpeed(int lane) const {
  if (lane < 0 || lane >= static_cast<int>(lanes.size())) return 0;
  if (lane < static_cast<int>(safeSpeed_.size())) return safeSpeed_[lane];
  return lanes[lane].speedLimit;
}

void RoadNetwork::addDriver(TrafficCarAI& ai) {
  const int id = ai.id();
  if (id <= 0) return;
  if (id >= static_cast<int>(drivers_.size())) drivers_.resize(id + 1, nullptr);
  drivers_[id] = &ai;
}

void RoadNetwork::removeDriver(TrafficCarAI& ai) {
  const int id = ai.id();
  if (id > 0 && id < static_cast<int>(drivers_.size()) && drivers_[id] == &ai)
    drivers_[id] = nullptr;
}

void RoadNetwork::onDestroy() {
  // The cars outlive their network only while a scene is torn down; they must not reach back.
  for (TrafficCarAI* ai : drivers_)
    if (ai) ai->forgetNetwork(*this);
  drivers_.clear();
}

namespace {

// Squared distance between segments p0-p1 and q0-q1 (3D).
float segmentDistanceSq(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1) {
  const Vec3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const float a = glm::dot(d1, d1), e = glm::dot(d2, d2), f = glm::dot(d2, r);
  float s = 0, t = 0;
  if (a <= 1e-9f && e <= 1e-9f) return glm::dot(r, r);
  if (a <= 1e-9f) {
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    const float c = glm::dot(d1, r);
    if (e <= 1e-9f) {
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      const float b = glm::dot(d1, d2), denom = a * e - b * b;
      s = denom > 1e-9f ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  const Vec3 d = (p0 + d1 * s) - (q0 + d2 * t);
  return glm::dot(d, d);
}

bool follows(const Lane& a, const Lane& b) {
  return std::find(a.next.begin(), a.next.end(), b.id) != a.next.end();
}

bool samePlace(const Vec3& a, const Vec3& b) {
  return glm::distance(a, b) < 0.01f;
}

// Whether lanes a and b can conflict at all: not two walking lanes (pedestrians pass through
// each other), not a lane and the one it carries on into (that is one car's way), and one of
// them a junction lane or crossing, or the two merging into one point or splitting from one.
bool mayConflict(const Lane& a, const Lane& b) {
  if (a.id == b.id || (a.isSidewalk && b.isSidewalk)) return false;
  if (a.points.size() < 2 || b.points.size() < 2) return false;
  if (!a.isJunction && !b.isJunction &&
      !samePlace(a.points.back().position, b.points.back().position) &&
      !samePlace(a.points.front().position, b.points.front().position))
    return false;
  return !follows(a, b) && !follows(b, a);
}

constexpr float kLateralAcceleration = 3.0f;  // m/s², comfortable in a turn

}  // namespace

void RoadNetwork::findConflicts() {
  // Safe speeds: the tightest bend of each lane, radius ≈ the mean of the two segments at a
  // point over the angle it turns through.
  safeSpeed_.assign(lanes.size(), 0);
  for (const Lane& l : lanes) {
    float speed = l.speedLimit;
    for (size_t i = 1; i + 1 < l.points.size(); ++i) {
      const Vec3 u = l.points[i].position - l.points[i - 1].position;
      const Vec3 v = l.points[i + 1].position - l.points[i].position;
      const float lu = glm::length(u), lv = glm::length(v);
      if (lu < 1e-4f || lv < 1e-4f) continue;
      const float turn = std::acos(std::clamp(glm::dot(u, v) / (lu * lv), -1.0f, 1.0f));
      if (turn < 1e-3f) continue;
      speed = std::min(speed, std::sqrt(kLateralAcceleration * 0.5f * (lu + lv) / turn));
    }
    safeSpeed_[l.id] = speed;
  }

  // Lanes that end in one point with another, or start from one: the plain (not junction)
  // lanes that can still conflict with a plain lane.
  std::vector<bool> sharesEnd(lanes.size(), false);
  {
    using Key = std::tuple<long, long, long, int>;  // centimetres, then which end
    std::vector<std::pair<Key, int>> ends;
    auto key = [](const Vec3& p, int end) {
      return Key{std::lround(p.x * 100), std::lround(p.y * 100), std::lround(p.z * 100), end};
    };
    for (const Lane& l : lanes)
      if (l.points.size() >= 2) {
        ends.push_back({key(l.points.front().position, 0), l.id});
        ends.push_back({key(l.points.back().position, 1), l.id});
      }
    std::sort(ends.begin(), ends.end());
    for (size_t i = 1; i < ends.size(); ++i)
      if (ends[i].first == ends[i - 1].first)
        sharesEnd[ends[i].second] = sharesEnd[ends[i - 1].second] = true;
  }
  // Segments into the cells their box (grown by the conflict distance) touches; a pair of
  // segments closer than the distance shares at least one cell. In each cell the junction
  // lanes' segments come first, then those of plain lanes sharing an end: pairs of two other
  // plain lanes (most of a street's length) can never conflict and are not looked at.
  const float reach = std::max(0.0f, conflictDistance);
  // Cells of their own: as large as the index's (measured: from 12 to 26 m the time hardly
  // changes; at 4 to 9 m each pair is met in too many cells).
  const float size = std::max(cellSize_, 2 * reach);
  const int nx = static_cast<int>(cellsX_ * cellSize_ / size) + 1;
  const int nz = static_cast<int>(cellsZ_ * cellSize_ / size) + 1;
  struct Seg {
    int kind;  // 0 junction lane, 1 plain lane sharing an end, 2 any other
    int lane, index;
    Vec3 p, q;             // its ends, kept here so that the pairs' tests stay in the cell's memory
    float x0, x1, z0, z1;  // its box in x and z
    bool operator<(const Seg& o) const {
      return std::tie(kind, lane, index) < std::tie(o.kind, o.lane, o.index);
    }
  };
  std::vector<std::vector<Seg>> cells(static_cast<size_t>(nx) * nz);
  auto cellRange = [&](float lo, float hi, float origin, int count) {
    const int a = std::clamp(static_cast<int>(std::floor((lo - origin) / size)), 0, count - 1);
    const int b = std::clamp(static_cast<int>(std::floor((hi - origin) / size)), 0, count - 1);
    return std::pair{a, b};
  };
  for (const Lane& l : lanes) {
    const int kind = l.isJunction ? 0 : sharesEnd[l.id] ? 1 : 2;
    for (int i = 0; i + 1 < static_cast<int>(l.points.size()); ++i) {
      const Vec3& p = l.points[i].position;
      const Vec3& q = l.points[i + 1].position;
      auto [x0, x1] =
          cellRange(std::min(p.x, q.x) - reach, std::max(p.x, q.x) + reach, origin_.x, nx);
      auto [z0, z1] =
          cellRange(std::min(p.z, q.z) - reach, std::max(p.z, q.z) + reach, origin_.y, nz);
      for (int cz = z0; cz <= z1; ++cz)
        for (int cx = x0; cx <= x1; ++cx)
          cells[static_cast<size_t>(cz) * nx + cx].push_back(
              {kind, l.id, i, p, q, std::min(p.x, q.x), std::max(p.x, q.x), std::min(p.z, q.z),
               std::max(p.z, q.z)});
    }
  }
  // One zone per pair of conflicting lanes: the ends of every segment of either that comes
  // closer to the other than the conflict distance. A car whose body lies over such a
  // segment holds one of its ends, so two cars are never both over the place they share.
  struct Member {
    uint64_t pair;  // lane a × lane count + lane b, a < b
    uint32_t f;     // a point of the zone
    bool operator<(const Member& o) const { return pair != o.pair ? pair < o.pair : f < o.f; }
    bool operator==(const Member& o) const { return pair == o.pair && f == o.f; }
  };
  std::vector<Member> members;
  const float reachSq = reach * reach;
  for (size_t c = 0; c < cells.size(); ++c) {
    auto& cell = cells[c];
    std::sort(cell.begin(), cell.end());
    size_t junctions = 0, sharing = 0;
    while (junctions < cell.size() && cell[junctions].kind == 0) ++junctions;
    while (junctions + sharing < cell.size() && cell[junctions + sharing].kind == 1) ++sharing;
    for (size_t i = 0; i < junctions + sharing; ++i)
      for (size_t j = i + 1; j < (i < junctions ? cell.size() : junctions + sharing); ++j) {
        const Seg& u = cell[i];
        const Seg& w = cell[j];
        // Boxes grown by the reach must meet; the pair is tested only in the cell holding the
        // low corner of where they meet, not once per cell they share.
        const float x0 = std::max(u.x0, w.x0) - reach, x1 = std::min(u.x1, w.x1) + reach;
        const float z0 = std::max(u.z0, w.z0) - reach, z1 = std::min(u.z1, w.z1) + reach;
        if (x0 > x1 || z0 > z1 || u.lane == w.lane) continue;
        const Vec3 &p0 = u.p, &p1 = u.q, &q0 = w.p, &q1 = w.q;
        // (Truncation, not floor: the two differ only below 0, which the clamp takes to 0.)
        const int cx = std::clamp(static_cast<int>((x0 - origin_.x) / size), 0, nx - 1);
        const int cz = std::clamp(static_cast<int>((z0 - origin_.y) / size), 0, nz - 1);
        if (static_cast<size_t>(cz) * nx + cx != c) continue;
        if (segmentDistanceSq(p0, p1, q0, q1) >= reachSq) continue;
        int la = cell[i].lane, sa = cell[i].index;
        int lb = cell[j].lane, sb = cell[j].index;
        if (la > lb) std::swap(la, lb), std::swap(sa, sb);
        if (!mayConflict(lanes[la], lanes[lb])) continue;
        const uint64_t pair = static_cast<uint64_t>(la) * lanes.size() + lb;
        for (uint32_t f : {flat(la, sa), flat(la, sa + 1), flat(lb, sb), flat(lb, sb + 1)}) {
          // Neighbouring segment pairs share points: most repeats are among the last few.
          bool seen = false;
          for (size_t k = members.size(), n = 0; k > 0 && n < 8 && !seen; --k, ++n)
            seen = members[k - 1].pair == pair && members[k - 1].f == f;
          if (!seen) members.push_back({pair, f});
        }
      }
  }
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  // Point → zones, by counting; zones numbered in order of their pair of lanes.
  const uint32_t total = laneStart_.back();
  zoneStart_.assign(total + 1, 0);
  for (const Member& m : members) ++zoneStart_[m.f + 1];
  for (uint32_t f = 0; f < total; ++f) zoneStart_[f + 1] += zoneStart_[f];
  zoneOfPoint_.assign(zoneStart_.back(), 0);
  std::vector<uint32_t> fill(zoneStart_.begin(), zoneStart_.end() - 1);
  int zone = -1;
  for (size_t k = 0; k < members.size(); ++k) {
    if (k == 0 || members[k].pair != members[k - 1].pair) ++zone;
    zoneOfPoint_[fill[members[k].f]++] = zone;
  }
  const size_t zones = static_cast<size_t>(zone + 1);
  // Holders from the reservations already made (a network indexed again while cars hold
  // points keeps them apart).
  zoneHolder_.assign(zones, 0);
  zoneHeld_.assign(zones, 0);
  zoneWaiter_.assign(zones, 0);
  zoneQueue_.assign(zones, 0);
  waiterMarks_.clear();
  for (const Lane& l : lanes)
    for (int i = 0; i < static_cast<int>(l.points.size()); ++i)
      if (const int id = l.points[i].reservationId) {
        auto [z, end] = zonesOf(l.id, i);
        for (; z != end; ++z) {
          if (zoneHolder_[*z] == 0) zoneHolder_[*z] = id;
          if (zoneHolder_[*z] == id) ++zoneHeld_[*z];
        }
      }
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
