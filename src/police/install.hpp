#pragma once
// The police's part of a gameplay scene: the wanted level (open world only), the star dispatch
// with its escape area and the busted bar. The unit templates carry other folders' components
// too (the NPC activator, the pooler), so the scenes compose them.
#include <string>

#include "core/gameplay_build.hpp"

namespace citywide::police {

// Checks the "wanted", "police" and "helicopter" sections of the configuration before anything
// is built.
bool checkConfig(const platform::ConfigSection& top, std::string& error);
void install(core::GameplayBuild& b);

}  // namespace citywide::police
