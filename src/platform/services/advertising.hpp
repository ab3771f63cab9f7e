#pragma once
// The advertising service, simulated: no real network can be reached from a headless run, so
// two advertising networks of the shapes a phone game meets stand in for them.
//
//   - The mediated network is reached through the service's mediation layer, which must be
//     initialised with the service key before it serves anything.
//   - The direct network serves adverts per unit identifier at once.
//
// Each serves banners, medium rectangles, interstitials, rewarded videos and app-open adverts,
// one loaded advert per kind, and reports what happens through its events: loaded, failed to
// load (with an error code), shown, failed to show, clicked, closed and rewarded. A rewarded
// video earns its reward only when it plays to its end; one closed earlier is just closed.
//
// How each network behaves (fill rate, load latency, how long an advert plays, how often one
// fails to show) is configuration. Chance draws come from the runtime's seeded generator, and
// a setting that leaves nothing to chance (a fill rate of 1, equal latency bounds) draws
// nothing, so a run is the same on every machine. Unit identifiers pass through as given and
// are never logged here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/services/service_clock.hpp"

namespace citywide::platform {

enum class AdKind : uint8_t { Banner, MediumRectangle, Interstitial, Rewarded, AppOpen };
inline constexpr size_t kAdKinds = 5;
// "banner", "medium rectangle", "interstitial", "rewarded video", "app-open advert".
std::string_view adKindName(AdKind kind);
// A full-screen kind: interstitial, rewarded video, app-open.
constexpr bool isFullScreen(AdKind kind) {
  return kind == AdKind::Interstitial || kind == AdKind::Rewarded || kind == AdKind::AppOpen;
}

// Error codes of the failed callbacks, as the usual advertising services number them.
namespace ad_error {
inline constexpr int kInternal = 0;
inline constexpr int kInvalidRequest = 1;  // no unit identifier, or the network is not ready
inline constexpr int kNetwork = 2;         // the device is offline
inline constexpr int kNoFill = 3;          // the network had no advert to give
inline constexpr int kNotReady = 4;        // show asked with nothing loaded
inline constexpr int kAlreadyShowing = 5;  // another full-screen advert is on screen
inline constexpr int kShowFailed = 6;      // the advert failed while opening
}  // namespace ad_error
std::string_view adErrorName(int code);

// One network's behaviour.
struct AdNetworkConfig {
  CITYWIDE_STRUCT_FIELDS(AdNetworkConfig);
  double initSeconds = 1;  // the mediation layer's start-up (the mediated network only)
  double fillRate = 1;     // 0..1: the share of loads that get an advert
  double loadSecondsMin = 1, loadSecondsMax = 1;  // a load's latency, drawn in between
  double interstitialSeconds = 5;  // how long each full-screen kind plays before it closes
  double rewardedSeconds = 15;
  double appOpenSeconds = 4;
  double showFailRate = 0;  // 0..1: the share of shows that fail while opening
};

// The callbacks of one network. Handlers run on the game thread, after the frame's routines.
struct AdEvents {
  Event<AdKind> loaded;
  Event<AdKind, int> loadFailed;
  Event<AdKind> shown;
  Event<AdKind, int> showFailed;
  Event<AdKind> clicked;
  Event<AdKind> closed;
  Event<AdKind> rewarded;
};

class AdServices;

class AdNetwork {
 public:
  enum class State : uint8_t { Empty, Loading, Ready, Showing };

  AdNetwork(AdServices& services, std::string name, bool mediated)
      : services_(services), name_(std::move(name)), mediated_(mediated) {}
  AdNetwork(const AdNetwork&) = delete;
  AdNetwork& operator=(const AdNetwork&) = delete;

  const std::string& name() const { return name_; }
  void configure(const AdNetworkConfig& config) { config_ = config; }
  const AdNetworkConfig& config() const { return config_; }
  // The mediated network serves only once its mediation layer reported initialised.
  bool serving() const { return !mediated_ || initialised_; }

  AdEvents events;

  // Asks for an advert of `kind` for `unit`. Ignored while one of that kind is loading, ready
  // or on screen; otherwise `loaded` or `loadFailed` follows after the load latency.
  void load(AdKind kind, std::string unit);
  bool isReady(AdKind kind) const { return slot(kind).state == State::Ready; }
  State state(AdKind kind) const { return slot(kind).state; }
  // Shows the loaded full-screen advert of `kind`: `shown`, then `closed` once it has played
  // (a rewarded video raises `rewarded` just before), or `showFailed`. False when nothing was
  // shown (the failure is reported through `showFailed` as well).
  bool show(AdKind kind);
  // Banners and medium rectangles: shown once loaded (at once when loaded already), hidden
  // again; a hidden one stays loaded.
  void showBanner(AdKind kind);
  void hideBanner(AdKind kind);
  bool bannerVisible(AdKind kind) const {
    const Slot& s = slot(kind);
    return s.visible && s.state == State::Ready;
  }
  // The player taps an advert: raises `clicked`.
  void click(AdKind kind);

  // The full-screen advert on screen, if any.
  std::optional<AdKind> onScreen() const;
  // What the player can do to it: close it now (a rewarded video not yet at its end earns
  // nothing), watch it to the end, or make it fail as if it had broken while playing.
  bool closeOnScreen();
  bool finishOnScreen();
  bool failOnScreen();

 private:
  friend class AdServices;
  struct Slot {
    State state = State::Empty;
    std::string unit;
    uint64_t token = 0;  // bumped on every change, so a stale timer does nothing
    bool visible = false;
  };
  Slot& slot(AdKind kind) { return slots_[static_cast<size_t>(kind)]; }
  const Slot& slot(AdKind kind) const { return slots_[static_cast<size_t>(kind)]; }
  double playSeconds(AdKind kind) const;
  void end(AdKind kind, bool completed);

  AdServices& services_;
  std::string name_;
  bool mediated_;
  bool initialised_ = false;
  AdNetworkConfig config_;
  std::array<Slot, kAdKinds> slots_;
};

// Both networks, the mediation layer and the device's reachability; one per runtime
// (rt.service<AdServices>()).
class AdServices {
 public:
  explicit AdServices(Runtime& rt);

  AdNetwork& mediated() { return mediated_; }
  AdNetwork& direct() { return direct_; }
  // The device's network reachability; offline, every load fails with kNetwork.
  bool online() const { return online_; }
  void setOnline(bool on) { online_ = on; }

  // The mediation layer's start: `done(true)` once it serves, after its initSeconds; false for
  // a key that is empty or not of the service's form (86 characters of letters, digits, '-'
  // and '_').
  void initialiseMediation(const std::string& serviceKey, std::function<void(bool)> done);
  static bool validServiceKey(std::string_view key);

  // The full-screen advert on screen and its network, if any.
  AdNetwork* networkOnScreen();

  Random& random() { return rt_.random(); }
  ServiceClock& clock() { return clock_; }

 private:
  Runtime& rt_;
  ServiceClock& clock_;
  AdNetwork mediated_, direct_;
  bool online_ = true;
};

}  // namespace citywide::platform
