#include "platform/runtime/config.hpp"

#include <set>
#include <string>
#include <tuple>

#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

namespace {
// What this runtime has reported: component (by handle slot and generation) and field.
struct ReportedFaults {
  std::set<std::tuple<uint32_t, uint32_t, std::string>, std::less<>> seen;
};
}  // namespace

void reportMissing(const Component& owner, std::string_view field) {
  auto key = std::make_tuple(owner.handleIndex(), owner.handleGeneration(), std::string(field));
  if (!owner.runtime().service<ReportedFaults>().seen.insert(std::move(key)).second) return;
  log::error("{}: {}.{} is not set (configuration fault)", owner.gameObject().path(),
             owner.typeName(), field);
}

}  // namespace citywide::platform
