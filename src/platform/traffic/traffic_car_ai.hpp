#pragma once
// The driving AI of one traffic car, bike or pedestrian. It drives its object along the road
// network's lanes: it holds the points under and ahead of it (RoadNetwork reservations), keeps
// its distance to whatever is ahead with the Intelligent Driver Model, picks a next lane at a
// lane's end, and moves its object (a kinematic body) to where it has got to.
//
// Threading: fixedStepUpdate() reads the network, the reservations and other AIs' driving state
// and writes only this AI's driving state and its reservations; it touches no scene object,
// transform, physics or other component. So a worker may run every car's step, one car after
// another, while the game thread leaves traffic alone; applyPose() then puts each car where its
// last step took it, on the game thread. Without a worker (multithreading false) the AI runs
// both itself at each fixed step.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/traffic/traffic_network.hpp"

namespace citywide::platform {

class Random;
class Rigidbody;
class TrafficVolume;

// How one kind of vehicle drives: the Intelligent Driver Model's parameters.
//   a = maxAcceleration · [1 − (v / v0)⁴ − (s* / s)²],
//   s* = minimumGap + v · timeHeadway + v · Δv / (2 √(maxAcceleration · comfortableDeceleration))
// with v0 the desired speed, s the gap to what is ahead and Δv the speed at which it closes.
struct DrivingParameters {
  CITYWIDE_STRUCT_FIELDS(DrivingParameters);
  float desiredSpeedFactor = 1;       // of the lane's speed limit
  float maxSpeed = 40;                // metres per second; the desired speed never exceeds it
  float timeHeadway = 1.2f;           // seconds
  float minimumGap = 2;               // metres, bumper to bumper when stopped
  float maxAcceleration = 1.5f;       // m/s²
  float comfortableDeceleration = 2;  // m/s²
  // The hardest the AI brakes when something is suddenly in the way, m/s².
  float maxDeceleration = 8;

  // The defaults of a kind: cars as above; bikes a little quicker off the line; pedestrians at
  // a walk, close behind each other.
  static DrivingParameters forType(VehicleType type);
};

// What an AI is waiting for, when it is not moving freely (dumps and replays show it).
enum class TrafficWait : uint8_t {
  None,      // driving freely
  Car,       // the point ahead is held by another car
  Zone,      // the point ahead is in a conflict zone another car holds
  Junction,  // the junction lane ahead (and the way out of it) is not free as a whole
  LaneEnd,   // the lane ends with no lane this vehicle may take
  NoRoute,   // not placed on the network (no reserved points, or no network)
};
const char* trafficWaitName(TrafficWait wait);

class TrafficCarAI : public Component {
 public:
  CITYWIDE_FIELDS(TrafficCarAI);

  // --- configured ---------------------------------------------------------------------------
  VehicleType vehicleType = VehicleType::Car;
  float length = 4.5f;  // metres along the object's forward axis
  DrivingParameters driving;
  float respawnUpSideDownTime = 2;  // seconds upside down before it is put back upright
  // Height of the object's origin above the lane, metres.
  float rideHeight = 0;

  // --- flags --------------------------------------------------------------------------------
  bool initialized = false;  // set in awake once the configuration is usable
  bool spawning = false;     // the spawner is placing it
  bool enabledAI = false;    // driving
  bool reservedForEventTrigger = false;
  bool multithreading = false;  // a worker runs fixedStepUpdate; the AI does not run itself

  // --- callbacks, called on the game thread only ---------------------------------------------
  // Set them before the AI drives: its step (perhaps on the worker) looks whether onAIUpdate is
  // set, to work out the steering only for an AI whose commands are read.
  std::function<void()> farRangeCallback;
  std::function<void()> closerRangeCallback;
  std::function<void(float steering, float brake, float throttle, bool upSideDown)> onAIUpdate;
  std::function<Vec3()> speedCallback;

  // Its reservation id: > 0, unique in its runtime.
  int id() const { return id_; }

  // The network it drives on (registers the AI there, so cars behind find it).
  void setLanes(RoadNetwork* network);
  RoadNetwork* lanes() const { return network_; }
  // Takes a run the caller reserved for this AI on `lane` (points in driving order).
  void setReservedPoints(int lane, std::vector<int> points);
  // Places the AI on `lane`: its middle on the middle point of its reserved run (the spawner
  // puts the object there), or on `currentWaypoint` when it has no run on that lane. The other
  // indices are kept for dumps.
  void initializeWaypoint(int lane, int previousCurveWaypoint, int currentWaypoint,
                          int previousWaypoint, bool respawnIfUpSideDown);
  // Added to every lane point to get the world position.
  void setPointOffset(const Vec3& offset) {
    if (offset != pointOffset_) havePose_ = false;  // the next step places it anew
    pointOffset_ = offset;
  }
  // Lane choices at a lane's end draw from this generator (the runtime's shared one until set).
  void setRandom(Random& random) { random_ = &random; }

  // Reactivates the object, stops its body and starts driving.
  void enableAI();
  // Stops driving, frees its reservations and leaves its traffic volume; with deactivateObject
  // the object is switched off, at once when `immediately`, else at its next fixed step.
  void disableAI(bool deactivateObject, bool immediately);
  // Frees its reservations and forgets where it was going (a car the player takes).
  void resetRoute();

  // One step of driving, dt seconds (see the threading note at the top).
  void fixedStepUpdate(float dt);
  // Game thread: moves the object to the pose of the last step and reports the commands.
  void applyPose();

  // --- driving state (dumps, tests, the spawner) --------------------------------------------
  int lane() const;   // of the car's front; -1 when not on the network
  int point() const;  // the next point ahead of its front on that lane
  float speed() const { return speed_; }
  float acceleration() const { return acceleration_; }
  TrafficWait waitingFor() const { return waiting_; }
  int waitingForCar() const { return blocker_; }  // the car in the way, 0 for none
  // The reserved run, first and last {lane, point}; {-1, -1} when none.
  std::pair<int, int> firstReserved() const;
  std::pair<int, int> lastReserved() const;
  // World positions of the front and rear bumpers along the path, from the last step.
  Vec3 frontPosition() const { return frontPos_; }
  Vec3 rearPosition() const { return rearPos_; }
  Vec3 posePosition() const { return posePosition_; }
  Quat poseRotation() const { return poseRotation_; }
  bool upSideDown() const { return upSideDown_; }
  TrafficVolume* volume() const;
  // The distance (metres) from this car's front to the rear of `other` along this car's way,
  // when `other` holds a point this car's way reaches next; negative when unknown.
  float gapTo(const TrafficCarAI& other) const;
  // Path distance of the front, metres from the first point kept.
  float frontDistance() const { return front_; }

  // Called by the network when it is destroyed first.
  void forgetNetwork(const RoadNetwork& network);

 protected:
  void joined() override;
  void awake() override;
  void fixedUpdate() override;
  void onDestroy() override;

 private:
  friend class TrafficVolume;
  // One point of the way ahead: a lane point and its distance along the way.
  struct PathPoint {
    Vec3 position{0, 0, 0};  // the lane point's, without the point offset
    int lane = -1;
    int point = -1;
    float dist = 0;
    float speed = 0;   // the vehicle's desired speed on the point's lane, m/s
    bool held = true;  // false once the rear has passed it (kept for the pose only)
  };
  // Along the way (without the point offset), extrapolated beyond its ends. `from` is a
  // segment to start the search at, left on the segment found: positions asked for in
  // increasing order cost one pass.
  Vec3 positionAt(float dist, size_t& from) const;
  void releasePassed();
  void dropPath();  // frees the points of its way and forgets it
  // Extends the held way towards `target` (path distance); false when something is in the way.
  bool extendTo(float target);
  bool takeJunction(int junction, int fromLane = -1, int fromPoint = -1);
  // The junction lane a zone point near the end of `lane` leads into, or -1.
  int junctionAfterZone(int lane, int point);
  int chooseNext(int lane);  // -1 when no next lane takes this vehicle
  void appendPoint(int lane, int point);
  void computePose();
  float desiredSpeedAhead() const;
  void leaveVolume();
  void checkConfiguration();

  int id_ = 0;
  RoadNetwork* network_ = nullptr;
  Random* random_ = nullptr;
  Vec3 pointOffset_{0, 0, 0};
  std::vector<PathPoint> path_;  // reserved up front; the way from just behind the rear on
  std::vector<std::pair<int, int>> scratch_;  // a junction run being taken
  float front_ = 0;                           // path distance of the front bumper
  float speed_ = 0, acceleration_ = 0;
  int nextLane_ = -1;  // chosen for the end of the way's last lane; -1 before the choice
  int exitLane_ = -1;  // chosen for the end of the junction lane next, while waiting for it
  // The point this step could not take, and its distance along the way.
  std::pair<int, int> blockedAt_{-1, -1};
  std::pair<int, int> junctionBlockedAt_{-1, -1};
  uint64_t queue_ = 0;  // its place in line for the junction ahead, 0 while not waiting  // the
                        // point of the junction run in the way
  float blockedDist_ = 0;
  bool blocked_ = false;
  TrafficWait waiting_ = TrafficWait::NoRoute;
  int blocker_ = 0;
  // Waypoint indices as the spawner gave them.
  int previousCurveWaypoint_ = -1, currentWaypoint_ = -1, previousWaypoint_ = -1;
  bool respawnIfUpSideDown_ = false;
  bool deactivatePending_ = false;
  // Pose of the last step.
  Vec3 posePosition_{0, 0, 0};
  Quat poseRotation_{1, 0, 0, 0};
  Vec3 frontPos_{0, 0, 0}, rearPos_{0, 0, 0};
  bool havePose_ = false;
  float steering_ = 0, throttle_ = 0, brake_ = 0;
  float stepTime_ = 0;  // game seconds stepped since the last applyPose
  float upSideDownTime_ = 0;
  bool upSideDown_ = false;
  // Its volume. A plain pointer, not a handle: the spawner's worker adds cars to volumes, and
  // handles are the game thread's. The volume clears it when it is destroyed, and the AI
  // leaves the volume's list when it is.
  TrafficVolume* volume_ = nullptr;
  Handle<Rigidbody> body_;
  bool configurationChecked_ = false;
};

// Hands out reservation ids, one per AI, per runtime (a runtime service).
class TrafficIds {
 public:
  int next() { return ++last_; }

 private:
  int last_ = 0;
};

}  // namespace citywide::platform
