/*
 * Runs the two advert networks and the remote configuration on stepped time, so latencies,
 * refusals and rewards are checked without real waiting. A test builds a runtime, makes a request,
 * advances the clock with runFor and compares the recorded events or values with what it expects.
 * The networks share one screen and the runtime's random generator, and both kinds of sharing are
 * tested. Mediated loads succeed only after initialise(), while the direct network is used without
 * it. Checks sit just before and just after a latency, so changing a default delay can move them
 * to the wrong side.
 */
#include "platform/services/advertising.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/services/remote_config.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

const std::string kUnit = "0123456789abcdef";
// A key the mediation layer accepts. The refused ones are built from the same letter: one
// character shorter, or equally long but ending in '!'.
const std::string kKey(86, 'k');

// A runtime of its own and what both networks reported, in order ("mediated loaded",
// "direct failed 3", "mediated closed", ...).
struct Services {
  explicit Services(uint64_t seed = 1) {
    Runtime::Options o;
    o.seed = seed;
    rt = std::make_unique<Runtime>(std::move(o));
    // Subscribed before a test can request an advert, so no answer is missed. The handlers hold
    // this and n, so a Services must stay where it was built while its runtime is stepped.
    for (AdNetwork* n : {&ads().mediated(), &ads().direct()}) {
      n->events.loaded.subscribe([this, n](AdKind) { note(*n, "loaded"); });
      n->events.loadFailed.subscribe(
          [this, n](AdKind, int code) { note(*n, "failed " + std::to_string(code)); });
      n->events.shown.subscribe([this, n](AdKind) { note(*n, "shown"); });
      n->events.showFailed.subscribe(
          [this, n](AdKind, int code) { note(*n, "show failed " + std::to_string(code)); });
      n->events.closed.subscribe([this, n](AdKind) { note(*n, "closed"); });
      n->events.rewarded.subscribe([this, n](AdKind) { note(*n, "rewarded"); });
    }
  }
  AdServices& ads() { return rt->service<AdServices>(); }
  void note(AdNetwork& n, const std::string& what) { events.push_back(n.name() + " " + what); }
  void seconds(double s) { rt->runFor(s, kFrame); }
  void initialise() {
    ads().initialiseMediation(kKey, nullptr);
    // Runs slightly past the configured delay, so mediation has answered before the caller's own
    // timing starts.
    seconds(ads().mediated().config().initSeconds + 0.05);
  }
  // Loads a rewarded video on the direct network and shows it.
  void showDirectRewarded() {
    ads().direct().load(AdKind::Rewarded, kUnit);
    seconds(1.1);
    // Drops the load events, and whatever else was recorded up to here, so that callers see only
    // what the show itself causes.
    events.clear();
    ASSERT_TRUE(ads().direct().show(AdKind::Rewarded));
    seconds(0.05);
  }

  std::unique_ptr<Runtime> rt;
  std::vector<std::string> events;
};

TEST(AdServices, ALoadAnswersAfterItsLatencyWithAnAdvertOrTheReasonItHasNone) {
  struct Case {
    const char* name;
    bool initialise, online;
    double fill;
    std::string unit;
    const char* expected;
  } cases[] = {
      {"served", true, true, 1, kUnit, "mediated loaded"},
      {"no fill", true, true, 0, kUnit, "mediated failed 3"},
      {"offline", true, false, 1, kUnit, "mediated failed 2"},
      {"no unit identifier", true, true, 1, "", "mediated failed 1"},
      {"mediation not initialised", false, true, 1, kUnit, "mediated failed 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Services s;
    AdNetworkConfig config;
    config.fillRate = c.fill;
    // Equal bounds fix the latency at 2 s: the check at 1.9 s falls before the answer and the one
    // at 2.1 s after it. Failures keep to the same delay, even one that could be known at once,
    // such as being offline.
    config.loadSecondsMin = config.loadSecondsMax = 2;
    s.ads().mediated().configure(config);
    s.ads().setOnline(c.online);
    if (c.initialise) s.initialise();
    s.ads().mediated().load(AdKind::Interstitial, c.unit);
    s.seconds(1.9);
    EXPECT_TRUE(s.events.empty());
    EXPECT_EQ(s.ads().mediated().state(AdKind::Interstitial), AdNetwork::State::Loading);
    s.seconds(0.2);
    EXPECT_EQ(s.events, std::vector<std::string>{c.expected});
    EXPECT_EQ(s.ads().mediated().isReady(AdKind::Interstitial),
              std::string(c.expected) == "mediated loaded");
  }
}

TEST(AdServices, ARewardedVideoPaysOnlyWhenItPlaysToItsEnd) {
  struct Case {
    const char* name;
    bool (AdNetwork::*act)();  // null: left to play its whole length
    std::vector<std::string> after;
  } cases[] = {
      {"played out", nullptr, {"direct rewarded", "direct closed"}},
      {"watched to the end", &AdNetwork::finishOnScreen, {"direct rewarded", "direct closed"}},
      {"closed early", &AdNetwork::closeOnScreen, {"direct closed"}},
      {"broke while playing", &AdNetwork::failOnScreen, {"direct show failed 6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Services s;
    s.showDirectRewarded();
    ASSERT_EQ(s.events, std::vector<std::string>{"direct shown"});
    EXPECT_EQ(s.ads().networkOnScreen(), &s.ads().direct());
    s.events.clear();
    // The three calls report before they return, as no time is stepped after them. Played out, the
    // video gets its whole length on top of the 0.05 s that showDirectRewarded already ran.
    if (c.act)
      EXPECT_TRUE((s.ads().direct().*c.act)());
    else
      s.seconds(s.ads().direct().config().rewardedSeconds);
    EXPECT_EQ(s.events, c.after);
    EXPECT_EQ(s.ads().networkOnScreen(), nullptr);
    // The advert is used up however it ended, even by a failure, so another show needs another
    // load.
    EXPECT_EQ(s.ads().direct().state(AdKind::Rewarded), AdNetwork::State::Empty);
  }
}

TEST(AdServices, OneFullScreenAdvertAtATimeAndNothingShowsThatIsNotLoaded) {
  Services s;
  s.initialise();
  EXPECT_FALSE(s.ads().direct().show(AdKind::Interstitial));
  s.seconds(0.05);
  EXPECT_EQ(s.events, std::vector<std::string>{"direct show failed 4"});
  // The mediated load has no wait of its own: the 1.1 s inside showDirectRewarded finishes it too,
  // and the clear there removes its event along with the earlier "show failed 4".
  s.ads().mediated().load(AdKind::Interstitial, kUnit);
  s.showDirectRewarded();
  // The mediated interstitial is loaded, but the direct video is on screen.
  EXPECT_FALSE(s.ads().mediated().show(AdKind::Interstitial));
  s.seconds(0.05);
  EXPECT_EQ(s.events, (std::vector<std::string>{"direct shown", "mediated show failed 5"}));
  // A refused show does not consume the advert; it can still be shown once the screen is free.
  EXPECT_TRUE(s.ads().mediated().isReady(AdKind::Interstitial));
}

TEST(AdServices, BannersShowOnceLoadedAndStayLoadedWhenHidden) {
  Services s;
  AdNetwork& d = s.ads().direct();
  d.load(AdKind::Banner, kUnit);
  // Asked for while the load is still running: the request is remembered and takes effect when the
  // banner arrives, without a second call.
  d.showBanner(AdKind::Banner);
  EXPECT_FALSE(d.bannerVisible(AdKind::Banner));
  s.seconds(1.1);
  EXPECT_TRUE(d.bannerVisible(AdKind::Banner));
  d.hideBanner(AdKind::Banner);
  EXPECT_FALSE(d.bannerVisible(AdKind::Banner));
  EXPECT_TRUE(d.isReady(AdKind::Banner));
}

TEST(AdServices, ChanceComesFromTheSeedAndCertaintyDrawsNothing) {
  auto outcomes = [](uint64_t seed, double fill) {
    Services s(seed);
    AdNetworkConfig config;
    config.fillRate = fill;
    config.loadSecondsMin = 0.5;
    // With a fill rate of 1 the latency bounds are made equal as well, so neither the outcome nor
    // the delay leaves anything to chance. Otherwise 1.5 s is the longest load, and the 1.6 s step
    // below outlasts it.
    config.loadSecondsMax = fill == 1 ? 0.5 : 1.5;
    s.ads().direct().configure(config);
    for (int i = 0; i < 20; ++i) {
      s.ads().direct().load(AdKind::Interstitial, kUnit);
      s.seconds(1.6);
      if (s.ads().direct().isReady(AdKind::Interstitial)) {
        s.ads().direct().show(AdKind::Interstitial);
        // Ended at once so that the screen and the slot are free for the next of the 20 loads.
        s.ads().direct().finishOnScreen();
      }
    }
    // The next number drawn serves as a fingerprint of the generator: it differs from a fresh
    // runtime's if the networks drew a different amount.
    return std::pair{s.events, s.rt->random().range(0, 1 << 30)};
  };
  const auto a = outcomes(5, 0.5), b = outcomes(5, 0.5);
  EXPECT_EQ(a, b);
  const auto& ev = a.first;
  EXPECT_GT(std::count(ev.begin(), ev.end(), "direct failed 3"), 0);
  EXPECT_GT(std::count(ev.begin(), ev.end(), "direct loaded"), 0);
  // Certain outcomes leave the shared generator where the game alone would have it.
  Runtime fresh(Runtime::Options{.seed = 5});
  EXPECT_EQ(outcomes(5, 1).second, fresh.random().range(0, 1 << 30));
}

TEST(AdServices, TheMediationLayerTakesOnlyAKeyOfItsForm) {
  for (const std::string& key :
       {kKey, std::string(85, 'k'), std::string(85, 'k') + "!", std::string()}) {
    Services s;
    bool answered = false, ok = false;
    s.ads().initialiseMediation(key, [&](bool r) {
      answered = true;
      ok = r;
    });
    s.seconds(1.1);
    EXPECT_TRUE(answered);
    // The callback answers for refused keys too, with false, so a caller waiting for it is not
    // left hanging.
    EXPECT_EQ(ok, key == kKey) << key.size();
    EXPECT_EQ(s.ads().mediated().serving(), key == kKey);
  }
}

TEST(RemoteConfigService, DefaultsUntilAFetchIsActiveAndAFailedFetchKeepsThem) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "fetch fails" : "fetch succeeds");
    Runtime rt;
    RemoteConfig& remote = rt.service<RemoteConfig>();
    // Defaults and served values differ for both keys, so each read shows which set is active.
    // "asText" has no default and tells whether the fetched set came in at all.
    remote.setDefaults({{"flag", false}, {"interval", std::string("45")}});
    remote.serve({{"flag", true}, {"interval", std::string("30")}, {"asText", std::string("1")}}, 2,
                 fails);
    int answers = 0;
    remote.fetchAndActivate([&](bool ok) {
      ++answers;
      EXPECT_EQ(ok, !fails);
    });
    rt.runFor(1.9, kFrame);
    EXPECT_FALSE(remote.getBool("flag"));
    EXPECT_EQ(remote.getString("interval"), "45");
    rt.runFor(0.2, kFrame);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(remote.getBool("flag"), !fails);
    EXPECT_EQ(remote.getString("interval"), fails ? "45" : "30");
    // Values convert on reading: the text "1" reads as true, and in the line below a bool reads as
    // "true" or "false".
    EXPECT_EQ(remote.getBool("asText"), !fails);
    EXPECT_EQ(remote.getString("flag"), fails ? "false" : "true");
    EXPECT_EQ(remote.getString("unknown"), "");
  }
}

TEST(RemoteConfigService, TheFetchRunsInRealTimeWhileTheGameIsPaused) {
  Runtime rt;
  rt.setTimeScale(0);
  RemoteConfig& remote = rt.service<RemoteConfig>();
  remote.serve({{"flag", true}}, 1, false);
  // A fetch may be started without a callback; the result then shows only in the values.
  remote.fetchAndActivate(nullptr);
  rt.runFor(1.1, kFrame);
  EXPECT_TRUE(remote.getBool("flag"));
}

}  // namespace
}  // namespace citywide::testing
