/*
 * Sets up advertising for a runtime and builds its objects into scenes. configureServices fills
 * the networks, the identifiers, the remote configuration and the cross-promotion list from the
 * assets, while ensureManager makes the manager pair and the on-screen indicator and marks both to
 * outlive scene loads. The gameplay, start and testing builders go through ensureManager first;
 * installPanels and buildMenuPanels add panels alone.
 */
#include "ads/install.hpp"

#include <algorithm>

#include "ads/ad_panels.hpp"
#include "ads/ads_manager.hpp"
#include "ads/cross_promotion.hpp"
#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/log.hpp"
#include "platform/services/cross_promotion.hpp"

namespace citywide::ads {

using namespace platform;
using core::buttonObject;
using core::child;
using core::textObject;

namespace {

// The manager's keys sit at the top level of the configuration, beside every other section.
std::set<std::string, std::less<>> otherKeys(const ConfigSection& top) {
  // Collects the top-level names that are missing from the manager's field table, so that read()
  // can tell the keys of other sections from the manager's own.
  std::set<std::string, std::less<>> keys;
  const auto own = AdsManager::fields().configKeys();
  for (auto it = top.value.begin(); it != top.value.end(); ++it)
    if (std::find(own.begin(), own.end(), it.key()) == own.end()) keys.insert(it.key());
  return keys;
}

// The interstitial-free panel's videos: one button, three videos.
constexpr int kNoAdsVideos = 3;

// A button whose click calls `fn` on the component `c`, held weakly.
template <class C, class F>
void onClick(Button& b, C& c, F fn) {
  // The lambda keeps a handle and looks the component up at click time; if the component has been
  // destroyed by then, get() gives null and the click does nothing.
  Handle<C> ref(&c);
  b.onClick.subscribe([ref, fn] {
    if (C* x = ref.get()) fn(*x);
  });
}

}  // namespace

bool checkConfig(const ConfigSection& top, std::string& error) {
  // Reads into a throwaway manager on the stack. The check uses the same field table and the same
  // otherKeys as ensureManager, so both judge a configuration alike, and no scene object is made.
  AdsManager scratch;
  return AdsManager::fields().read(scratch, top, error, otherKeys(top));
}

void configureServices(Runtime& rt, const AdsAssets& assets) {
  AdServices& s = rt.service<AdServices>();
  s.setOnline(assets.online);
  s.mediated().configure(assets.mediated);
  s.direct().configure(assets.direct);
  AdsIDS::of(rt) = assets.ids;
  rt.service<RemoteConfig>().serve(assets.remote, assets.fetchSeconds, assets.fetchFails);
  std::vector<CrossPromotion::App> apps;
  for (const auto& [name, address] : assets.crossPromotion) apps.push_back({name, address});
  rt.service<CrossPromotion>().setApps(std::move(apps));
}

void ensureManager(Scene& scene, const ConfigSection& config) {
  Runtime& rt = scene.runtime();
  // A manager kept from an earlier scene goes on with its present state: the configuration is not
  // read over it, and the canvas below, made in the same call as the manager, is not made twice.
  if (AdsManager::Instance(rt)) return;
  GameObject& o = scene.createObject("AdsManager");
  auto& direct = o.addComponent<DirectAdsManager>();
  auto& ads = o.addComponent<AdsManager>();
  ads.directManager = &direct;
  std::string error;
  // A failed read is logged and the manager stays, so the scene is still built.
  if (!AdsManager::fields().read(ads, config, error, otherKeys(config))) log::error("{}", error);
  rt.dontDestroyOnLoad(o);

  // What a phone would show over the game: the advert on screen, the banner, the rectangle.
  GameObject& canvas = scene.createObject("AdsCanvas");
  canvas.addComponent<RectTransform>();
  auto& onScreen = canvas.addComponent<AdsOnScreen>();
  onScreen.fullScreen = &textObject(canvas, "FullScreenAdvert", "", false);
  onScreen.banner = &textObject(canvas, "TopBanner", "", false);
  onScreen.mediumRectangle = &textObject(canvas, "MediumRectangle", "", false);
  rt.dontDestroyOnLoad(canvas);
}

void install(core::GameplayBuild& b) {
  ensureManager(b.scene, b.config);
}

void installPanels(core::GameplayBuild& b) {
  core::MGameController& gc = *b.controller;
  GameObject* dialogObject = gc.adDialog.get();
  // A scene without the dialog gets no loading panel either, as the return comes before anything
  // is made.
  if (!dialogObject) return;
  GameObject& loading = child(*b.hud, "AdsLoadingPanel", false);
  loading.addComponent<RectTransform>();
  loading.addComponent<CanvasGroup>();
  loading.addComponent<LoadingDisable>();
  textObject(loading, "Text", "Loading advert...");

  auto& dialog = dialogObject->addComponent<MAdDialog>();
  dialog.adsloadingPanel = &loading;
  dialog.countdownText = &textObject(*dialogObject, "Countdown", "");
  // The index is captured by value because the click comes long after the loop has ended:
  // RewardButton2 calls AdDialog_ShowReward(2).
  for (int i = 0; i < 3; ++i)
    onClick(buttonObject(*dialogObject, "RewardButton" + std::to_string(i)), dialog,
            [i](MAdDialog& d) { d.AdDialog_ShowReward(i); });
}

void buildMenuPanels(GameObject& canvas) {
  GameObject& native = child(canvas, "CrossPromoNative");
  native.addComponent<RectTransform>();
  auto& n = native.addComponent<RandomActivationNative>();
  // The scroll view sits on the panel object itself and is stored in the handle that controller()
  // returns.
  n.masControllerNative = &native.addComponent<ScrollRect>();
  GameObject& rectangle = child(canvas, "CrossPromoRectangle");
  rectangle.addComponent<RectTransform>();
  auto& r = rectangle.addComponent<RandomActivationRectangle>();
  r.masControllerRectangle = &rectangle.addComponent<ScrollRect>();

  GameObject& panel = child(canvas, "NoAdsPanel");
  panel.addComponent<RectTransform>();
  auto& rewards = panel.addComponent<ButtonRewardSystem>();
  // Each list gets one entry for the single button: index 0 has its limit text, its count text, a
  // limit of 3 videos and reward 0.
  rewards.buttons.push_back(&buttonObject(panel, "WatchButton0"));
  rewards.watchLimitTexts.push_back(&textObject(panel, "WatchLimit0", ""));
  rewards.buttonCountTexts.push_back(&textObject(panel, "Count0", ""));
  rewards.watchLimits = {kNoAdsVideos};
  rewards.rewards = {0};
  rewards.ContinuPannel = &panel;
}

void buildStart(Scene& scene, const ConfigSection& config) {
  ensureManager(scene, config);
  GameObject& o = scene.createObject("AdsStarter");
  o.addComponent<AdsStarter>();
}

void buildTesting(Scene& scene, const ConfigSection& config, bool gameplay) {
  ensureManager(scene, config);
  GameObject& canvas = scene.createObject("Canvas");
  canvas.addComponent<RectTransform>();
  auto& panel = canvas.addComponent<AdsTesting>();
  // The flag changes just the title; the buttons and panels are the same for both test scenes.
  textObject(canvas, "Title", gameplay ? "Advert test: gameplay" : "Advert test");
  struct Entry {
    const char* name;
    void (AdsTesting::*op)();
  };
  // Pairs a button's object name with the panel method its click runs, so a new test button takes
  // one more row here.
  static constexpr Entry kButtons[] = {
      {"MenuInterstitial", &AdsTesting::ShowMenuInterstitial},
      {"GameplayInterstitial", &AdsTesting::ShowGameplayInterstitial},
      {"Rewarded", &AdsTesting::ShowRewarded},
      {"LuckyWheel", &AdsTesting::ShowLuckyWheel},
      {"MediationDebugger", &AdsTesting::ShowMediationDebugger},
      {"MenuBanner", &AdsTesting::ShowMenuBanner},
      {"GameplayBanner", &AdsTesting::ShowGameplayBanner},
      {"AppOpen", &AdsTesting::ShowAppOpen},
      {"MRec", &AdsTesting::ShowMRec},
      {"HideAll", &AdsTesting::HideAll},
      {"NextScene", &AdsTesting::NextScene},
  };
  for (const Entry& e : kButtons)
    onClick(buttonObject(canvas, e.name), panel, [op = e.op](AdsTesting& t) { (t.*op)(); });
  // A panel that carries the medium rectangle while it is open.
  GameObject& mrec = child(canvas, "MRecPanel", false);
  mrec.addComponent<RectTransform>();
  mrec.addComponent<ShowMRec>();
  GameObject& inter = child(canvas, "InterstitialPanel", false);
  inter.addComponent<RectTransform>();
  inter.addComponent<ShowInterOnEnable>();
}

}  // namespace citywide::ads
