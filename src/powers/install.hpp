#pragma once
// The powers' part of the game: the effect templates, and in a gameplay scene the power panel
// on the HUD and the power doubles' effects.
#include "core/gameplay_build.hpp"

namespace citywide::powers {

void registerTemplates(platform::Runtime& rt);
void install(core::GameplayBuild& b);

}  // namespace citywide::powers
