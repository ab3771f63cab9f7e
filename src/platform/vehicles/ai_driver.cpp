#include "platform/vehicles/ai_driver.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/runtime/config.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

namespace {

// Metres beyond stopDistance the target must go before a stopped car sets off again, so a
// target standing at the edge does not make it creep on and off.
constexpr float kResumeMargin = 3;
// Forward speed (m/s) under which a stopped car's brake is let go: held longer, the brake pedal
// would engage reverse; the controller holds a standstill itself.
constexpr float kBrakeReleaseSpeed = 1;
// A car pushing with at least this throttle under kStuckSpeed km/h for kStuckSeconds backs off
// for kReverseSeconds.
constexpr float kStuckThrottle = 0.5f, kStuckSpeed = 2, kStuckSeconds = 1.5f,
                kReverseSeconds = 1.2f;
// The speed it takes a bend of kSharpBend or more at, km/h; gentler bends are taken faster, in
// proportion. A street corner is some 10 m round: 25 km/h keeps the car on it.
constexpr float kCornerSpeed = 25;
constexpr float kSharpBend = glm::pi<float>() / 3;
// Seconds of travel added to lookAhead: further ahead cuts corners wider.
constexpr float kLookAheadTime = 0.3f;
// Metres ahead on the route at most that it looks for turns to slow down for.
constexpr float kMaxCornerScan = 80;
// Metres to the next lane over, where a lane running the car's way is looked for.
constexpr float kLaneWidth = 3.5f;

float flatDistance(const Vec3& a, const Vec3& b) {
  return glm::length(Vec2(a.x - b.x, a.z - b.z));
}

float segmentLength(const Lane& lane, int from, int to) {
  float sum = 0;
  for (int i = from; i < to; ++i)
    sum += glm::length(lane.points[i + 1].position - lane.points[i].position);
  return sum;
}

}  // namespace

void CarAIDriver::onEnable() {
  car_ = gameObject().getComponent<VehicleController>();
  planned_ = false;
  route_.clear();
  routeLanes_.clear();
  next_ = 0;
  stuck_ = reversing_ = 0;
}

void CarAIDriver::onDisable() {
  if (VehicleController* car = car_.get()) car->externalInputs = {};
  mode_ = Mode::Idle;
}

void CarAIDriver::fixedUpdate() {
  if (!car_) car_ = gameObject().getComponent<VehicleController>();
  if (!require(*this, car_, "controller")) return;
  VehicleController& car = *car_;
  const Transform* goalTransform = target.get();
  if (!goalTransform) {
    mode_ = Mode::Idle;
    car.externalInputs = {};
    car.externalInputs.brake = car.forwardSpeed() > kBrakeReleaseSpeed ? 1.0f : 0.0f;
    return;
  }
  const Vec3 position = transform().position();
  const Vec3 goal = goalTransform->position();
  const float distance = flatDistance(position, goal);
  const float resume = stopDistance + (mode_ == Mode::Stopped ? kResumeMargin : 0);
  if (distance <= resume) {
    mode_ = Mode::Stopped;
    planned_ = false;
    route_.clear();
    routeLanes_.clear();
    VehicleInputs& out = car.externalInputs;
    out = {};
    if (car.forwardSpeed() > kBrakeReleaseSpeed)
      out.brake = 1;
    else if (car.forwardSpeed() < -kBrakeReleaseSpeed)
      out.throttle = 1;  // backing: the throttle brakes
    return;
  }
  const double now = runtime().time();
  if (!planned_ || now - plannedAt_ >= replanInterval || route_.empty()) plan(position, goal);
  follow(car, goal, distance, static_cast<float>(runtime().fixedDeltaTime()));
}

void CarAIDriver::plan(const Vec3& from, const Vec3& goal) {
  planned_ = true;
  plannedAt_ = runtime().time();
  // A road route still near goes on from the lane point being driven for: a new plan from the
  // nearest point might pick the lane beside it, or the facing one, and turn the car about.
  LanePointRef resume;
  if (mode_ == Mode::Road && next_ < routeLanes_.size() && routeLanes_[next_].lane >= 0 &&
      flatDistance(from, route_[next_]) <= roadSearchRadius)
    resume = {routeLanes_[next_].lane, routeLanes_[next_].point - 1, 0};
  route_.clear();
  routeLanes_.clear();
  next_ = 0;
  if (flatDistance(from, goal) > directDistance) {
    if (planRoad(from, goal, resume)) {
      mode_ = Mode::Road;
      return;
    }
    if (planMesh(from, goal)) {
      mode_ = Mode::Mesh;
      return;
    }
  }
  route_.push_back(goal);
  routeLanes_.assign(1, {-1, -1});
  mode_ = Mode::Direct;
}

LanePointRef CarAIDriver::startPoint(const RoadNetwork& net, const Vec3& from) const {
  // The nearest point of a lane running the way the car faces, when one is about as near.
  Vec3 forward = transform().forward();
  forward.y = 0;
  const Vec3 right =
      glm::length(forward) > 1e-3f ? glm::cross(kUp, glm::normalize(forward)) : kRight;
  auto along = [&](const LanePointRef& r) {
    const Lane& l = net.lanes[r.lane];
    const int p = std::min(r.point, static_cast<int>(l.points.size()) - 2);
    return glm::dot(l.points[p + 1].position - l.points[p].position, forward) >= 0;
  };
  const LanePointRef nearest = net.nearestPoint(from, roadSearchRadius, LaneKind::Road);
  if (!nearest.valid() || along(nearest)) return nearest;
  for (float side : {kLaneWidth, -kLaneWidth}) {
    const LanePointRef r = net.nearestPoint(from + right * side, roadSearchRadius, LaneKind::Road);
    if (r.valid() && along(r)) return r;
  }
  return nearest;
}

const std::vector<float>& CarAIDriver::laneLengths(const RoadNetwork& net) {
  const size_t points = net.pointCount();
  if (lengthsOf_ == &net && laneLengths_.size() == net.lanes.size() && lengthsPoints_ == points)
    return laneLengths_;
  laneLengths_.resize(net.lanes.size());
  for (size_t i = 0; i < net.lanes.size(); ++i) laneLengths_[i] = net.lanes[i].length();
  lengthsOf_ = &net;
  lengthsPoints_ = points;
  failedCount_ = failedNext_ = 0;  // another network, or this one changed
  return laneLengths_;
}

bool CarAIDriver::planRoad(const Vec3& from, const Vec3& goal, const LanePointRef& resume) {
  if (!roads) roads = runtime().findObjectOfType<RoadNetwork>();
  const RoadNetwork* net = roads.get();
  if (!net || net->lanes.empty()) return false;
  const LanePointRef a = resume.valid() ? resume : startPoint(*net, from);
  const LanePointRef b = net->nearestPoint(goal, roadSearchRadius, LaneKind::Road);
  if (!a.valid() || !b.valid()) return false;
  const Lane& startLane = net->lanes[a.lane];
  const Lane& goalLane = net->lanes[b.lane];
  auto push = [&](const Lane& lane, int first, int last) {
    for (int i = first; i <= last; ++i) {
      route_.push_back(lane.points[i].position);
      routeLanes_.push_back({lane.id, i});
    }
  };
  if (a.lane == b.lane && a.point <= b.point) {
    push(startLane, a.point + 1, b.point);
    route_.push_back(goal);
    routeLanes_.push_back({-1, -1});
    return true;
  }

  // A* over lanes: the cost of a lane is the distance to its end, the estimate the straight
  // line from there to the target's lane point.
  const size_t n = net->lanes.size();
  const std::vector<float>& lengths = laneLengths(*net);
  const std::pair<int, int> pair{a.lane, b.lane};
  if (std::find(failed_, failed_ + failedCount_, pair) != failed_ + failedCount_) return false;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  cost_.assign(n, kInf);
  from_.assign(n, -1);
  open_.clear();
  const Vec3 goalPoint = goalLane.points[b.point].position;
  auto estimate = [&](int lane) {
    return glm::length(net->lanes[lane].points.back().position - goalPoint);
  };
  const int lastOfStart = static_cast<int>(startLane.points.size()) - 1;
  cost_[a.lane] = segmentLength(startLane, a.point, lastOfStart);
  open_.push_back({cost_[a.lane] + estimate(a.lane), a.lane});
  const float goalPart = segmentLength(goalLane, 0, b.point);
  float best = kInf;
  int bestBefore = -1;
  while (!open_.empty()) {
    std::pop_heap(open_.begin(), open_.end(), std::greater<>());
    const auto [f, lane] = open_.back();
    open_.pop_back();
    if (f >= best) break;
    if (f > cost_[lane] + estimate(lane) + 1e-3f) continue;  // a stale entry
    for (int next : net->nextLanes(lane)) {
      if (next == b.lane && cost_[lane] + goalPart < best) {
        best = cost_[lane] + goalPart;
        bestBefore = lane;
      }
      const Lane* l = net->lane(next);
      if (!l || l->isSidewalk || l->points.size() < 2) continue;
      const float c = cost_[lane] + lengths[static_cast<size_t>(next)];
      if (c < cost_[next]) {
        cost_[next] = c;
        from_[next] = lane;
        open_.push_back({c + estimate(next), next});
        std::push_heap(open_.begin(), open_.end(), std::greater<>());
      }
    }
  }
  // A road route far longer than the straight way (a one-way loop round several blocks) loses
  // the target; the car then cuts across by the mesh, as a pursuer would.
  if (bestBefore >= 0 && best > maxDetour * glm::length(goalPoint - from)) bestBefore = -1;
  if (bestBefore < 0) {
    failed_[failedNext_] = pair;
    failedNext_ = (failedNext_ + 1) % kFailedPairs;
    failedCount_ = std::min(failedCount_ + 1, kFailedPairs);
    return false;
  }
  chain_.clear();
  for (int lane = bestBefore; lane != a.lane; lane = from_[lane]) {
    if (lane < 0) return false;
    chain_.push_back(lane);
  }
  std::reverse(chain_.begin(), chain_.end());
  push(startLane, a.point + 1, lastOfStart);
  for (int lane : chain_) {
    const Lane& l = net->lanes[lane];
    push(l, 1, static_cast<int>(l.points.size()) - 1);
  }
  push(goalLane, 1, b.point);
  route_.push_back(goal);
  routeLanes_.push_back({-1, -1});
  return true;
}

bool CarAIDriver::planMesh(const Vec3& from, const Vec3& goal) {
  NavMesh& nav = runtime().system<NavMesh>();
  if (!nav.calculatePath(from, goal, path_) || path_.corners.size() < 2) return false;
  route_.assign(path_.corners.begin() + 1, path_.corners.end());
  if (path_.status == PathStatus::Complete) route_.back() = goal;
  routeLanes_.assign(route_.size(), {-1, -1});
  return true;
}

void CarAIDriver::follow(VehicleController& car, const Vec3& goal, float distance, float dt) {
  VehicleInputs& out = car.externalInputs;
  out = {};
  const Vec3 position = transform().position();
  // The target moves: the route's end follows it between plans.
  if (mode_ != Mode::Mesh || next_ + 1 >= route_.size()) route_.back() = goal;
  const float speedMs = std::abs(car.forwardSpeed());
  const float reach = lookAhead + kLookAheadTime * speedMs;
  while (next_ + 1 < route_.size() && flatDistance(position, route_[next_]) < reach) ++next_;
  const Vec3 aim = route_[next_];

  Vec3 forward = transform().forward();
  forward.y = 0;
  if (glm::length(forward) < 1e-3f) return;  // on its nose or tail
  forward = glm::normalize(forward);
  const Vec3 right = glm::cross(kUp, forward);
  const Vec3 to = aim - position;
  const float along = glm::dot(to, forward), side = glm::dot(to, right);
  const float bearing = std::atan2(side, along);  // radians, positive to the right
  const float ahead = std::max(glm::length(Vec2(along, side)), 1.0f);
  // Pure pursuit: the wheel angle of the arc through the aim point.
  const float wheelAngle =
      glm::degrees(std::atan(2 * car.tuning.wheelBase * std::sin(bearing) / ahead));
  float steer = car.tuning.maxSteerAngle > 0
                    ? std::clamp(wheelAngle / car.tuning.maxSteerAngle, -1.0f, 1.0f)
                    : 0;
  // An aim point behind: full lock towards its side (the right when dead behind). The arc's
  // formula asks ever less steering the further round it is, and none at all dead behind, so a
  // car facing away from its target would drive off from it.
  if (along < 0) steer = side < 0 ? -1.0f : 1.0f;

  const float top = std::min(maxSpeed, car.tuning.maxSpeed);
  float desired = lerp(top, kCornerSpeed, std::abs(bearing) / kSharpBend);
  // The bends ahead, as far as it takes to brake for them: the speed it may have now to be down
  // to each bend's speed by the time it gets there.
  const float scan = std::min(kMaxCornerScan, speedMs * speedMs / (2 * brakingDeceleration) + 10);
  float travelled = flatDistance(position, route_[next_]);
  for (size_t k = next_; k + 1 < route_.size() && travelled < scan; ++k) {
    Vec3 d = route_[k + 1] - route_[k];
    d.y = 0;
    const float step = glm::length(d);
    if (step < 1e-3f) continue;
    const float bend = std::acos(std::clamp(glm::dot(d / step, forward), -1.0f, 1.0f));
    const float bendSpeed = lerp(top, kCornerSpeed, bend / kSharpBend) / kMetresPerSecondToKmh;
    desired =
        std::min(desired, std::sqrt(bendSpeed * bendSpeed + 2 * brakingDeceleration * travelled) *
                              kMetresPerSecondToKmh);
    travelled += step;
  }
  const float toStop = std::max(distance - stopDistance, 0.0f);
  desired = std::min(desired, std::sqrt(2 * brakingDeceleration * toStop) * kMetresPerSecondToKmh);
  const float kmh = car.forwardSpeed() * kMetresPerSecondToKmh;
  float throttle = 0, brake = 0;
  if (kmh < desired)
    throttle = std::clamp((desired - kmh) / 10, 0.0f, 1.0f);
  else if (kmh > desired + 3 && car.forwardSpeed() > kBrakeReleaseSpeed)
    brake = std::clamp((kmh - desired) / 15, 0.0f, 1.0f);

  if (reversing_ > 0) {
    reversing_ -= dt;
    out.brake = 1;  // at a standstill the brake drives backwards
    out.steer = -steer;
    return;
  }
  stuck_ = throttle >= kStuckThrottle && std::abs(kmh) < kStuckSpeed ? stuck_ + dt : 0;
  if (stuck_ > kStuckSeconds) {
    stuck_ = 0;
    reversing_ = kReverseSeconds;
  }
  out.throttle = throttle;
  out.brake = brake;
  out.steer = steer;
}

const Fields<CarAIDriver>& CarAIDriver::fields() {
  using T = CarAIDriver;
  static const auto table =
      Fields<T>()
          .field("target", &T::target)
          .field("stopDistance", &T::stopDistance, {.unit = "m", .min = 0, .config = true})
          .field("maxSpeed", &T::maxSpeed, {.unit = "km/h", .min = 0, .config = true})
          .field("roadSearchRadius", &T::roadSearchRadius, {.unit = "m", .min = 0, .config = true})
          .field("directDistance", &T::directDistance, {.unit = "m", .min = 0, .config = true})
          .field("maxDetour", &T::maxDetour, {.min = 1, .config = true})
          .field("replanInterval", &T::replanInterval, {.unit = "s", .min = 0.02, .config = true})
          .field("lookAhead", &T::lookAhead, {.unit = "m", .min = 0.5, .config = true})
          .field("brakingDeceleration", &T::brakingDeceleration,
                 {.unit = "m/s2", .min = 0.5, .config = true})
          .field("mode", &T::mode_,
                 [](const Mode& m) {
                   constexpr const char* names[] = {"Idle", "Road", "Mesh", "Direct", "Stopped"};
                   return names[static_cast<int>(m)];
                 })
          .computed("routePoints", [](const T& d) { return d.route_.size(); });
  return table;
}

}  // namespace citywide::platform
