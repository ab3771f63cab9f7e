#include "scenes/scenes.hpp"

namespace citywide::scenes {

// Stand-in while the game's scenes are written: empty scenes under their real names.
bool registerAll(platform::Runtime& rt, const Assets&, std::string&) {
  for (const char* name : {"NewNewMenu", "OpenWorld", "Tutorial"})
    rt.registerScene(name, [](platform::Scene& s) { s.createObject("Player"); });
  return true;
}

platform::GameObject* player(platform::Runtime& rt) { return rt.find("Player"); }

}  // namespace citywide::scenes
