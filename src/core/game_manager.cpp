/*
 * Zeroes each progress count together with its total and empties MissionType.
 */
#include "core/game_manager.hpp"

namespace citywide::core {

void MGameManager::ResetMe() {
  GangsterKilledCount = 0;
  TotalGangsterToKill = 0;
  stuntCapturePointCount = 0;
  totalPointsToCapture = 0;
  MissionType.clear();
}

}  // namespace citywide::core
