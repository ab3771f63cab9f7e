#pragma once
// A polyline, e.g. a computed path drawn for debugging. Headless: it only holds the points.
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

class LineRenderer : public Component {
 public:
  CITYWIDE_FIELDS(LineRenderer);
  std::vector<Vec3> positions;
  float width = 0.1f;  // metres
  Color color{};
};

}  // namespace citywide::platform
