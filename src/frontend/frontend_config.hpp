#pragma once
// assets/frontend.json: what the front end takes from configuration rather than code — the
// roster's characters and prices, the store and web addresses, the daily-reward calendar, and
// whether the menu hands straight on to the open world.
#include <string>
#include <vector>

#include "platform/runtime/config_file.hpp"
#include "platform/runtime/fields.hpp"

namespace citywide::frontend {

struct FrontendConfig {
  CITYWIDE_STRUCT_FIELDS(FrontendConfig);
  // The store page is "market://details?id=" followed by this.
  std::string applicationId = "com.citywide.game";
  std::string developerPage;  // the maker's page in the store ("More apps")
  std::string privacyPolicy;  // web address
  // The roster, in page order: resource names of characters and their prices in coins. Index 0
  // is owned from the first start, whatever its price.
  std::vector<std::string> rosterNames{"FireManNew1", "FireManNew2", "FireManNew3", "FireManGreen"};
  std::vector<int> rosterPrices{0, 300, 600, 1000};
  // Coins of each day of the daily-reward calendar, in turn.
  std::vector<int> dailyRewards{100, 200, 300, 400, 500, 600, 1000};
  // The menu loads the open world at its first frame (the phone build's start-up path).
  bool openWorldAtStart = false;

  std::string storePage() const { return "market://details?id=" + applicationId; }
};

// Reads and checks the file: unknown keys, types, names that are no character, a price list
// that does not match the names; "<file>:<line>: <key>: <reason>" on failure.
bool loadFrontendConfig(const std::string& path, FrontendConfig& out, std::string& error);
bool readFrontendConfig(const platform::ConfigFile& file, FrontendConfig& out, std::string& error);

}  // namespace citywide::frontend
