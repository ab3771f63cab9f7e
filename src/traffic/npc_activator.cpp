#include "traffic/npc_activator.hpp"

#include <nlohmann/json.hpp>

namespace citywide::traffic {

void NpcActivator::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["activateOnStart"] = activateOnStart;
}

}  // namespace citywide::traffic
