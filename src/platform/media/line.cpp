#include "platform/media/line.hpp"

#include <nlohmann/json.hpp>

#include "platform/runtime/describe.hpp"

namespace citywide::platform {

void LineRenderer::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["width"] = width;
  auto& pts = out["positions"] = nlohmann::json::array();
  for (const Vec3& p : positions) pts.push_back(toJson(p));
}

}  // namespace citywide::platform
