#pragma once
// The frame-rate guard: on a device that cannot keep 24 frames a second, it shortens the
// cameras' view and thins the traffic, in three steps over the first 20 s, and never undoes
// them.
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::platform {
class Camera;
}

namespace citywide::traffic {

class MTSTrafficSpawner;

class GameplayPerformance : public platform::Component {
 public:
  CITYWIDE_FIELDS(GameplayPerformance);
  std::vector<platform::Handle<platform::Camera>> allCamera;
  platform::Handle<MTSTrafficSpawner> trafficSpawner;
  float avgFrameRate = 0;  // frames since the game started per second of game time

  static constexpr float kMinFrameRate = 24;

 protected:
  void onEnable() override;

 private:
  platform::Routine guard();
  bool slow();  // refreshes avgFrameRate
  void setFarClip(float metres);
};

}  // namespace citywide::traffic
