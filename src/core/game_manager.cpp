#include "core/game_manager.hpp"

namespace citywide::core {

MGameManager& MGameManager::Instance() {
  static MGameManager instance;
  return instance;
}

void MGameManager::ResetMe() {
  GangsterKilledCount = 0;
  TotalGangsterToKill = 0;
  stuntCapturePointCount = 0;
  totalPointsToCapture = 0;
  MissionType.clear();
}

void MGameManager::resetProcessState() {
  Instance() = MGameManager{};
}

}  // namespace citywide::core
