/*
 * Plays the part of advert networks: random draws and a clock decide what happens to each request,
 * and events report it. Every advert kind has its own slot in a network, which load() takes from
 * Empty through Loading to Ready, and show() on to Showing until end() or a failure empties it.
 * Delayed callbacks carry the slot's token and do nothing once it has moved on. The service holds
 * two networks that share one clock and one random generator, and it lets one full-screen advert
 * at a time be open across both.
 */
#include "platform/services/advertising.hpp"

#include <algorithm>

namespace citywide::platform {

std::string_view adKindName(AdKind kind) {
  switch (kind) {
    case AdKind::Banner:
      return "banner";
    case AdKind::MediumRectangle:
      return "medium rectangle";
    case AdKind::Interstitial:
      return "interstitial";
    case AdKind::Rewarded:
      return "rewarded video";
    case AdKind::AppOpen:
      return "app-open advert";
  }
  return "advert";
}

std::string_view adErrorName(int code) {
  switch (code) {
    case ad_error::kInvalidRequest:
      return "invalid request";
    case ad_error::kNetwork:
      return "network error";
    case ad_error::kNoFill:
      return "no fill";
    case ad_error::kNotReady:
      return "not ready";
    case ad_error::kAlreadyShowing:
      return "another advert is showing";
    case ad_error::kShowFailed:
      return "failed while opening";
    default:
      return "internal error";
  }
}

// The table is built on the first call and shared afterwards. Each field has its own limits; the
// check at the end compares two fields, which limits on one field cannot do.
const Fields<AdNetworkConfig>& AdNetworkConfig::fields() {
  using C = AdNetworkConfig;
  constexpr double kLongest = 3600;  // seconds: beyond an hour a setting is a typing slip
  static const auto table =
      Fields<C>()
          .field("initSeconds", &C::initSeconds,
                 {.unit = "s", .min = 0, .max = kLongest, .config = true})
          .field("fillRate", &C::fillRate, {.unit = "0..1", .min = 0, .max = 1, .config = true})
          .field("loadSecondsMin", &C::loadSecondsMin,
                 {.unit = "s", .min = 0, .max = kLongest, .config = true})
          .field("loadSecondsMax", &C::loadSecondsMax,
                 {.unit = "s", .min = 0, .max = kLongest, .config = true})
          .field("interstitialSeconds", &C::interstitialSeconds,
                 {.unit = "s", .min = 0.1, .max = kLongest, .config = true})
          .field("rewardedSeconds", &C::rewardedSeconds,
                 {.unit = "s", .min = 0.1, .max = kLongest, .config = true})
          .field("appOpenSeconds", &C::appOpenSeconds,
                 {.unit = "s", .min = 0.1, .max = kLongest, .config = true})
          .field("showFailRate", &C::showFailRate,
                 {.unit = "0..1", .min = 0, .max = 1, .config = true})
          .check([](const C& c) -> std::optional<FieldFault> {
            // Equal bounds pass and give a fixed latency. A minimum of 5 with a maximum of 2 is
            // reported against loadSecondsMax.
            if (c.loadSecondsMax < c.loadSecondsMin)
              return FieldFault{"loadSecondsMax", fmt::format("{} is below loadSecondsMin {}",
                                                              c.loadSecondsMax, c.loadSecondsMin)};
            return std::nullopt;
          });
  return table;
}

namespace {
// A chance that is certain either way draws nothing, so a configuration without chance keeps
// the shared generator's sequence as the game alone would use it.
bool chance(Random& random, double rate) {
  if (rate <= 0) return false;
  if (rate >= 1) return true;
  return random.value() < rate;
}
// Equal bounds return lo without a draw, for the same reason as in chance().
double between(Random& random, double lo, double hi) {
  if (hi <= lo) return lo;
  return random.range(static_cast<float>(lo), static_cast<float>(hi));
}
}  // namespace

// --- one network ---------------------------------------------------------------------------

void AdNetwork::load(AdKind kind, std::string unit) {
  Slot& s = slot(kind);
  // A slot that is loading, ready or showing ignores the request without an event, so the unit of
  // the first request stands.
  if (s.state != State::Empty) return;
  s.state = State::Loading;
  s.unit = std::move(unit);
  const uint64_t token = ++s.token;
  // The outcome is known when asked (it is the network's answer on its way back), so the draws
  // happen in the order of the requests.
  int failure = -1;
  // The order matters: the fill draw is made only for a request that has passed the checks before
  // it.
  if (s.unit.empty() || !serving())
    failure = ad_error::kInvalidRequest;
  else if (!services_.online())
    failure = ad_error::kNetwork;
  else if (!chance(services_.random(), config_.fillRate))
    failure = ad_error::kNoFill;
  // The latency applies to failures too, so a refused request is also answered after a delay.
  const double latency =
      between(services_.random(), config_.loadSecondsMin, config_.loadSecondsMax);
  services_.clock().after(latency, [this, kind, token, failure] {
    Slot& now = slot(kind);
    if (now.token != token || now.state != State::Loading) return;
    ++now.token;
    if (failure >= 0) {
      // The state changes before the event is raised, so a handler that calls load() for the same
      // kind finds the slot Empty and can retry.
      now.state = State::Empty;
      events.loadFailed.raise(kind, failure);
    } else {
      now.state = State::Ready;
      events.loaded.raise(kind);
    }
  });
}

double AdNetwork::playSeconds(AdKind kind) const {
  switch (kind) {
    case AdKind::Rewarded:
      return config_.rewardedSeconds;
    case AdKind::AppOpen:
      return config_.appOpenSeconds;
    // Banner kinds would land here too, but show() refuses them before asking for a length.
    default:
      return config_.interstitialSeconds;
  }
}

bool AdNetwork::show(AdKind kind) {
  Slot& s = slot(kind);
  int failure = -1;
  // The fail draw comes last, so an attempt that is not ready or is blocked uses up no random
  // number. The block looks at both networks, not just this one.
  if (!isFullScreen(kind) || s.state != State::Ready)
    failure = ad_error::kNotReady;
  else if (services_.networkOnScreen())
    failure = ad_error::kAlreadyShowing;
  else if (chance(services_.random(), config_.showFailRate))
    failure = ad_error::kShowFailed;
  if (failure >= 0) {
    // A broken advert is spent; one merely not ready or blocked stays as it was.
    if (failure == ad_error::kShowFailed) {
      s.state = State::Empty;
      ++s.token;
    }
    services_.clock().after(0, [this, kind, failure] { events.showFailed.raise(kind, failure); });
    return false;
  }
  s.state = State::Showing;
  // Both callbacks below share this token. With rewardedSeconds at 30, an advert closed after 10
  // seconds has moved the token on, so the callback at 30 cannot end a later advert in the same
  // slot.
  const uint64_t token = ++s.token;
  services_.clock().after(0, [this, kind, token] {
    if (slot(kind).token == token) events.shown.raise(kind);
  });
  services_.clock().after(playSeconds(kind), [this, kind, token] {
    if (slot(kind).token == token && slot(kind).state == State::Showing) end(kind, true);
  });
  return true;
}

// Empties the slot before raising anything, so a handler can load again at once. A completed
// rewarded advert raises rewarded before closed; one cut short raises closed alone.
void AdNetwork::end(AdKind kind, bool completed) {
  Slot& s = slot(kind);
  s.state = State::Empty;
  ++s.token;
  if (completed && kind == AdKind::Rewarded) events.rewarded.raise(kind);
  events.closed.raise(kind);
}

void AdNetwork::showBanner(AdKind kind) {
  if (isFullScreen(kind)) return;
  // Visibility is kept apart from the load state, so this neither needs nor starts a load.
  slot(kind).visible = true;
}

void AdNetwork::hideBanner(AdKind kind) {
  if (isFullScreen(kind)) return;
  slot(kind).visible = false;
}

void AdNetwork::click(AdKind kind) {
  const Slot& s = slot(kind);
  if (s.state == State::Showing || bannerVisible(kind)) events.clicked.raise(kind);
}

// At most one kind can match, because show() refuses while either network has an advert open.
std::optional<AdKind> AdNetwork::onScreen() const {
  for (AdKind kind : {AdKind::Interstitial, AdKind::Rewarded, AdKind::AppOpen})
    if (slot(kind).state == State::Showing) return kind;
  return std::nullopt;
}

// Ends the advert early, as not completed, so a rewarded one pays nothing.
bool AdNetwork::closeOnScreen() {
  const std::optional<AdKind> kind = onScreen();
  if (!kind) return false;
  end(*kind, false);
  return true;
}

// Ends the advert as if it had played to its end, reward included; the callback still scheduled
// for that end then finds an old token.
bool AdNetwork::finishOnScreen() {
  const std::optional<AdKind> kind = onScreen();
  if (!kind) return false;
  end(*kind, true);
  return true;
}

// Bypasses end(), so listeners get showFailed and neither rewarded nor closed.
bool AdNetwork::failOnScreen() {
  const std::optional<AdKind> kind = onScreen();
  if (!kind) return false;
  Slot& s = slot(*kind);
  s.state = State::Empty;
  ++s.token;
  events.showFailed.raise(*kind, ad_error::kShowFailed);
  return true;
}

// --- the service ---------------------------------------------------------------------------

AdServices::AdServices(Runtime& rt)
    : rt_(rt),
      clock_(rt.system<ServiceClock>()),
      mediated_(*this, "mediated", true),
      direct_(*this, "direct", false) {}

// The length must match exactly and the characters are compared as plain ASCII ranges, so the
// result does not depend on the locale.
bool AdServices::validServiceKey(std::string_view key) {
  constexpr size_t kKeyLength = 86;
  return key.size() == kKeyLength && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

void AdServices::initialiseMediation(const std::string& serviceKey,
                                     std::function<void(bool)> done) {
  const bool valid = validServiceKey(serviceKey);
  clock_.after(mediated_.config().initSeconds, [this, valid, done = std::move(done)] {
    // An invalid key leaves the flag as it was, so it does not undo an earlier success. The flag
    // is set before done runs, so done already sees the network initialised.
    if (valid) mediated_.initialised_ = true;
    if (done) done(valid);
  });
}

AdNetwork* AdServices::networkOnScreen() {
  if (mediated_.onScreen()) return &mediated_;
  if (direct_.onScreen()) return &direct_;
  return nullptr;
}

}  // namespace citywide::platform
