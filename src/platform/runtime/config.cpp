#include "platform/runtime/config.hpp"

#include <set>
#include <string>
#include <tuple>

#include "platform/runtime/log.hpp"

namespace citywide::platform {

namespace {
std::set<std::tuple<uint32_t, uint32_t, std::string>, std::less<>>& reported() {
  static std::set<std::tuple<uint32_t, uint32_t, std::string>, std::less<>> s;
  return s;
}
}  // namespace

void reportMissing(const Component& owner, std::string_view field) {
  auto key = std::make_tuple(owner.handleIndex(), owner.handleGeneration(), std::string(field));
  if (!reported().insert(std::move(key)).second) return;
  log::error("{}: {}.{} is not set (configuration fault)", owner.gameObject().path(),
             owner.typeName(), field);
}

void resetReportedFaults() {
  reported().clear();
}

}  // namespace citywide::platform
