#include "platform/traffic/traffic_car_ai.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/physics/physics.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/random.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/traffic/traffic_volume.hpp"

namespace citywide::platform {

namespace {

// The way ahead a car keeps at most, points; reserved once, so driving never grows it. A car
// at 40 m/s looks about 170 m ahead, 35 points at the city's 5 m spacing; junctions add theirs.
constexpr size_t kMaxPath = 96;
// How close (metres) a car stops to the end of its reserved run when that is all it can see.
constexpr float kStopMargin = 0.5f;

}  // namespace

DrivingParameters DrivingParameters::forType(VehicleType type) {
  DrivingParameters p;
  switch (type) {
    case VehicleType::Car:
      break;
    case VehicleType::Bike:
      p.timeHeadway = 1.0f;
      p.minimumGap = 1.5f;
      p.maxAcceleration = 2.0f;
      p.comfortableDeceleration = 2.5f;
      break;
    case VehicleType::Pedestrian:
      p.maxSpeed = 1.4f;
      p.timeHeadway = 0.5f;
      p.minimumGap = 0.5f;
      p.maxAcceleration = 1.0f;
      p.comfortableDeceleration = 1.5f;
      p.maxDeceleration = 4;
      break;
  }
  return p;
}

const Fields<DrivingParameters>& DrivingParameters::fields() {
  using D = DrivingParameters;
  auto speed = [](double lo, double hi) {
    return FieldTraits{.unit = "m/s", .min = lo, .max = hi, .config = true};
  };
  auto accel = [](double lo, double hi) {
    return FieldTraits{.unit = "m/s2", .min = lo, .max = hi, .config = true};
  };
  static const auto table =
      Fields<D>()
          .field("desiredSpeedFactor", &D::desiredSpeedFactor,
                 {.min = 0.05, .max = 3, .config = true})
          .field("maxSpeed", &D::maxSpeed, speed(0.1, 100))
          .field("timeHeadway", &D::timeHeadway, {.unit = "s", .min = 0, .max = 10, .config = true})
          .field("minimumGap", &D::minimumGap, {.unit = "m", .min = 0, .max = 20, .config = true})
          .field("maxAcceleration", &D::maxAcceleration, accel(0.05, 20))
          .field("comfortableDeceleration", &D::comfortableDeceleration, accel(0.05, 20))
          .field("maxDeceleration", &D::maxDeceleration, accel(0.05, 50));
  return table;
}

const char* trafficWaitName(TrafficWait wait) {
  switch (wait) {
    case TrafficWait::None:
      return "none";
    case TrafficWait::Car:
      return "car";
    case TrafficWait::Zone:
      return "zone";
    case TrafficWait::Junction:
      return "junction";
    case TrafficWait::LaneEnd:
      return "laneEnd";
    case TrafficWait::NoRoute:
      return "noRoute";
  }
  return "none";
}

// --- set-up -------------------------------------------------------------------------------

void TrafficCarAI::joined() {
  id_ = runtime().service<TrafficIds>().next();
  random_ = &runtime().random();
  path_.reserve(kMaxPath);
  scratch_.reserve(kMaxPath);
}

void TrafficCarAI::awake() {
  checkConfiguration();
  body_ = gameObject().getComponent<Rigidbody>();
  initialized = true;
}

void TrafficCarAI::checkConfiguration() {
  // A value no car can drive with is put back to its kind's default, and said once.
  auto fault = [&](const char* field, float value, float fallback) {
    log::warning("TrafficCarAI on {}: {}: {} cannot be driven with; using {}", gameObject().path(),
                 field, value, fallback);
  };
  if (!(length > 0 && length <= 100)) {
    fault("length", length, 4.5f);
    length = 4.5f;
  }
  const DrivingParameters d = DrivingParameters::forType(vehicleType);
  struct Check {
    const char* name;
    float DrivingParameters::*member;
    float lo;  // the value must be above (or, for the gaps, at least) this
    bool inclusive;
  };
  static constexpr Check kChecks[] = {
      {"driving.desiredSpeedFactor", &DrivingParameters::desiredSpeedFactor, 0, false},
      {"driving.maxSpeed", &DrivingParameters::maxSpeed, 0, false},
      {"driving.timeHeadway", &DrivingParameters::timeHeadway, 0, true},
      {"driving.minimumGap", &DrivingParameters::minimumGap, 0, true},
      {"driving.maxAcceleration", &DrivingParameters::maxAcceleration, 0, false},
      {"driving.comfortableDeceleration", &DrivingParameters::comfortableDeceleration, 0, false},
      {"driving.maxDeceleration", &DrivingParameters::maxDeceleration, 0, false},
  };
  for (const Check& c : kChecks) {
    float& v = driving.*c.member;
    const bool ok = std::isfinite(v) && (c.inclusive ? v >= c.lo : v > c.lo);
    if (!ok) {
      fault(c.name, v, d.*c.member);
      v = d.*c.member;
    }
  }
  if (driving.maxDeceleration < driving.comfortableDeceleration)
    driving.maxDeceleration = driving.comfortableDeceleration;
}

void TrafficCarAI::setLanes(RoadNetwork* network) {
  if (network == network_) return;
  if (network_) network_->removeDriver(*this);
  network_ = network;
  if (network_) network_->addDriver(*this);
}

void TrafficCarAI::forgetNetwork(const RoadNetwork& network) {
  if (network_ != &network) return;
  network_ = nullptr;
  path_.clear();
  waiting_ = TrafficWait::NoRoute;
}

void TrafficCarAI::appendPoint(int lane, int point) {
  PathPoint p{network_->lanes[lane].points[point].position, lane, point, 0, 0, true};
  if (!path_.empty()) p.dist = path_.back().dist + glm::distance(path_.back().position, p.position);
  if (!path_.empty() && path_.back().lane == lane) {
    p.speed = path_.back().speed;
  } else {
    const Lane& l = network_->lanes[lane];
    p.speed = std::min(std::min(driving.maxSpeed, driving.desiredSpeedFactor * l.speedLimit),
                       network_->safeSpeed(lane));
  }
  path_.push_back(p);
}

void TrafficCarAI::dropPath() {
  if (network_)
    for (const PathPoint& p : path_)
      if (p.held) network_->release(id_, p.lane, p.point);
  path_.clear();
}

void TrafficCarAI::setReservedPoints(int lane, std::vector<int> points) {
  dropPath();  // a way it still had is given up (the new run is taken again below)
  nextLane_ = exitLane_ = -1;
  junctionBlockedAt_ = {-1, -1};
  queue_ = 0;
  havePose_ = false;
  blocked_ = false;
  front_ = 0;
  if (!network_ || !network_->lane(lane)) return;
  const int count = static_cast<int>(network_->lanes[lane].points.size());
  for (int p : points) {
    if (p < 0 || p >= count || path_.size() >= kMaxPath) break;
    // The run should be ours already; a point that is not (and cannot be taken) ends it.
    if (!network_->reservePoint(id_, lane, p)) break;
    appendPoint(lane, p);
  }
}

void TrafficCarAI::initializeWaypoint(int lane, int previousCurveWaypoint, int currentWaypoint,
                                      int previousWaypoint, bool respawnIfUpSideDown) {
  previousCurveWaypoint_ = previousCurveWaypoint;
  currentWaypoint_ = currentWaypoint;
  previousWaypoint_ = previousWaypoint;
  respawnIfUpSideDown_ = respawnIfUpSideDown;
  speed_ = acceleration_ = 0;
  nextLane_ = exitLane_ = -1;
  junctionBlockedAt_ = {-1, -1};
  queue_ = 0;
  havePose_ = false;
  blocked_ = false;
  blocker_ = 0;
  upSideDown_ = false;
  upSideDownTime_ = 0;
  if (!network_) {
    waiting_ = TrafficWait::NoRoute;
    return;
  }
  if (path_.empty() || path_.front().lane != lane) {
    dropPath();
    if (network_->reservePoint(id_, lane, currentWaypoint)) appendPoint(lane, currentWaypoint);
  }
  if (path_.empty()) {
    waiting_ = TrafficWait::NoRoute;
    return;
  }
  // Its middle on the run's middle point, where the spawner puts the object.
  const float middle = path_[(path_.size() - 1) / 2].dist;
  front_ = std::min(middle + length / 2, path_.back().dist);
  waiting_ = TrafficWait::None;
  computePose();
}

// --- switching on and off -----------------------------------------------------------------

void TrafficCarAI::enableAI() {
  checkConfiguration();
  gameObject().setActive(true);
  setEnabled(true);
  if (!body_) body_ = gameObject().getComponent<Rigidbody>();
  if (Rigidbody* body = body_.get()) {
    body->setVelocity({0, 0, 0});
    body->setAngularVelocity({0, 0, 0});
  }
  speed_ = acceleration_ = 0;
  upSideDown_ = false;
  upSideDownTime_ = 0;
  deactivatePending_ = false;
  stepTime_ = 0;
  enabledAI = true;
}

void TrafficCarAI::disableAI(bool deactivateObject, bool immediately) {
  enabledAI = false;
  resetRoute();
  leaveVolume();
  speed_ = acceleration_ = 0;
  if (!deactivateObject) return;
  if (immediately)
    gameObject().setActive(false);
  else
    deactivatePending_ = true;
}

void TrafficCarAI::resetRoute() {
  if (network_) network_->releaseAll(id_);
  path_.clear();
  nextLane_ = exitLane_ = -1;
  junctionBlockedAt_ = {-1, -1};
  queue_ = 0;
  blocked_ = false;
  blocker_ = 0;
  waiting_ = TrafficWait::NoRoute;
}

void TrafficCarAI::leaveVolume() {
  if (volume_) volume_->remove(this);
  volume_ = nullptr;
}

TrafficVolume* TrafficCarAI::volume() const {
  return volume_;
}

void TrafficCarAI::onDestroy() {
  resetRoute();
  leaveVolume();
  if (network_) network_->removeDriver(*this);
  network_ = nullptr;
}

void TrafficCarAI::fixedUpdate() {
  if (deactivatePending_) {
    deactivatePending_ = false;
    gameObject().setActive(false);
    return;
  }
  if (multithreading || !enabledAI || !initialized) return;
  fixedStepUpdate(static_cast<float>(runtime().fixedDeltaTime()));
  applyPose();
}

// --- the way ahead ------------------------------------------------------------------------

Vec3 TrafficCarAI::positionAt(float dist, size_t& from) const {
  const size_t n = path_.size();
  if (n == 0) return posePosition_ - pointOffset_;
  if (n == 1) {
    // One point: lie along its lane through it.
    const Lane& l = network_->lanes[path_[0].lane];
    const int p = path_[0].point;
    Vec3 dir{0, 0, 1};
    if (p + 1 < static_cast<int>(l.points.size()))
      dir = l.points[p + 1].position - l.points[p].position;
    else if (p > 0)
      dir = l.points[p].position - l.points[p - 1].position;
    const float len = glm::length(dir);
    return len > 1e-5f ? path_[0].position + dir * ((dist - path_[0].dist) / len)
                       : path_[0].position;
  }
  // The segment holding `dist`; beyond the ends, the end segments carried on (skipping the
  // zero-length joins where one lane's last point is the next one's first).
  size_t i = std::min(from, n - 2);
  while (i > 0 && path_[i].dist > dist) --i;
  while (i + 2 < n && path_[i + 1].dist <= dist) ++i;
  from = i;
  if (dist < path_[0].dist) {
    i = 0;
    while (i + 2 < n && path_[i + 1].dist - path_[i].dist < 1e-5f) ++i;
  } else if (dist > path_[n - 1].dist) {
    i = n - 2;
    while (i > 0 && path_[i + 1].dist - path_[i].dist < 1e-5f) --i;
  }
  const float span = path_[i + 1].dist - path_[i].dist;
  const Vec3& a = path_[i].position;
  if (span < 1e-5f) return a;
  return a + (path_[i + 1].position - a) * ((dist - path_[i].dist) / span);
}

void TrafficCarAI::releasePassed() {
  const float rear = front_ - length;
  for (PathPoint& p : path_) {
    if (p.dist >= rear) break;
    if (p.held) {
      network_->release(id_, p.lane, p.point);
      p.held = false;
    }
  }
  // Keep one point at or behind the rear, for the pose.
  size_t drop = 0;
  while (drop + 2 <= path_.size() && path_[drop + 1].dist <= rear && !path_[drop].held) ++drop;
  if (drop > 0) path_.erase(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(drop));
  // Distances from the first point kept, now and then, so they stay small (and precise)
  // however far the car drives.
  if (const float base = path_.front().dist; base > 500) {
    for (PathPoint& p : path_) p.dist -= base;
    front_ -= base;
  }
}

int TrafficCarAI::chooseNext(int lane) {
  const std::vector<int>& next = network_->nextLanes(lane);
  int choices = 0;
  for (int n : next)
    if (const Lane* l = network_->lane(n); l && l->accepts(vehicleType) && !l->points.empty())
      ++choices;
  if (choices == 0) return -1;
  int pick = choices == 1 ? 0 : random_->range(0, choices);
  for (int n : next)
    if (const Lane* l = network_->lane(n); l && l->accepts(vehicleType) && !l->points.empty())
      if (pick-- == 0) return n;
  return -1;
}

bool TrafficCarAI::takeJunction(int junction, int fromLane, int fromPoint) {
  // The whole junction lane, and enough of the way out for the car to clear it: a car never
  // stops inside a junction, so it never holds a crossing lane's zone while it waits. The
  // points of the lane before it that lie in a zone (a stop line next to a crossing) come
  // with it, from `fromPoint` of `fromLane`, so the car waits short of them.
  const Lane& j = network_->lanes[junction];
  // Still waiting for the same thing: no need to look at the whole run again.
  if (junctionBlockedAt_.first >= 0) {
    if (const int b =
            network_->blockerOf(id_, junctionBlockedAt_.first, junctionBlockedAt_.second)) {
      blocker_ = b;
      waiting_ = TrafficWait::Junction;
      return false;
    }
    junctionBlockedAt_ = {-1, -1};
  }
  scratch_.clear();
  if (fromLane >= 0)
    for (int p = fromPoint; p < static_cast<int>(network_->lanes[fromLane].points.size()); ++p)
      scratch_.push_back({fromLane, p});
  for (int p = 0; p < static_cast<int>(j.points.size()); ++p) scratch_.push_back({junction, p});
  if (exitLane_ < 0) exitLane_ = chooseNext(junction);
  if (exitLane_ >= 0) {
    const Lane& e = network_->lanes[exitLane_];
    const float clear = length + driving.minimumGap;
    float covered = 0;
    for (int p = 0; p < static_cast<int>(e.points.size()) && scratch_.size() < kMaxPath / 2; ++p) {
      if (p > 0) covered += glm::distance(e.points[p - 1].position, e.points[p].position);
      scratch_.push_back({exitLane_, p});
      if (covered >= clear) break;
    }
  }
  if (path_.size() + scratch_.size() > kMaxPath) {  // no room on its way yet: next step
    waiting_ = TrafficWait::Junction;
    blocker_ = 0;
    return false;
  }
  // In line with the others waiting for these zones, unless it already stands in one (put
  // down there): then it goes first, as it must get out before anyone can come in.
  bool inside = false;
  for (const PathPoint& p : path_)
    if (p.held && network_->inZone(p.lane, p.point)) {
      inside = true;
      break;
    }
  const uint64_t queue = inside ? RoadNetwork::kFirst : queue_ ? queue_ : RoadNetwork::kNoQueue;
  if (!network_->reserveAll(id_, scratch_, queue)) {
    if (!queue_ && !inside) {
      queue_ = network_->queuePlace();
      network_->reserveAll(id_, scratch_, queue_);  // refused again, now in line
    }
    waiting_ = TrafficWait::Junction;
    blocker_ = 0;
    for (auto [lane, point] : scratch_)
      if (const int b = network_->blockerOf(id_, lane, point)) {
        blocker_ = b;
        junctionBlockedAt_ = {lane, point};
        break;
      }
    return false;
  }
  for (auto [lane, point] : scratch_) appendPoint(lane, point);
  junctionBlockedAt_ = {-1, -1};
  queue_ = 0;
  // The way now ends on the exit lane; its own end is chosen when the way gets there.
  nextLane_ = -1;
  exitLane_ = -1;
  return true;
}

int TrafficCarAI::junctionAfterZone(int lane, int point) {
  // Only the last few metres of a lane count as its stop line: a zone further back (a
  // crossing half-way along a street) is driven into point by point.
  constexpr float kStopLine = 10;
  const Lane& l = network_->lanes[lane];
  if (l.isJunction || !network_->inZone(lane, point)) return -1;
  float left = 0;
  for (int p = point; p + 1 < static_cast<int>(l.points.size()); ++p) {
    left += glm::distance(l.points[p].position, l.points[p + 1].position);
    if (left > kStopLine) return -1;
  }
  if (nextLane_ < 0) nextLane_ = chooseNext(lane);
  return nextLane_ >= 0 && network_->lanes[nextLane_].isJunction ? nextLane_ : -1;
}

bool TrafficCarAI::extendTo(float target) {
  while (path_.back().dist < target) {
    if (path_.size() >= kMaxPath) return true;  // far enough; more next step
    const PathPoint last = path_.back();
    const Lane& l = network_->lanes[last.lane];
    if (last.point + 1 < static_cast<int>(l.points.size())) {
      if (const int j = junctionAfterZone(last.lane, last.point + 1); j >= 0) {
        if (!takeJunction(j, last.lane, last.point + 1)) return false;
        continue;
      }
      if (const int b = network_->blockerOf(id_, last.lane, last.point + 1)) {
        waiting_ = l.points[last.point + 1].reservationId ? TrafficWait::Car : TrafficWait::Zone;
        blocker_ = b;
        blockedAt_ = {last.lane, last.point + 1};
        blockedDist_ = last.dist + glm::distance(l.points[last.point].position,
                                                 l.points[last.point + 1].position);
        return false;
      }
      network_->reservePoint(id_, last.lane, last.point + 1);
      appendPoint(last.lane, last.point + 1);
      continue;
    }
    if (nextLane_ < 0) nextLane_ = chooseNext(last.lane);
    if (nextLane_ < 0) {
      waiting_ = TrafficWait::LaneEnd;
      blocker_ = 0;
      return false;
    }
    const Lane& n = network_->lanes[nextLane_];
    if (n.isJunction) {
      if (!takeJunction(nextLane_)) return false;
      continue;
    }
    if (const int b = network_->blockerOf(id_, nextLane_, 0)) {
      waiting_ = n.points[0].reservationId ? TrafficWait::Car : TrafficWait::Zone;
      blocker_ = b;
      blockedAt_ = {nextLane_, 0};
      blockedDist_ = last.dist + glm::distance(l.points[last.point].position, n.points[0].position);
      return false;
    }
    network_->reservePoint(id_, nextLane_, 0);
    appendPoint(nextLane_, 0);
    nextLane_ = -1;
  }
  return true;
}

float TrafficCarAI::desiredSpeedAhead() const {
  // The lane under the front, and every slower lane ahead within braking reach: arrive at
  // each at no more than its own speed, braking comfortably.
  size_t f = 0;
  while (f + 1 < path_.size() && path_[f + 1].dist <= front_) ++f;
  float v0 = path_[f].speed;
  const float b2 = 2 * driving.comfortableDeceleration;
  for (size_t i = f + 1; i < path_.size(); ++i)
    if (path_[i].lane != path_[i - 1].lane) {
      const float d = std::max(0.0f, path_[i].dist - front_);
      if (b2 * d >= v0 * v0) break;  // too far ahead to slow it below v0 yet
      const float vi = path_[i].speed;
      if (vi < v0) v0 = std::min(v0, std::sqrt(vi * vi + b2 * d));
    }
  return std::max(v0, 0.1f);
}

float TrafficCarAI::gapTo(const TrafficCarAI& other) const {
  if (blockedAt_.first < 0) return -1;
  for (const PathPoint& p : other.path_)
    if (p.lane == blockedAt_.first && p.point == blockedAt_.second) {
      const float otherRear = other.front_ - other.length;
      // Where `other`'s rear is on this car's way: behind the shared point by as much as it is
      // on its own.
      return blockedDist_ - (p.dist - otherRear) - front_;
    }
  return -1;
}

// --- one step -------------------------------------------------------------------------------

void TrafficCarAI::fixedStepUpdate(float dt) {
  if (!enabledAI || !initialized) return;
  stepTime_ += dt;
  if (!network_ || path_.empty()) {
    waiting_ = TrafficWait::NoRoute;
    speed_ = acceleration_ = 0;
    return;
  }
  if (upSideDown_) {  // lying on its roof: it goes nowhere until it is put back
    speed_ = acceleration_ = 0;
    return;
  }
  releasePassed();

  const DrivingParameters& d = driving;
  const float v = speed_;
  const float a = d.maxAcceleration, b = d.comfortableDeceleration;
  // Reserve what stopping needs with room to spare: the IDM's own gap at this speed.
  const float lookahead = d.minimumGap + v * d.timeHeadway + v * v / (2 * b) + 1;
  blockedAt_ = {-1, -1};
  blocked_ = !extendTo(front_ + lookahead);
  if (!blocked_) {
    waiting_ = TrafficWait::None;
    blocker_ = 0;
  }

  const float v0 = desiredSpeedAhead();
  const float ratio = (v / v0) * (v / v0);
  const float free = 1 - ratio * ratio;
  const float sqrtAB = 2 * std::sqrt(a * b);
  float accel = a * free;
  // The car ahead, when it holds the point this car could not take.
  bool leaderSeen = false, obstacle = false;
  if (blocked_ && waiting_ == TrafficWait::Car)
    if (const TrafficCarAI* leader = network_->driver(blocker_); leader && leader != this) {
      const float gap = gapTo(*leader);
      if (gap >= 0) {
        leaderSeen = obstacle = true;
        const float dv = v - leader->speed_;
        const float want = d.minimumGap + std::max(0.0f, v * d.timeHeadway + v * dv / sqrtAB);
        const float s = std::max(gap, 0.01f);
        accel = std::min(accel, a * (free - (want / s) * (want / s)));
      }
    }
  // The end of the reserved run is a standing obstacle when something holds the way beyond
  // it; otherwise it moves on with the car and matters only if it is too close to stop.
  const float toEnd = path_.back().dist - front_;
  const float stopping = v * v / (2 * b) + kStopMargin;
  if ((blocked_ && !leaderSeen) || toEnd < stopping) {
    const float want = kStopMargin + std::max(0.0f, v * d.timeHeadway + v * v / sqrtAB);
    const float s = std::max(toEnd, 0.01f);
    obstacle = true;
    accel = std::min(accel, a * (free - (want / s) * (want / s)));
  }
  accel = std::clamp(accel, -d.maxDeceleration, a);

  float vNext = v + accel * dt;
  float moved;
  if (vNext < 0) {  // stops within the step
    moved = accel < 0 ? -v * v / (2 * accel) : 0;
    vNext = 0;
  } else {
    moved = (v + vNext) * 0.5f * dt;
  }
  // The model only creeps towards its stopping gap; a car that close and that slow has stopped.
  if (obstacle && vNext < 0.1f && accel < 0.1f * a) vNext = 0, moved = 0;
  front_ += moved;
  if (front_ >= path_.back().dist) {  // never past what it holds
    front_ = path_.back().dist;
    vNext = 0;
  }
  speed_ = vNext;
  acceleration_ = accel;
  throttle_ = accel >= -0.1f * b ? std::clamp(speed_ / v0, 0.0f, 1.0f) : 0.0f;
  brake_ = std::clamp(-accel / b, 0.0f, 1.0f);
  if (moved > 0 || !havePose_) computePose();  // a standing car keeps its pose
}

namespace {

// The rotation that turns the forward axis onto `dir` (any length) with no roll: a turn about
// the up axis, then a tilt about the right axis, each from its cosine (half angles by the
// half-angle formulas, no trigonometry).
Quat headingRotation(const Vec3& dir) {
  const float h = std::sqrt(dir.x * dir.x + dir.z * dir.z);
  Quat yaw(1, 0, 0, 0), pitch(1, 0, 0, 0);
  if (h > 1e-6f) {
    const float c = dir.z / h;  // cos of the heading from +z towards +x
    const float sHalf = std::sqrt(std::max(0.0f, (1 - c) * 0.5f));
    yaw = Quat(std::sqrt(std::max(0.0f, (1 + c) * 0.5f)), 0, dir.x < 0 ? -sHalf : sHalf, 0);
  }
  if (dir.y != 0) {
    // cos of the tilt; nose down is a positive turn about x.
    const float c = std::min(1.0f, h / std::sqrt(h * h + dir.y * dir.y));
    const float sHalf = std::sqrt(std::max(0.0f, (1 - c) * 0.5f));
    pitch = Quat(std::sqrt(std::max(0.0f, (1 + c) * 0.5f)), dir.y > 0 ? -sHalf : sHalf, 0, 0);
  }
  return yaw * pitch;
}

}  // namespace

void TrafficCarAI::computePose() {
  if (!network_ || path_.empty()) return;
  size_t at = 0;  // rear, front and just ahead, in increasing order: one pass
  rearPos_ = positionAt(front_ - length, at) + pointOffset_;
  frontPos_ = positionAt(front_, at) + pointOffset_;
  // The body spans its bumpers: its middle is halfway between them (on a bend, just inside
  // the way, as a real car's is).
  posePosition_ = (frontPos_ + rearPos_) * 0.5f + kUp * rideHeight;
  const Vec3 dir = frontPos_ - rearPos_;
  const float len2 = glm::dot(dir, dir);
  if (len2 > 1e-8f) poseRotation_ = headingRotation(dir);
  havePose_ = true;
  // Steering: how far the way turns from the body's heading just ahead of the front, full
  // at 45° or more (atan by a polynomial good to a quarter of a degree). Only an AI whose
  // commands someone reads (a pedestrian's animation) works it out.
  if (!onAIUpdate) return;
  const Vec3 ahead = positionAt(front_ + std::max(1.0f, length / 2), at) + pointOffset_ - frontPos_;
  const float cross = dir.z * ahead.x - dir.x * ahead.z;  // + to the right
  const float dot = dir.x * ahead.x + dir.z * ahead.z;
  if (len2 > 1e-8f) {
    if (dot <= 0 || std::abs(cross) >= dot) {
      steering_ = cross > 0 ? 1.0f : cross < 0 ? -1.0f : 0.0f;
    } else {
      const float t = cross / dot;
      steering_ = t * (0.7854f + 0.273f * (1 - std::abs(t))) / 0.7854f;
    }
  }
}

void TrafficCarAI::applyPose() {
  if (!enabledAI) return;
  Transform& t = transform();
  const float elapsed = stepTime_;
  stepTime_ = 0;
  // Something other than the AI (an explosion, a push) turned it over since the last pose.
  upSideDown_ = t.up().y < 0;
  if (upSideDown_) {
    upSideDownTime_ += elapsed;
    if (respawnIfUpSideDown_ && upSideDownTime_ >= respawnUpSideDownTime) {
      // Back on its wheels where it was on its way.
      upSideDown_ = false;
      upSideDownTime_ = 0;
      if (Rigidbody* body = body_.get()) {
        body->setVelocity({0, 0, 0});
        body->setAngularVelocity({0, 0, 0});
      }
    }
  } else {
    upSideDownTime_ = 0;
  }
  if (!upSideDown_ && havePose_) t.setPositionAndRotation(posePosition_, poseRotation_);
  // Out of its volume's box, and into another's.
  if (volume_ && !volume_->contains(t.position())) leaveVolume();
  if (!volume_)
    for (TrafficVolume* v : runtime().service<TrafficVolumes>().enabled)
      if (v->contains(t.position())) {
        v->add(this);
        break;
      }
  if (onAIUpdate) onAIUpdate(steering_, brake_, throttle_, upSideDown_);
}

// --- state ----------------------------------------------------------------------------------

int TrafficCarAI::lane() const {
  if (path_.empty()) return -1;
  size_t f = 0;
  while (f + 1 < path_.size() && path_[f + 1].dist <= front_) ++f;
  return path_[f].lane;
}

int TrafficCarAI::point() const {
  for (const PathPoint& p : path_)
    if (p.dist >= front_) return p.point;
  return path_.empty() ? -1 : path_.back().point;
}

std::pair<int, int> TrafficCarAI::firstReserved() const {
  for (const PathPoint& p : path_)
    if (p.held) return {p.lane, p.point};
  return {-1, -1};
}

std::pair<int, int> TrafficCarAI::lastReserved() const {
  if (path_.empty() || !path_.back().held) return {-1, -1};
  return {path_.back().lane, path_.back().point};
}

namespace {

bool readVehicleType(TrafficCarAI& ai, const nlohmann::json& v, const ConfigSection& at,
                     const std::string& key, std::string& error) {
  for (VehicleType t : {VehicleType::Car, VehicleType::Bike, VehicleType::Pedestrian})
    if (v.is_string() && v.get<std::string>() == vehicleTypeName(t)) {
      ai.vehicleType = t;
      return true;
    }
  error = at.fail(key, "expected \"Car\", \"Bike\" or \"Pedestrian\"");
  return false;
}

nlohmann::json run(std::pair<int, int> p) {
  return nlohmann::json::array({p.first, p.second});
}

}  // namespace

const Fields<TrafficCarAI>& TrafficCarAI::fields() {
  using T = TrafficCarAI;
  static const auto table =
      Fields<T>()
          .field("vehicleType", &T::vehicleType, {.dump = false}, readVehicleType)
          .computed("kind", [](const T& a) { return vehicleTypeName(a.vehicleType); })
          .field("length", &T::length, {.unit = "m", .min = 0.1, .max = 100, .config = true})
          .field("driving", &T::driving, {.config = true})
          .field("respawnUpSideDownTime", &T::respawnUpSideDownTime,
                 {.unit = "s", .min = 0, .max = 600, .config = true})
          .field("rideHeight", &T::rideHeight, {.unit = "m", .min = -5, .max = 5, .config = true})
          .field("initialized", &T::initialized)
          .field("spawning", &T::spawning)
          .field("enabledAI", &T::enabledAI)
          .field("reservedForEventTrigger", &T::reservedForEventTrigger)
          .field("multithreading", &T::multithreading)
          .computed("id", [](const T& a) { return a.id(); })
          .computed("lane", [](const T& a) { return a.lane(); })
          .computed("point", [](const T& a) { return a.point(); })
          .computed("speed", [](const T& a) { return a.speed(); })
          .computed("reservedFirst", [](const T& a) { return run(a.firstReserved()); })
          .computed("reservedLast", [](const T& a) { return run(a.lastReserved()); })
          .computed("waitingFor", [](const T& a) { return trafficWaitName(a.waitingFor()); })
          .computed("waitingForCar", [](const T& a) { return a.waitingForCar(); });
  return table;
}

}  // namespace citywide::platform
