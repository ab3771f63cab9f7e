/*
 * Deals out the listed apps in rotation, with a separate cursor for each variant.
 */
#include "platform/services/cross_promotion.hpp"

namespace citywide::platform {

const CrossPromotion::App* CrossPromotion::nextItem(Variant variant) {
  if (apps_.empty()) return nullptr;
  size_t& at = next_[static_cast<size_t>(variant)];
  // Wrapped before use: the second cursor starts at 1, which is past a one-app list.
  const App* app = &apps_[at % apps_.size()];
  at = (at + 1) % apps_.size();
  ++updates_;
  return app;
}

}  // namespace citywide::platform
