#include "traffic/npc_activator.hpp"

namespace citywide::traffic {

const platform::Fields<NpcActivator>& NpcActivator::fields() {
  static const auto table =
      platform::Fields<NpcActivator>().field("activateOnStart", &NpcActivator::activateOnStart);
  return table;
}

}  // namespace citywide::traffic
