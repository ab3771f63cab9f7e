/*
 * Builds, on first use, the table that exposes a line's width and points, both in metres; colour
 * is not listed.
 */
#include "platform/media/line.hpp"

namespace citywide::platform {

const Fields<LineRenderer>& LineRenderer::fields() {
  static const auto table = Fields<LineRenderer>()
                                .field("width", &LineRenderer::width, {.unit = "m", .min = 0})
                                .field("positions", &LineRenderer::positions, {.unit = "m"});
  return table;
}

}  // namespace citywide::platform
