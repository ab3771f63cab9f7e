#include "missions/install.hpp"

#include "core/game_controller.hpp"
#include "missions/game_level_call_handler.hpp"
#include "missions/result_dialogs.hpp"

namespace citywide::missions {

void install(core::GameplayBuild& b) {
  platform::GameObject& levelHandler = b.scene.createObject("GameLevelCallHandler");
  levelHandler.addComponent<GameLevelCallHandler>();
  buildResultDialogs(*b.hud, *b.controller);
}

}  // namespace citywide::missions
