#include "police/police_controller.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace citywide::police {

void MPoliceController::UpdateStars(int str) { stars = std::clamp(str, 0, 5); }

void MPoliceController::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["stars"] = stars;
}

}  // namespace citywide::police
