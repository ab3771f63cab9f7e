/*
 * Fills a FrontendConfig from a parsed JSON file and refuses values the front end could not use.
 * One table ties keys to members with their ranges and ends with a check that spans several
 * fields. Loading parses the file, reads it through that table into a local object and hands the
 * result over only when both steps have passed.
 */
#include "frontend/frontend_config.hpp"

#include <algorithm>
#include <string_view>

#include "core/names.hpp"

namespace citywide::frontend {

using platform::FieldFault;

namespace {

bool isCharacter(std::string_view name) {
  for (const char* c : core::resources::kCharacters)
    if (name == c) return true;
  return false;
}

}  // namespace

const platform::Fields<FrontendConfig>& FrontendConfig::fields() {
  using C = FrontendConfig;
  static const auto table =
      platform::Fields<C>()
          .field("applicationId", &C::applicationId, {.config = true})
          .field("developerPage", &C::developerPage, {.config = true})
          .field("privacyPolicy", &C::privacyPolicy, {.config = true})
          .field("rosterNames", &C::rosterNames, {.config = true})
          .field("rosterPrices", &C::rosterPrices, {.min = 0, .max = 1000000000, .config = true})
          .field("dailyRewards", &C::dailyRewards, {.min = 0, .max = 1000000, .config = true})
          .field("openWorldAtStart", &C::openWorldAtStart, {.config = true})
          .check([](const C& c) -> std::optional<FieldFault> {
            if (c.applicationId.empty()) return FieldFault{"applicationId", "must not be empty"};
            if (c.rosterNames.empty()) return FieldFault{"rosterNames", "needs one character"};
            for (const std::string& n : c.rosterNames)
              if (!isCharacter(n)) return FieldFault{"rosterNames", "'" + n + "' is no character"};
            // Prices pair with names by index, so the lengths must agree: four names with three
            // prices would leave the last character without one.
            if (c.rosterPrices.size() != c.rosterNames.size())
              return FieldFault{"rosterPrices", "needs one price per roster name"};
            return std::nullopt;
          });
  return table;
}

bool readFrontendConfig(const platform::ConfigFile& file, FrontendConfig& out, std::string& error) {
  // Reading into a local keeps a failed read from leaving out half changed; the caller still has
  // its old values, with the reason in error.
  FrontendConfig c;
  if (!FrontendConfig::fields().read(c, {file, file.root(), ""}, error)) return false;
  out = std::move(c);
  return true;
}

bool loadFrontendConfig(const std::string& path, FrontendConfig& out, std::string& error) {
  platform::ConfigFile file(path);
  return file.parse(error) && readFrontendConfig(file, out, error);
}

}  // namespace citywide::frontend
