#include "missions/game_level_call_handler.hpp"

#include "core/names.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::missions {

using namespace platform;

void GameLevelCallHandler::awake() {
  runtime().setInstance<GameLevelCallHandler>(*this);
  core::Link<core::LevelCompleteHandler>::set(*this);
}

void GameLevelCallHandler::onDestroy() {
  core::Link<core::LevelCompleteHandler>::clear(*this);
}

void GameLevelCallHandler::CallBackLevelComplete() {
  Runtime& rt = runtime();
  SettingsStore& s = rt.settings();
  s.setInt(core::keys::QuestNumber, s.getInt(core::keys::QuestNumber) + 1);
  rt.setTimeScale(1);
  s.setInt(core::keys::coins, s.getInt(core::keys::coins) + kQuestCoins);
}

}  // namespace citywide::missions
