#pragma once
// Game-wide state that crosses scene loads: the chosen character and the counters of the
// running mission. One per runtime (the game's "one per process"), created on first use and
// kept until the runtime goes, so it survives scene loads.
#include <string>

#include "platform/runtime/math.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

class MGameManager {
 public:
  static MGameManager& Instance(platform::Runtime& rt) { return rt.service<MGameManager>(); }

  int stuntCapturePointCount = 0;
  int totalPointsToCapture = 0;
  int GangsterKilledCount = 0;
  int TotalGangsterToKill = 0;
  std::string MissionType;
  int reward = 1000;
  std::string playerName = "FireManNew1";
  float destroyedForce = 20000;
  platform::Vec3 direction{0, 1, 0};

  // Clears the running mission's counters; reward, playerName and the wreck force stay.
  void ResetMe();
};

}  // namespace citywide::core
