/*
 * Reads the advert settings from a JSON file into AdsAssets and refuses the file at the first
 * thing wrong, with a message that points at the key. loadAdsAssets() parses the text and
 * readAdsAssets() passes each section to its own reader. Every reader returns false with error
 * filled, and the callers stop there, so the first message survives. Results collect in a local
 * AdsAssets that replaces the caller's only after the last section has passed.
 */
#include "ads/ads_config.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "ads/ads_manager.hpp"
#include "platform/runtime/fields.hpp"

namespace citywide::ads {

using nlohmann::json;
using platform::ConfigFile;
using platform::ConfigSection;

namespace {

// Both lists are indexed by their unit enum, so their order must match it. The orders differ:
// "banner" is at 2 here and at 0 in the direct list.
constexpr std::string_view kMediatedKeys[kMediatedUnits] = {"interstitial", "rewarded", "banner",
                                                            "mediumRectangle", "appOpen"};
constexpr std::string_view kDirectKeys[kDirectUnits] = {
    "banner",  "mediumRectangle", "interstitial", "rewarded",
    "appOpen", "adaptiveBanner",  "customBanner"};

// The cast to unsigned char matters: std::isdigit is undefined for negative values, which a plain
// char above 127 can give.
bool digits(std::string_view s, size_t n) {
  return s.size() == n &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A section that must be an object when present; `out` null when absent.
bool section(const ConfigSection& at, std::string_view key, const json*& out, std::string& error) {
  return at.object(key, out, error);
}

bool readIds(const ConfigSection& at, AdsIDS& ids, std::string& error) {
  if (!at.onlyKeys({"mediationKey", "mediated", "direct"}, error)) return false;
  const auto key = at.value.find("mediationKey");
  if (key == at.value.end()) {
    error = at.fail("mediationKey", "missing: the mediation service key");
    return false;
  }
  // The type is tested first because get<std::string>() throws on a value that is not text.
  if (!key->is_string() || !platform::AdServices::validServiceKey(key->get<std::string>())) {
    error = at.fail("mediationKey", "expected 86 letters, digits, '-' or '_'");
    return false;
  }
  ids.mediationKey = key->get<std::string>();

  // Reads one network's identifiers. keys and out run in parallel, so out must hold at least as
  // many entries as keys. Each listed key is required and an unlisted one is refused, which
  // catches a misspelt name.
  auto units = [&](std::string_view name, std::span<const std::string_view> keys,
                   std::span<std::string> out, bool (*valid)(std::string_view),
                   std::string_view form) {
    const json* o = nullptr;
    if (!section(at, name, o, error)) return false;
    if (!o) {
      error = at.fail(name, "missing: the network's unit identifiers");
      return false;
    }
    const ConfigSection units = at.child(name, *o);
    std::set<std::string, std::less<>> allowed(keys.begin(), keys.end());
    if (!units.onlyKeys(allowed, error)) return false;
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto it = o->find(keys[i]);
      if (it == o->end()) {
        error = units.fail(keys[i], "missing: a unit identifier");
        return false;
      }
      // The reason names the form only: identifiers stay out of messages.
      if (!it->is_string() || !valid(it->get<std::string>())) {
        error = units.fail(keys[i], std::string("expected ") + std::string(form));
        return false;
      }
      out[i] = it->get<std::string>();
    }
    return true;
  };
  // The direct units are read only if the mediated ones passed, so a second failure cannot
  // overwrite the first message.
  return units("mediated", kMediatedKeys, ids.mediated, validMediatedUnit,
               "16 hexadecimal digits") &&
         units("direct", kDirectKeys, ids.direct, validDirectUnit,
               "\"ca-app-pub-\", 16 digits, \"/\" and 10 digits");
}

// The section and each of its keys are optional; what is absent keeps the default already in out.
bool readRemote(const ConfigSection& at, AdsAssets& out, std::string& error) {
  if (!at.onlyKeys({"fetchSeconds", "fetchFails", "values"}, error)) return false;
  if (const auto it = at.value.find("fetchSeconds");
      it != at.value.end() && !platform::readValue(out.fetchSeconds, *it, at, "fetchSeconds",
                                                   {.unit = "s", .min = 0, .max = 3600}, error))
    return false;
  if (const auto it = at.value.find("fetchFails");
      it != at.value.end() &&
      !platform::readValue(out.fetchFails, *it, at, "fetchFails", {}, error))
    return false;
  const json* values = nullptr;
  if (!section(at, "values", values, error)) return false;
  if (!values) return true;
  const ConfigSection v = at.child("values", *values);
  for (auto it = values->begin(); it != values->end(); ++it) {
    // The key's kind decides the accepted JSON type and form: flags are stored as booleans, all
    // other kinds as text.
    const std::optional<RemoteKind> kind = AdsManager::remoteKind(it.key());
    if (!kind) {
      error = v.fail(it.key(), "unknown key of the remote configuration");
      return false;
    }
    if (*kind == RemoteKind::Flag) {
      if (!it->is_boolean()) {
        error = v.fail(it.key(), "expected true or false");
        return false;
      }
      out.remote[it.key()] = it->get<bool>();
      continue;
    }
    if (!it->is_string()) {
      error = v.fail(it.key(), "expected text");
      return false;
    }
    const std::string text = it->get<std::string>();
    // An empty identifier is accepted here, unlike under "ids", where each unit must have the full
    // form.
    if (*kind == RemoteKind::MediatedUnit && !text.empty() && !validMediatedUnit(text)) {
      error = v.fail(it.key(), "expected \"\" or 16 hexadecimal digits");
      return false;
    }
    if (*kind == RemoteKind::DirectUnit && !text.empty() && !validDirectUnit(text)) {
      error = v.fail(it.key(), "expected \"\" or \"ca-app-pub-\", 16 digits, \"/\" and 10 digits");
      return false;
    }
    if (*kind == RemoteKind::Seconds) {
      // The whole text must be a number: "45" leaves end at the terminator, "45s" leaves it at the
      // s and is refused. Writing !(s >= 0) also refuses NaN, and the upper bound refuses
      // infinity. The empty test comes first because end is then still null.
      char* end = nullptr;
      const double s = text.empty() ? -1 : std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(s >= 0) || s > 1e6) {
        error = v.fail(it.key(), "expected a decimal number of seconds >= 0 as text, e.g. \"45\"");
        return false;
      }
    }
    // Seconds are stored as the original text too; the number parsed above serves only as a check.
    out.remote[it.key()] = text;
  }
  return true;
}

bool readCrossPromotion(const ConfigSection& at, AdsAssets& out, std::string& error) {
  if (!at.onlyKeys({"apps"}, error)) return false;
  const auto apps = at.value.find("apps");
  if (apps == at.value.end()) return true;
  if (!apps->is_array()) {
    error = at.fail("apps", "expected a list of {\"name\", \"address\"}");
    return false;
  }
  for (size_t i = 0; i < apps->size(); ++i) {
    // The index goes into the key so that a message names the entry, such as apps[1] for the
    // second.
    const std::string key = "apps[" + std::to_string(i) + "]";
    const json& app = (*apps)[i];
    if (!app.is_object()) {
      error = at.fail(key, "expected {\"name\", \"address\"}");
      return false;
    }
    const ConfigSection a = at.child(key, app);
    if (!a.onlyKeys({"name", "address"}, error)) return false;
    std::string name, address;
    // One loop applies the same rule to both texts: present, a string and not empty. Through the
    // pointer each value lands in its own variable.
    for (auto [k, v] : {std::pair{"name", &name}, {"address", &address}}) {
      const auto it = app.find(k);
      if (it == app.end() || !it->is_string() || it->get<std::string>().empty()) {
        error = a.fail(k, "expected text that is not empty");
        return false;
      }
      *v = it->get<std::string>();
    }
    out.crossPromotion.emplace_back(std::move(name), std::move(address));
  }
  return true;
}

}  // namespace

std::string_view mediatedUnitKey(MediatedUnit u) {
  return kMediatedKeys[static_cast<size_t>(u)];
}
std::string_view directUnitKey(DirectUnit u) {
  return kDirectKeys[static_cast<size_t>(u)];
}

// Upper and lower case hexadecimal digits both pass.
bool validMediatedUnit(std::string_view id) {
  return id.size() == 16 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The length is fixed by the parts: 11 characters of prefix, 16 digits, a slash and 10 digits make
// 38. The split is at the first slash; a second one fails because the rest must be digits only.
bool validDirectUnit(std::string_view id) {
  constexpr std::string_view kPrefix = "ca-app-pub-";
  if (!id.starts_with(kPrefix)) return false;
  id.remove_prefix(kPrefix.size());
  const size_t slash = id.find('/');
  return slash != std::string_view::npos && digits(id.substr(0, slash), 16) &&
         digits(id.substr(slash + 1), 10);
}

// On failure out is untouched, whatever was read before. Only "ids" is required; the other
// sections may be missing and leave their defaults.
bool readAdsAssets(const ConfigFile& file, AdsAssets& out, std::string& error) {
  const ConfigSection top{file, file.root(), ""};
  if (!top.onlyKeys({"online", "networks", "ids", "remoteConfig", "crossPromotion"}, error))
    return false;
  AdsAssets a;
  if (const auto it = top.value.find("online");
      it != top.value.end() && !platform::readValue(a.online, *it, top, "online", {}, error))
    return false;

  const json* networks = nullptr;
  if (!section(top, "networks", networks, error)) return false;
  if (networks) {
    const ConfigSection n = top.child("networks", *networks);
    if (!n.onlyKeys({"mediated", "direct"}, error)) return false;
    // The pointer in each pair sends the fields into the matching member of a. A network that is
    // not listed keeps its default configuration.
    for (auto [name, config] : {std::pair{"mediated", &a.mediated}, {"direct", &a.direct}}) {
      const json* o = nullptr;
      if (!section(n, name, o, error)) return false;
      if (o && !platform::AdNetworkConfig::fields().read(*config, n.child(name, *o), error))
        return false;
    }
  }

  const json* ids = nullptr;
  if (!section(top, "ids", ids, error)) return false;
  if (!ids) {
    error = top.fail("ids", "missing: the unit identifiers and the mediation service key");
    return false;
  }
  if (!readIds(top.child("ids", *ids), a.ids, error)) return false;

  const json* remote = nullptr;
  if (!section(top, "remoteConfig", remote, error)) return false;
  if (remote && !readRemote(top.child("remoteConfig", *remote), a, error)) return false;

  const json* promo = nullptr;
  if (!section(top, "crossPromotion", promo, error)) return false;
  if (promo && !readCrossPromotion(top.child("crossPromotion", *promo), a, error)) return false;
  out = std::move(a);
  return true;
}

// A parse failure stops before any section is read, so error then holds the parser's message.
bool loadAdsAssets(const std::string& path, AdsAssets& out, std::string& error) {
  ConfigFile file(path);
  return file.parse(error) && readAdsAssets(file, out, error);
}

}  // namespace citywide::ads
