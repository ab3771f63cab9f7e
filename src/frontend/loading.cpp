/*
 * Covers scene changes with a loading screen and asks the player for a rating. LoadingScreen
 * starts a load, waits until the wanted scene is active, then hides its view and enables the
 * closer that suits the scene. The rating side has separate triggers: RateUs works on a repeating
 * timer, RatingManager counts starts and lets RatingPrompt act on some of them, and InAppReview
 * runs the store's own flow when enabled. Waiting is done in routines, while answers and the start
 * count are kept in the settings store.
 */
#include "frontend/loading.hpp"

#include <limits>

#include "ads/ads_manager.hpp"
#include "core/names.hpp"
#include "frontend/frontend_config.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/services/store.hpp"

namespace citywide::frontend {

using namespace platform;
namespace keys = core::keys;

namespace {

// An unset or expired handle is skipped, so callers need not check their optional parts.
void setActive(const Handle<GameObject>& o, bool on) {
  if (GameObject* g = o.get()) g->setActive(on);
}

bool gameplayScene(std::string_view name) {
  return name == core::scenes::OpenWorld || name == core::scenes::Tutorial;
}

void openStorePage(Runtime& rt) {
  const std::string page = rt.service<FrontendConfig>().storePage();
  if (rt.service<AppStore>().openURL(page)) log::info("store: opened store page {}", page);
}

}  // namespace

// --- the loading screen --------------------------------------------------------------------

void LoadingScreen::awake() {
  core::Link<core::SceneLoader>::set(*this);
}

void LoadingScreen::onDestroy() {
  core::Link<core::SceneLoader>::clear(*this);
}

void LoadingScreen::LoadScene(const std::string& name) {
  Runtime& rt = runtime();
  // An unknown name is turned away before anything changes, so a load already on its way carries
  // on.
  if (!rt.hasScene(name)) {
    log::error("loading: no scene named '{}'", name);
    return;
  }
  // A second request while one is on its way replaces it: the last scene asked for is loaded.
  stopRoutine("afterLoad");
  // Both closers go off first, so that switching one on after the load is a fresh enable; that is
  // what starts the pause in loadingdisable.
  setActive(gameplayCloser, false);
  setActive(menuCloser, false);
  setActive(view, true);
  loading_ = name;
  ++loads_;
  log::info("loading: {}", name);
  rt.loadScene(name);
  startRoutine(afterLoad(name), "afterLoad");
}

// The name is taken by value because the routine outlives the call that started it; a reference
// could dangle after the first wait.
Routine LoadingScreen::afterLoad(std::string scene) {
  Runtime& rt = runtime();
  // Waits at least one frame before looking. When the current scene is loaded again, its name
  // already matches, and an earlier test would end the wait at once.
  do {
    co_await nextFrame();
  } while (!rt.activeScene() || rt.activeScene()->name() != scene);
  loading_.clear();
  setActive(view, false);
  log::info("loading: {} ready", scene);
  setActive(gameplayScene(scene) ? gameplayCloser : menuCloser, true);
}

const Fields<LoadingScreen>& LoadingScreen::fields() {
  using C = LoadingScreen;
  static const auto table = Fields<C>()
                                .field("view", &C::view)
                                .computed("loading", [](const C& c) { return c.loading(); })
                                .computed("loads", [](const C& c) { return c.loads(); });
  return table;
}

void loadingdisable::onEnable() {
  startRoutine(closing(), "closing");
}

Routine loadingdisable::closing() {
  // Measured in real time, so a slowed or stopped game clock does not hold the panel open.
  co_await waitRealtime(kPause);
  // Without an advertising manager the advert is left out, but the panel still closes.
  if (ads::AdsManager* ads = ads::AdsManager::Instance(runtime())) ads->ShowMainMenuInterstitial();
  gameObject().setActive(false);
}

const Fields<loadingdisable>& loadingdisable::fields() {
  static const auto table = Fields<loadingdisable>();
  return table;
}

void LoadingText::awake() {
  if (Text* t = text.get(); t && !loadingStrings.empty()) t->setText(loadingStrings[0]);
  count_ = 0;
  startRoutine(cycle(), "cycle");
}

Routine LoadingText::cycle() {
  while (true) {
    co_await wait(kSeconds);
    count_ += 1;
    // Tested before indexing, so an empty list ends the routine too. With three strings the text
    // changes twice, the third wait ends the routine and the last string stays.
    if (static_cast<size_t>(count_) >= loadingStrings.size()) co_return;
    if (Text* t = text.get()) t->setText(loadingStrings[static_cast<size_t>(count_)]);
  }
}

const Fields<LoadingText>& LoadingText::fields() {
  static const auto table =
      Fields<LoadingText>().field("loadingStrings", &LoadingText::loadingStrings);
  return table;
}

// --- the rating panel ----------------------------------------------------------------------

void RateUs::start() {
  interval_ = RepeateSecTimer;
  promptRoutine_ = startRoutine(prompt(interval_), "prompt");
}

Routine RateUs::prompt(double seconds) {
  while (true) {
    co_await waitRealtime(seconds);
    // A five-star rating silences the panel but not the loop, which keeps waiting and logging
    // until it is stopped.
    if (!FiveStar) setActive(RateUsPanel, true);
    log::info("Rate US is executed");
  }
}

void RateUs::ShowRateUsPanel(int state) {
  if (state == 1 || state == 4 || state == 6 || state == 8) setActive(RateUsPanel, true);
}

void RateUs::RateGame(int state) {
  runtime().setTimeScale(1);
  Rating_ = state;
  // States 0 to 3 light the stars and close the panel; 4 also opens the store link and records the
  // rating. Other values only restore the time scale and store the state.
  if (state >= 0 && state <= 3) {
    Rate();
  } else if (state == 4) {
    Rate();
    if (runtime().service<AppStore>().openURL(RateUsLink))
      log::info("store: opened rating page {}", RateUsLink);
    RatedFive();
  }
}

void RateUs::lightStars(bool on) {
  // Switching off goes by the number last lit, not by the current rating, and then resets it to 0,
  // so a second PanelOff touches no star.
  const int n = on ? Rating_ : lit_;
  // Pass i sets star 0 and star i + 1: a rating of 3 makes three passes and lights stars 0 to 3.
  for (int i = 0; i < n; ++i) {
    if (!Stars.empty()) setActive(Stars[0], on);
    if (static_cast<size_t>(i + 1) < Stars.size()) setActive(Stars[static_cast<size_t>(i + 1)], on);
  }
  lit_ = on ? n : 0;
}

void RateUs::Rate() {
  log::info("rating: {}", Rating_);
  lightStars(true);
  // Called for its effect on the timer: rating also puts off the next prompt. The panel stays
  // until the delayed PanelOff, so the lit stars can be seen.
  NotNowButton();
  invoke("PanelOff", 1);
}

void RateUs::NotNowButton() {
  RepeatDelay_ += 1;
  // The old routine holds its own copy of the interval, so it is replaced. Stopping it first keeps
  // a single timer running.
  stopRoutine(promptRoutine_);
  // The wait grows by one base period each time: with a base of 60 s, a RepeatDelay_ going from 1
  // to 2 gives 120 s, then 180 s.
  interval_ = static_cast<double>(RepeateSecTimer) * RepeatDelay_;
  promptRoutine_ = startRoutine(prompt(interval_), "prompt");
}

void RateUs::PanelOff() {
  lightStars(false);
  setActive(RateUsPanel, false);
}

void RateUs::RatedFive() {
  FiveStar = true;
  runtime().settings().setInt(keys::Five, keys::kFlagSet);
}

const Fields<RateUs>& RateUs::fields() {
  using C = RateUs;
  static const auto table =
      Fields<C>()
          .field("RateUsLink", &C::RateUsLink)
          .field("RepeateSecTimer", &C::RepeateSecTimer, {.unit = "s", .min = 0, .config = true})
          .field("FiveStar", &C::FiveStar)
          .computed("RepeatDelay", [](const C& c) { return c.repeatDelay(); })
          .computed("interval", [](const C& c) { return c.interval(); })
          .method("RateGame", &C::RateGame)
          .method("ShowRateUsPanel", &C::ShowRateUsPanel)
          .method("NotNowButton", &C::NotNowButton)
          .method("Rate", &C::Rate)
          .method("RatedFive", &C::RatedFive)
          .method("PanelOff", &C::PanelOff);
  return table;
}

// Inside this class the name RateUs means this method, not the rating panel's class above.
void RateUsDialog::RateUs() {
  runtime().settings().setInt(keys::RateUs, keys::kMarker);
  openStorePage(runtime());
  gameObject().setActive(false);
}

const Fields<RateUsDialog>& RateUsDialog::fields() {
  static const auto table = Fields<RateUsDialog>().method("RateUs", &RateUsDialog::RateUs);
  return table;
}

// --- start counter and the rating prompt ---------------------------------------------------

void RatingPrompt::Init(int count) {
  if (runtime().settings().getInt(keys::isAppRated) == keys::kFlagSet) return;
  // The first test also keeps the remainder from dividing by zero. With everyStarts at 5, the
  // prompt comes at starts 5, 10, 15 and so on.
  if (everyStarts > 0 && count % everyStarts == 0) {
    setActive(panel, true);
    log::info("rating: prompt at start {}", count);
  }
}

void RatingPrompt::RateNow() {
  // This is the flag Init looks at first, so later starts no longer prompt.
  runtime().settings().setInt(keys::isAppRated, keys::kFlagSet);
  openStorePage(runtime());
  setActive(panel, false);
}

void RatingPrompt::RemindMe() {
  // isAppRated is left alone, so the prompt returns at the next matching start.
  runtime().settings().setInt(keys::remindRating, keys::kFlagSet);
  setActive(panel, false);
}

const Fields<RatingPrompt>& RatingPrompt::fields() {
  using C = RatingPrompt;
  static const auto table = Fields<C>()
                                .field("everyStarts", &C::everyStarts)
                                .method("Init", &C::Init)
                                .method("RateNow", &C::RateNow)
                                .method("RemindMe", &C::RemindMe);
  return table;
}

void RatingManager::start() {
  Init();
}

void RatingManager::Init() {
  SettingsStore& prefs = runtime().settings();
  int c = prefs.getInt(keys::gameOpenCounter);
  // A damaged (negative) count starts again; a full one stays full instead of wrapping.
  if (c < 0) c = 0;
  if (c < std::numeric_limits<int>::max()) c += 1;
  // Saved before the prompt is looked up, so the start counts even when rateGame is missing. Every
  // call of Init adds one, including calls made by name through the field table.
  prefs.setInt(keys::gameOpenCounter, c);
  if (RatingPrompt* p = rateGame.get())
    p->Init(c);
  else
    reportMissing(*this, "rateGame");
}

const Fields<RatingManager>& RatingManager::fields() {
  static const auto table = Fields<RatingManager>().method("Init", &RatingManager::Init);
  return table;
}

// --- the store's in-app review -------------------------------------------------------------

void InAppReview::onEnable() {
  // Stays true until requestFlow ends; both its early exit and its normal end clear it.
  IsTryingToAskForReview = true;
  startRoutine(requestFlow(), "requestFlow");
}

Routine InAppReview::requestFlow() {
  log::info("requestFlowOperationRoutine");
  // The store answers on a later frame, as a request over the phone's connection would.
  co_await nextFrame();
  AppStore& store = runtime().service<AppStore>();
  if (auto e = store.requestReviewInfo(); e != AppStore::ReviewError::NoError) {
    log::info("review info error: {}", AppStore::errorName(e));
    IsTryingToAskForReview = false;
    co_return;
  }
  // Set only between a successful request and the end of the launch call, whatever that call
  // returns.
  haveInfo_ = true;
  log::info("launchFlowOperationRoutine");
  co_await nextFrame();
  const auto e = store.launchReviewFlow();
  haveInfo_ = false;
  if (e != AppStore::ReviewError::NoError)
    log::info("review launch error: {}", AppStore::errorName(e));
  IsTryingToAskForReview = false;
}

const Fields<InAppReview>& InAppReview::fields() {
  static const auto table =
      Fields<InAppReview>().field("IsTryingToAskForReview", &InAppReview::IsTryingToAskForReview);
  return table;
}

}  // namespace citywide::frontend
