#include "powers/laser.hpp"

#include <nlohmann/json.hpp>

#include "platform/describe.hpp"

namespace citywide::powers {

using namespace platform;

void LaserHandler::awake() {
  instance_ = this;
}

void LaserHandler::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["LaserButton"] = pathOf(LaserButton);
  out["LaserOverloading"] = pathOf(LaserOverloading);
  if (const Image* bar = LaserOverloading.get()) out["overload"] = bar->fillAmount();
}

}  // namespace citywide::powers
