/*
 * Builds the front end's object trees in code: the menu, the tutorial's hints and the loading
 * screen. Small helpers create panels and tie clicks to component methods through handles, so the
 * components hold the behaviour and this code holds the wiring. The configuration travels through
 * the runtime: configureServices stores it, and buildMenu and the roster and rating builders read
 * it back, so it has to run before them. Both scene builders first make sure that a loading screen
 * exists.
 */
#include "frontend/install.hpp"

#include <string>

#include "ads/ad_panels.hpp"
#include "core/build_helpers.hpp"
#include "core/links.hpp"
#include "frontend/loading.hpp"
#include "frontend/main_menu.hpp"
#include "frontend/roster.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/services/store.hpp"

namespace citywide::frontend {

using namespace platform;
using core::buttonObject;
using core::child;
using core::textObject;

namespace {

// A button whose click calls `fn` on the component `c`, held weakly.
template <class C, class F>
void onClick(Button& b, C& c, F fn) {
  // The click looks the component up each time through this handle, so a click after the component
  // is gone does nothing.
  Handle<C> ref(&c);
  b.onClick.subscribe([ref, fn] {
    if (C* x = ref.get()) fn(*x);
  });
}

// A button that shows (or hides) a panel.
void opens(Button& b, GameObject& panel, bool show = true) {
  // The same helper closes a panel when show is false; a close button inside a panel thus switches
  // off its own parent.
  Handle<GameObject> ref(&panel);
  b.onClick.subscribe([ref, show] {
    if (GameObject* p = ref.get()) p->setActive(show);
  });
}

GameObject& panel(GameObject& parent, const char* name, bool active) {
  GameObject& p = child(parent, name, active);
  p.addComponent<RectTransform>();
  return p;
}

void buildRoster(GameObject& canvas, Button& openButton) {
  const FrontendConfig& config = canvas.runtime().service<FrontendConfig>();
  GameObject& roster = panel(canvas, "Roster", false);
  opens(openButton, roster);
  auto& r = roster.addComponent<PlayerSelection>();
  r.PlayerNames = config.rosterNames;
  r.Price = config.rosterPrices;
  GameObject& models = child(roster, "Models");
  GameObject& points = child(roster, "Points");
  // Names, prices, models and points run parallel: index i means the same character in all four
  // lists, so they have to be filled in the same order.
  for (size_t i = 0; i < config.rosterNames.size(); ++i) {
    // Only the model and the point of index 0 start active, so the roster begins with one
    // character on show.
    const bool first = i == 0;
    r.Players.emplace_back(&child(models, config.rosterNames[i], first));
    r.Points.emplace_back(&child(points, "Point" + std::to_string(i), first));
    // Captured by value, so each button keeps its own index after the loop has moved on: "Pick2"
    // calls MySelectionF(2).
    const int n = static_cast<int>(i);
    onClick(buttonObject(roster, "Pick" + std::to_string(i)), r,
            [n](PlayerSelection& s) { s.MySelectionF(n); });
  }
  r.CoinsText = &textObject(roster, "CoinsText", "");
  r.PriceText = &textObject(roster, "PriceText", "");
  Button& next = buttonObject(roster, "NextButton");
  Button& previous = buttonObject(roster, "PreviousButton", false);
  Button& buy = buttonObject(roster, "BuyButton");
  Button& select = buttonObject(roster, "SelectButton");
  Button& video = buttonObject(roster, "WatchVideoButton");
  onClick(next, r, [](PlayerSelection& s) { s.NextBtnF(); });
  onClick(previous, r, [](PlayerSelection& s) { s.PreviousBtnF(); });
  onClick(buy, r, [](PlayerSelection& s) { s.BuyBtnF(); });
  onClick(select, r, [](PlayerSelection& s) { s.Selected(); });
  onClick(video, r, [](PlayerSelection& s) { s.WatchVideoChar(); });
  r.NextBtn = &next.gameObject();
  r.PreviousBtn = &previous.gameObject();
  r.BuyBtn = &buy.gameObject();
  r.SelectButton = &select.gameObject();
  r.watchVideoChar = &video;
  // A child of the roster with its own OK button, which hides just this panel and leaves the
  // roster open.
  GameObject& broke = panel(roster, "NotEnoughCashPanel", false);
  textObject(broke, "Text", "Not enough coins");
  opens(buttonObject(broke, "OkButton"), broke, false);
  r.NotEnoughCashPanel = &broke;
  GameObject& bars = child(roster, "StatBars");
  for (int i = 0; i < 3; ++i)
    r.myslider.emplace_back(&panel(bars, ("Bar" + std::to_string(i)).c_str(), true));
  opens(buttonObject(roster, "CloseButton"), roster, false);
}

void buildSettings(GameObject& canvas, Button& openButton) {
  GameObject& p = panel(canvas, "Settings", false);
  opens(openButton, p);
  auto& s = p.addComponent<settingpanel>();
  // Tick i and button "Quality" i belong together; a click passes 0, 1 or 2 to qualitysetting.
  for (int i = 0; i < 3; ++i) {
    s.ticks.emplace_back(&child(p, "Tick" + std::to_string(i), false));
    onClick(buttonObject(p, "Quality" + std::to_string(i)), s,
            [i](settingpanel& x) { x.qualitysetting(i); });
  }
  GameObject& sliderObject = panel(p, "VolumeSlider", true);
  Slider& slider = sliderObject.addComponent<Slider>();
  // The starting value is set without raising onValueChanged, so building the menu does not count
  // as the player moving the slider.
  slider.setValueWithoutNotify(1);
  s.voulmeslider = &slider;
  Handle<settingpanel> ref(&s);
  // The new value is ignored here because volumesetting takes no argument; the component has the
  // slider itself through voulmeslider.
  slider.onValueChanged.subscribe([ref](float) {
    if (auto* x = ref.get()) x->volumesetting();
  });
  opens(buttonObject(p, "CloseButton"), p, false);
}

void buildRating(GameObject& canvas) {
  const FrontendConfig& config = canvas.runtime().service<FrontendConfig>();
  // This object is active while its two panels start hidden. The rating components sit here, not
  // on the panels, because they have to run while a panel is off in order to show it.
  GameObject& rating = panel(canvas, "Rating", true);
  GameObject& stars = panel(rating, "RateUsPanel", false);
  auto& rate = rating.addComponent<RateUs>();
  rate.RateUsPanel = &stars;
  rate.RateUsLink = config.storePage();
  for (int i = 0; i < 6; ++i)
    rate.Stars.emplace_back(&child(stars, "Star" + std::to_string(i), false));
  // Button names count from 1 and states from 0: "Rate1" passes 0 and "Rate5" passes 4, the one
  // state for which RateGame opens the store page.
  for (int i = 0; i < 5; ++i)
    onClick(buttonObject(stars, "Rate" + std::to_string(i + 1)), rate,
            [i](RateUs& r) { r.RateGame(i); });
  // Two calls are needed: NotNowButton only restarts the timer with a longer interval, and
  // PanelOff hides the panel.
  onClick(buttonObject(stars, "NotNowButton"), rate, [](RateUs& r) {
    r.NotNowButton();
    r.PanelOff();
  });

  GameObject& promptPanel = panel(rating, "RatingPrompt", false);
  auto& prompt = rating.addComponent<RatingPrompt>();
  prompt.panel = &promptPanel;
  onClick(buttonObject(promptPanel, "RateNowButton"), prompt, [](RatingPrompt& p) { p.RateNow(); });
  onClick(buttonObject(promptPanel, "LaterButton"), prompt, [](RatingPrompt& p) { p.RemindMe(); });
  // The manager counts starts and passes the count to this prompt, so the prompt has to exist
  // first; without the link it reports rateGame as missing.
  rating.addComponent<RatingManager>().rateGame = &prompt;
}

}  // namespace

// The runtime gets its own copy of the configuration, so the caller's object need not outlive this
// call. The reward calendar is a separate service and is given its amounts directly.
void configureServices(Runtime& rt, const FrontendConfig& config) {
  rt.service<FrontendConfig>() = config;
  rt.service<DailyRewardCalendar>().setRewards(config.dailyRewards);
}

void ensureLoadingScreen(Scene& scene) {
  Runtime& rt = scene.runtime();
  // LoadingScreen registers itself under this link in awake, so a later call finds it and makes no
  // second screen.
  if (core::Link<core::SceneLoader>::get(rt)) return;
  GameObject& o = scene.createObject("LoadingScreen");
  o.addComponent<RectTransform>();
  GameObject& view = panel(o, "View", false);
  auto& texts = view.addComponent<LoadingText>();
  texts.text = &textObject(view, "Text", "");
  // The two closers differ only in their component, and LoadingScreen switches one of them on
  // after each load. They start off because being enabled is what sets loadingdisable going.
  GameObject& gameplay = panel(o, "GameplayCloser", false);
  gameplay.addComponent<ads::LoadingDisable>();
  GameObject& menu = panel(o, "MenuCloser", false);
  menu.addComponent<loadingdisable>();
  auto& screen = o.addComponent<LoadingScreen>();
  screen.view = &view;
  screen.gameplayCloser = &gameplay;
  screen.menuCloser = &menu;
  // The screen has to survive the scene change it covers: its own routine waits for the new scene
  // and then hides the view.
  rt.dontDestroyOnLoad(o);
}

void installTutorial(Scene& scene) {
  // Repeated here so that the tutorial has a loading screen even when the menu was never built.
  ensureLoadingScreen(scene);
  GameObject& canvas = scene.createObject("TutorialCanvas");
  canvas.addComponent<RectTransform>();
  auto& tutorial = canvas.addComponent<MTutorial>();
  // Each hint some seconds of game after the one before: walking first, then the powers, then
  // taking a car.
  struct Hint {
    const char* name;
    const char* text;
    float after;  // seconds
  };
  // Since each wait counts from the hint before, these values bring the hints at 2, 6 and 10
  // seconds.
  static constexpr Hint kHints[] = {{"MoveHint", "Drag the left of the screen to walk", 2},
                                    {"PowerHint", "Tap a power button to use it", 4},
                                    {"CarHint", "Walk up to a car to take it", 4}};
  for (const Hint& h : kHints) {
    // One entry goes into controls and one into delays on each pass, so the same index in both
    // lists means the same hint.
    tutorial.controls.emplace_back(&textObject(canvas, h.name, h.text, false).gameObject());
    tutorial.delays.push_back(h.after);
  }
  tutorial.delay = kHints[0].after;
  tutorial.playOnStart = true;
  onClick(buttonObject(canvas, "FinishButton"), tutorial, [](MTutorial& t) { t.StartGame(); });
}

void buildMenu(Scene& scene) {
  Runtime& rt = scene.runtime();
  const FrontendConfig& config = rt.service<FrontendConfig>();
  // Done before any menu object exists, so that a scene loader is registered by the time a button
  // can ask for a scene.
  ensureLoadingScreen(scene);

  // The menu's 3D view: the quick-pick and large character models under one parent that
  // appears a moment after the menu opens.
  GameObject& models = scene.createObject("MenuModels");
  // With this parent off, the models below it stay hidden whatever their own state. Spider starts
  // off as well, so switching the parent on shows Tommy alone.
  GameObject& parent = child(models, "PlayerParent", false);
  GameObject& tommy = child(parent, "Tommy");
  GameObject& spider = child(parent, "Spider", false);
  GameObject& bigTommy = child(models, "BigTommy", false);
  GameObject& bigMegan = child(models, "BigMegan", false);
  GameObject& cam1 = child(models, "CmCam1");
  GameObject& cam2 = child(models, "CmCam2", false);

  GameObject& canvas = scene.createObject("Canvas");
  canvas.addComponent<RectTransform>();
  textObject(canvas, "Title", "citywide");
  GameObject& menuObject = panel(canvas, "MainMenu", true);
  // Created ahead of the panels below because their click handlers refer to it. Its remaining
  // references are filled in as those panels are made, so the menu is fully wired only at the end
  // of this function.
  auto& menu = menuObject.addComponent<MMainMenu>();
  menu.openWorldAtStart = config.openWorldAtStart;
  menu.coin = &textObject(menuObject, "Coins", "");
  menu.playerParent = &parent;
  menu.tommy = &tommy;
  menu.spider = &spider;
  menu.tommyCharacter = &bigTommy;
  menu.meganCharacter = &bigMegan;
  menu.CmCam1 = &cam1;
  menu.CmCam2 = &cam2;
  menu.audioSource = &menuObject.addComponent<AudioSource>();
  GameObject& statBars = child(menuObject, "StatBars");
  for (int i = 0; i < 3; ++i)
    menu.myslider.emplace_back(&panel(statBars, ("Bar" + std::to_string(i)).c_str(), true));

  // The quick picks.
  GameObject& quick = panel(canvas, "QuickPick", true);
  menu.characterSelectionGroup = &quick.addComponent<CanvasGroup>();
  onClick(buttonObject(quick, "TommyButton"), menu, [](MMainMenu& m) { m.SelectTommy(); });
  onClick(buttonObject(quick, "RopeHeroButton"), menu, [](MMainMenu& m) { m.SelectRopeHero(); });
  onClick(buttonObject(quick, "MeganButton"), menu, [](MMainMenu& m) { m.SelectMegan(); });
  onClick(buttonObject(quick, "SwitchButton"), menu, [](MMainMenu& m) {
    m.playeroff();
    m.playerswitch();
    m.playeron();
  });
  GameObject& big = panel(canvas, "BigCharacterPanel", false);
  menu.bigCharacterPanel = &big.addComponent<CanvasGroup>();
  // The same panel is handed over twice, as a CanvasGroup and as an object, and again to
  // ModeSelection below; all three must keep pointing at one panel.
  menu.bigCharacterSelection = &big;
  onClick(buttonObject(quick, "BigTommyButton"), menu, [](MMainMenu& m) { m.EnableBigTommy(); });
  onClick(buttonObject(quick, "BigMeganButton"), menu, [](MMainMenu& m) { m.EnableBigMegan(); });
  Button& charBack = buttonObject(big, "BackButton");
  menu.CharSelBackBtn = &charBack;
  onClick(charBack, menu, [](MMainMenu& m) {
    m.HardEasyBackBtn();
    m.GoBack();
  });

  // Mode selection: the tutorial or the open world.
  GameObject& modes = panel(canvas, "ModeSelection", false);
  menu.modeSelection = &modes;
  auto& mode = modes.addComponent<ModeSelection>();
  // Mode selection refers back to the menu and to the big character panel, so both have to be
  // built before it.
  mode.mainMenu = &menu;
  mode.bigCharacterSelection = &big;
  onClick(buttonObject(modes, "TutorialButton"), mode, [](ModeSelection& s) { s.LoadTutorial(); });
  onClick(buttonObject(modes, "GameplayButton"), mode, [](ModeSelection& s) { s.LoadGamePlay(); });
  onClick(buttonObject(modes, "BackButton"), mode,
          [](ModeSelection& s) { s.GoBackToBigCharacter(); });
  onClick(buttonObject(canvas, "PlayButton"), menu, [](MMainMenu& m) { m.ActiveModeSelection(); });
  onClick(buttonObject(canvas, "StartButton"), menu, [](MMainMenu& m) { m.StartGame(); });

  // Links to the store and the web.
  onClick(buttonObject(canvas, "RateButton"), menu, [](MMainMenu& m) { m.RateUS(); });
  onClick(buttonObject(canvas, "MoreAppsButton"), menu, [](MMainMenu& m) { m.MoreApps(); });
  onClick(buttonObject(canvas, "PrivacyButton"), menu, [](MMainMenu& m) { m.PrivacyPolicy(); });

  // The loading-advert panel before the menu's interstitial.
  GameObject& adsLoading = panel(canvas, "AdsLoading", false);
  // Switching this panel on starts a pause in loadingdisable, which then asks for the interstitial
  // and switches the panel off again. It therefore has to start hidden and needs no close button.
  adsLoading.addComponent<loadingdisable>();
  textObject(adsLoading, "Text", "Loading advert...");
  menu.adsloading = &adsLoading;

  // Coins: the display, its advert and the daily reward.
  GameObject& coins = panel(canvas, "CoinPanel", true);
  auto& display = coins.addComponent<coinsmanger>();
  display.coin = &textObject(coins, "Coins", "");
  onClick(buttonObject(coins, "WatchAdButton"), display, [](coinsmanger& c) { c.watchad(); });
  auto& daily = coins.addComponent<DailyReward>();
  daily.status = &textObject(coins, "DailyStatus", "");
  onClick(buttonObject(coins, "DailyRewardButton"), daily, [](DailyReward& d) { d.Claim(); });

  // The opening buttons sit on the canvas, outside the panels they open, so they are still there
  // while the panel is hidden.
  buildRoster(canvas, buttonObject(canvas, "RosterButton"));
  buildSettings(canvas, buttonObject(canvas, "SettingsButton"));
  buildRating(canvas);

  GameObject& exit = panel(canvas, "ExitDialog", false);
  auto& dialog = exit.addComponent<ExitDialog>();
  dialog.cg = &exit.addComponent<CanvasGroup>();
  // Only the opening is wired as a plain show; both answers go to the dialog component, so hiding
  // the panel after "No" is left to it.
  opens(buttonObject(canvas, "ExitButton"), exit);
  onClick(buttonObject(exit, "YesButton"), dialog, [](ExitDialog& d) { d.YesButton(); });
  onClick(buttonObject(exit, "NoButton"), dialog, [](ExitDialog& d) { d.NoButton(); });

  GameObject& test = panel(canvas, "AdsTestButton", true);
  auto& back = test.addComponent<backseen>();
  test.addComponent<Image>();
  // The button is added to the panel itself instead of to a child, so it shares one object with
  // the image and the component it calls.
  onClick(test.addComponent<Button>(), back, [](backseen& b) { b.shiftbackseen(); });
}

}  // namespace citywide::frontend
