#pragma once
// The missions' part of a gameplay scene: the quest sequence's completion entry and the death,
// out-of-time, pause and mission-passed dialogs on the HUD.
#include "core/gameplay_build.hpp"

namespace citywide::missions {

void install(core::GameplayBuild& b);

}  // namespace citywide::missions
