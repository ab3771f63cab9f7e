/*
 * Runs the powers' set-up in two stages, template registration and then scene building, by handing
 * each stage on to the panel, power and gadget installers.
 */
#include "powers/install.hpp"

#include "core/game_controller.hpp"
#include "powers/gadgets_install.hpp"
#include "powers/power_effects.hpp"
#include "powers/power_panel.hpp"
#include "powers/power_templates.hpp"

namespace citywide::powers {

void registerTemplates(platform::Runtime& rt) {
  registerPowerTemplates(rt);
  registerGadgetTemplates(rt);
}

// b.hud and b.controller must both be set, as they are dereferenced here without a check.
void install(core::GameplayBuild& b) {
  buildPowerPanel(*b.hud, *b.controller);
  setUpPowerDoubles(*b.controller);
  addPowerEffects(*b.controller);
  installGadgets(b);
}

}  // namespace citywide::powers
