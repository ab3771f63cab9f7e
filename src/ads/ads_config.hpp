#pragma once
// assets/ads.json: how the simulated advertising networks behave, the advert unit identifiers
// and the mediation service key, and what the remote configuration serves. Read and checked
// before anything is built, with "<file>:<line>: <key>: <reason>" errors that name the key but
// never echo an identifier.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/services/advertising.hpp"
#include "platform/services/remote_config.hpp"

namespace citywide::ads {

// The mediated network's units, in the order of the identifier store.
enum class MediatedUnit { Interstitial, Rewarded, Banner, MediumRectangle, AppOpen };
inline constexpr size_t kMediatedUnits = 5;
// The direct network's units.
enum class DirectUnit {
  Banner,
  MediumRectangle,
  Interstitial,
  Rewarded,
  AppOpen,
  AdaptiveBanner,
  CustomBanner
};
inline constexpr size_t kDirectUnits = 7;

// The identifier store (AdsIDS): set at start-up from the file, parts replaced by the remote
// configuration's custom identifiers. One per runtime; never dumped, never logged.
struct AdsIDS {
  std::string mediationKey;
  std::array<std::string, kMediatedUnits> mediated;
  std::array<std::string, kDirectUnits> direct;

  static AdsIDS& of(platform::Runtime& rt) { return rt.service<AdsIDS>(); }
  const std::string& unit(MediatedUnit u) const { return mediated[static_cast<size_t>(u)]; }
  const std::string& unit(DirectUnit u) const { return direct[static_cast<size_t>(u)]; }
};

// A mediated unit identifier: 16 hexadecimal digits.
bool validMediatedUnit(std::string_view id);
// A direct unit identifier, publisher and slot: "ca-app-pub-" 16 digits "/" 10 digits.
bool validDirectUnit(std::string_view id);

struct AdsAssets {
  bool online = true;  // the device's network reachability at start
  platform::AdNetworkConfig mediated, direct;
  AdsIDS ids;
  double fetchSeconds = 1;  // how long the remote configuration's fetch takes, real seconds
  bool fetchFails = false;
  platform::RemoteConfig::Values remote;  // what the remote configuration serves
  // The cross-promotion descriptor: each app's name and store address; none, no descriptor.
  std::vector<std::pair<std::string, std::string>> crossPromotion;
};

// The file's keys: "online", "networks" {"mediated", "direct"}, "ids" {"mediationKey",
// "mediated" {...}, "direct" {...}}, "remoteConfig" {"fetchSeconds", "fetchFails", "values"},
// "crossPromotion" {"apps": [{"name", "address"}]}. Every identifier must be present and of its
// form; remote values must be known keys of the kind the manager reads (flags true/false, the rest
// text).
bool loadAdsAssets(const std::string& path, AdsAssets& out, std::string& error);
bool readAdsAssets(const platform::ConfigFile& file, AdsAssets& out, std::string& error);

// The names the identifiers go by in the file and in the remote configuration's custom keys.
std::string_view mediatedUnitKey(MediatedUnit u);
std::string_view directUnitKey(DirectUnit u);

}  // namespace citywide::ads
