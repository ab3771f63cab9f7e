#pragma once
// Pedestrians: a walking character on the sidewalk lanes, driven by the same traffic AI as a
// car. PedestrianController turns the AI's commands into a walking speed and a turn, which
// Locomotion feeds to the animator's "Speed", "AngularSpeed" and "Direction" parameters. A hit
// pedestrian runs for 10 s.
#include <string_view>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::platform {
class Animator;
class Rigidbody;
class TrafficCarAI;
}  // namespace citywide::platform

namespace citywide::traffic {

// Moves `current` towards `target` as an animator parameter with a damping time would: at once
// with no damping, else by the share of the way a first-order lag of `dampTime` seconds covers
// in `dt` seconds. A huge damping time holds the value.
float dampedParameter(float current, float target, float dampTime, float dt);

// The walking animation's driver, one per pedestrian.
class Locomotion {
 public:
  Locomotion() = default;
  explicit Locomotion(platform::Animator* animator) : m_Animator(animator) {}

  // One animation update: speed in the walk cycle's units, direction in degrees (negative is
  // to the left), dt the frame's seconds.
  void Do(float speed, float direction, float dt);

  platform::Animator* m_Animator = nullptr;
  static constexpr std::string_view m_SpeedId = "Speed";
  static constexpr std::string_view m_AgularSpeedId = "AngularSpeed";
  static constexpr std::string_view m_DirectionId = "Direction";
  float m_SpeedDampTime = 0.1f;          // seconds
  float m_AnguarSpeedDampTime = 0.25f;   // seconds
  float m_DirectionResponseTime = 0.2f;  // seconds: the turn rate is direction over this
};

class PedestrianController : public platform::Component {
 public:
  CITYWIDE_FIELDS(PedestrianController);
  float speedMultiplier = 1.5f;              // walking speed at full throttle
  float speed = 1;                           // sent to the animation driver
  float direction = 0;                       // last steering from the AI, -1..1
  bool isHit = false;                        // running after a hit
  static constexpr double kHitSeconds = 10;  // game seconds of running after a hit
  static constexpr float kHitSpeed = 5;
  static constexpr float kMaxTurnDegrees = 45;  // full steering

  platform::Animator* animator = nullptr;
  platform::Rigidbody* body = nullptr;
  Locomotion locomotion;

  // The AI's command callback: steering -1..1, brake and throttle 0..1.
  void OnAIUpdate(float steering, float brake, float throttle, bool isUpSideDown);
  // The body's velocity in the pedestrian's own axes (the AI's speed callback).
  platform::Vec3 UpdateSpeed() const;
  // Makes the pedestrian run for kHitSeconds; a second hit meanwhile does not extend them.
  void IAmHit();

  void start() override;
  void onEnable() override;
  void update() override;

 private:
  platform::Routine hitRoutine();
};

}  // namespace citywide::traffic
