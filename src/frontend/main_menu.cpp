/*
 * Turns menu button presses into panel changes, stored settings and scene loads. A quick pick puts
 * a character name in MGameManager, fades the selection out and opens mode selection.
 * MTutorial::StartGame() writes the key that MMainMenu::StartGame() looks for, so the settings
 * store links the two scenes. Coins go through storedCoins() and addCoins(), and coinsmanger
 * registers itself as an instance so that DailyReward can refresh its text. Later steps of a
 * transition are started with invoke() by method name, with delays matched to the length of the
 * fades.
 */
#include "frontend/main_menu.hpp"

#include <chrono>

#include "ads/ads_manager.hpp"
#include "core/game_manager.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "frontend/frontend_config.hpp"
#include "frontend/roster.hpp"
#include "platform/media/camera.hpp"
#include "platform/media/tween.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/services/advertising.hpp"
#include "platform/services/store.hpp"

namespace citywide::frontend {

using namespace platform;
namespace keys = core::keys;
namespace scenes = core::scenes;

// The loader is known here only through the core::SceneLoader link, so a scene that has none still
// changes, just without the loading view and its closer.
void loadThroughLoader(Runtime& rt, const std::string& scene) {
  if (auto* loader = core::Link<core::SceneLoader>::get(rt))
    loader->LoadScene(scene);
  else
    rt.loadScene(scene);
}

namespace {

// An empty handle is skipped, so a panel that a scene does not wire up is left out without an
// error.
void setActive(const Handle<GameObject>& o, bool on) {
  if (GameObject* g = o.get()) g->setActive(on);
}

bool online(Runtime& rt) {
  return rt.service<AdServices>().online();
}

// Runs for a length of 1, which the delays of 1 and 1.1 given to invoke() in this file count on.
// Only the alpha changes: the object stays active at 0, and callers switch it on or off
// themselves.
void fade(Runtime& rt, const Handle<CanvasGroup>& group, float to) {
  if (CanvasGroup* g = group.get()) Tweens::of(rt).alpha(g->gameObject(), to, 1);
}

// A false result from openURL() is taken to mean that the address is not configured, and it is
// only logged.
void openAddress(Runtime& rt, const std::string& address, const char* what) {
  if (rt.service<AppStore>().openURL(address))
    log::info("store: opened {} {}", what, address);
  else
    log::warning("store: no address configured for the {}", what);
}

}  // namespace

// --- main menu -----------------------------------------------------------------------------

void MMainMenu::onEnable() {
  // Runs each time the menu is enabled, so coins earned elsewhere show up and the quick pick goes
  // back to 0, which is Tommy. With a network playerParent appears only after kPlayerParentDelay;
  // without one it appears at once.
  Runtime& rt = runtime();
  Coins_ = storedCoins(rt);
  if (Text* t = coin.get()) t->setText(std::to_string(Coins_) + " $");
  myplayercount = 0;
  if (online(rt))
    startRoutine(PlayerParentON(), "PlayerParentON");
  else
    setActive(playerParent, true);
}

Routine MMainMenu::PlayerParentON() {
  // Real time, so the panel still arrives when the game's time scale is 0.
  co_await waitRealtime(kPlayerParentDelay);
  setActive(playerParent, true);
}

void MMainMenu::start() {
  if (!openWorldAtStart) return;
  // The flag goes up before the load is asked for, so it is already set while the scene changes.
  if (ads::AdsManager* ads = ads::AdsManager::Instance(runtime())) ads->charToGameplay = true;
  loadThroughLoader(runtime(), scenes::OpenWorld);
}

void MMainMenu::NextButtonAudio() {
  if (AudioSource* s = audioSource.get(); s && nextButton) s->playOneShot(nextButton);
}

void MMainMenu::BackButtonAudio() {
  if (AudioSource* s = audioSource.get(); s && backButton) s->playOneShot(backButton);
}

// Shared path of the quick picks. The name is stored first, so the scene loaded later finds the
// choice in MGameManager. With `delayed` the mode selection waits 1, the length of the fade;
// otherwise it opens while the selection is still fading out.
void MMainMenu::quickPick(const char* character, bool delayed) {
  core::MGameManager::Instance(runtime()).playerName = character;
  log::info("menu: {} picked", character);
  NextButtonAudio();
  fade(runtime(), characterSelectionGroup, 0);
  playeroff();
  if (delayed)
    invoke("ActiveModeSelection", 1);
  else
    ActiveModeSelection();
}

void MMainMenu::SelectTommy() {
  quickPick("FireManRed", false);
}
void MMainMenu::SelectRopeHero() {
  quickPick("FireMan", false);
}
void MMainMenu::SelectMegan() {
  quickPick("Megan", true);
}

// Must agree with playeron(): 1 is the rope hero with the `spider` model, and any other value is
// Tommy with the `tommy` model.
void MMainMenu::playerSelectfun() {
  if (myplayercount == 1)
    SelectRopeHero();
  else
    SelectTommy();
}

// Changes the number only; the model on screen follows when playeroff() and then playeron() are
// called. A value other than 1 becomes 1, so the result is 0 or 1 whatever was set before.
void MMainMenu::playerswitch() {
  myplayercount = myplayercount == 1 ? 0 : 1;
}

// Shows one model without hiding the other, so playeroff() has to come first when the pick has
// changed.
void MMainMenu::playeron() {
  setActive(myplayercount == 1 ? spider : tommy, true);
}

void MMainMenu::playeroff() {
  setActive(tommy, false);
  setActive(spider, false);
}

void MMainMenu::enableBig(const Handle<GameObject>& model) {
  setActive(model, true);
  currentSelectedCharacter_ = model;
  // The small selection is switched off at once instead of faded, which is why
  // EnableCharacterSelection() has to activate it again before fading it in.
  if (CanvasGroup* g = characterSelectionGroup.get()) g->gameObject().setActive(false);
  if (CanvasGroup* g = bigCharacterPanel.get()) {
    // Activated before the fade starts, since an inactive panel would not be seen fading in.
    g->gameObject().setActive(true);
    fade(runtime(), bigCharacterPanel, 1);
  }
  // Slightly longer than the panel's fade of 1, so the adverts view does not cover it halfway.
  invoke("ShowInter", 1.1);
}

void MMainMenu::EnableBigTommy() {
  enableBig(tommyCharacter);
}
void MMainMenu::EnableBigMegan() {
  enableBig(meganCharacter);
}

// The network is checked when the delay has run out, not when the character was pressed, so a
// connection lost in between leaves the view hidden.
void MMainMenu::ShowInter() {
  if (online(runtime())) setActive(adsloading, true);
}

void MMainMenu::ActiveModeSelection() {
  NextButtonAudio();
  setActive(modeSelection, true);
}

// Mode selection goes away at once and character selection returns after a delay of 1, so for that
// time neither panel is up.
void MMainMenu::GoBack() {
  setActive(modeSelection, false);
  BackButtonAudio();
  invoke("EnableCharacterSelection", 1);
}

void MMainMenu::EnableCharacterSelection() {
  if (CanvasGroup* g = characterSelectionGroup.get()) {
    // The group may be inactive after enableBig() or merely transparent after quickPick();
    // activating it and fading to 1 recovers from both.
    g->gameObject().setActive(true);
    fade(runtime(), characterSelectionGroup, 1);
  }
}

// Each width is the x scale of one bar, so 0.35 draws it at 35% of its full length while y and z
// stay at 1. The loop stops at the shorter of the bar list and the three widths, and a bar with an
// empty handle is skipped.
void MMainMenu::stats(const float (&widths)[3]) {
  TweenSystem& tweens = Tweens::of(runtime());
  for (size_t i = 0; i < myslider.size() && i < 3; ++i)
    if (GameObject* bar = myslider[i].get()) tweens.scale(*bar, {widths[i], 1, 1}, tweentime);
}

// The same widths as the first row of kStatBars in roster.cpp, but a separate copy: a change to
// one does not reach the other.
void MMainMenu::tweenfun() {
  stats({0.8f, 0.35f, 0.75f});
}
// These widths match no row of kStatBars, so they have to be adjusted here.
void MMainMenu::tweenfun2() {
  stats({0.65f, 0.8f, 0.6f});
}

// Copies the rotation only; the camera stays where it is. Nothing happens unless both the camera
// and the marker are set.
void MMainMenu::mmcampos() {
  if (Transform* cam = mainCam.get(); cam && Campos1) cam->setRotation(Campos1->rotation());
}
void MMainMenu::playerselctioncam() {
  if (Transform* cam = mainCam.get(); cam && Campose2) cam->setRotation(Campose2->rotation());
}
// Uses the stored camRot1 instead of a marker object; unless the scene sets it, that is the
// identity rotation.
void MMainMenu::SetCemraPosition() {
  if (Transform* cam = mainCam.get()) cam->setRotation(camRot1);
}

// Shows the adverts view whether or not there is a network, unlike ShowInter(), and swaps the
// first camera for the second. Back() swaps the cameras again.
void MMainMenu::play() {
  setActive(adsloading, true);
  setActive(CmCam1, false);
  setActive(CmCam2, true);
}

void MMainMenu::Back() {
  setActive(CmCam1, true);
  setActive(CmCam2, false);
}

void MMainMenu::callIntersitial() {
  if (ads::AdsManager* ads = ads::AdsManager::Instance(runtime())) ads->ShowMainMenuInterstitial();
}

// Locks the back button for a delay of 2 so that it cannot be pressed again during the transition;
// a() unlocks it. The method is invoked by its name, so renaming it means changing this string and
// the entry in fields().
void MMainMenu::HardEasyBackBtn() {
  if (Button* b = CharSelBackBtn.get()) b->interactable = false;
  invoke("a", 2);
}

void MMainMenu::a() {
  if (Button* b = CharSelBackBtn.get()) b->interactable = true;
}

// With no tutorial key stored this loads the tutorial; once MTutorial::StartGame() has written the
// key, each later press loads the open world.
void MMainMenu::StartGame() {
  NextButtonAudio();
  Runtime& rt = runtime();
  // The tutorial is finished once its key exists, whatever value it holds.
  loadThroughLoader(rt,
                    rt.settings().hasKey(keys::Tutorial) ? scenes::OpenWorld : scenes::Tutorial);
}

void MMainMenu::RateUS() {
  openAddress(runtime(), runtime().service<FrontendConfig>().storePage(), "store page");
}
void MMainMenu::MoreApps() {
  openAddress(runtime(), runtime().service<FrontendConfig>().developerPage, "developer page");
}
void MMainMenu::PrivacyPolicy() {
  openAddress(runtime(), runtime().service<FrontendConfig>().privacyPolicy, "privacy policy");
}

void MMainMenu::OnApplicationFocus() {
  // Overwrites whatever scale was in force, so a scale of 0 left from before cannot keep the
  // menu's game-time waits from ending.
  runtime().setTimeScale(1);
}

const Fields<MMainMenu>& MMainMenu::fields() {
  using C = MMainMenu;
  // Built once, on the first call, and shared by all instances. The strings are the names by which
  // members are reached, among them the targets of invoke() such as ShowInter and
  // EnableCharacterSelection, so a renamed method needs its string changed here and at its
  // callers.
  static const auto table = Fields<C>()
                                .field("coin", &C::coin)
                                .field("myplayercount", &C::myplayercount)
                                .field("modeSelection", &C::modeSelection)
                                .field("playerParent", &C::playerParent)
                                .field("adsloading", &C::adsloading)
                                .field("openWorldAtStart", &C::openWorldAtStart)
                                .method("StartGame", &C::StartGame)
                                .method("SelectTommy", &C::SelectTommy)
                                .method("SelectMegan", &C::SelectMegan)
                                .method("SelectRopeHero", &C::SelectRopeHero)
                                .method("playerSelectfun", &C::playerSelectfun)
                                .method("playerswitch", &C::playerswitch)
                                .method("playeron", &C::playeron)
                                .method("playeroff", &C::playeroff)
                                .method("EnableBigTommy", &C::EnableBigTommy)
                                .method("EnableBigMegan", &C::EnableBigMegan)
                                .method("ShowInter", &C::ShowInter)
                                .method("ActiveModeSelection", &C::ActiveModeSelection)
                                .method("GoBack", &C::GoBack)
                                .method("EnableCharacterSelection", &C::EnableCharacterSelection)
                                .method("NextButtonAudio", &C::NextButtonAudio)
                                .method("BackButtonAudio", &C::BackButtonAudio)
                                .method("tweenfun", &C::tweenfun)
                                .method("tweenfun2", &C::tweenfun2)
                                .method("mmcampos", &C::mmcampos)
                                .method("playerselctioncam", &C::playerselctioncam)
                                .method("SetCemraPosition", &C::SetCemraPosition)
                                .method("play", &C::play)
                                .method("Back", &C::Back)
                                .method("callIntersitial", &C::callIntersitial)
                                .method("HardEasyBackBtn", &C::HardEasyBackBtn)
                                .method("a", &C::a)
                                .method("RateUS", &C::RateUS)
                                .method("MoreApps", &C::MoreApps)
                                .method("PrivacyPolicy", &C::PrivacyPolicy)
                                .method("OnApplicationFocus", &C::OnApplicationFocus);
  return table;
}

// --- mode selection ------------------------------------------------------------------------

void ModeSelection::LoadTutorial() {
  loadThroughLoader(runtime(), scenes::Tutorial);
}
// Goes straight to the open world without writing the tutorial key, so MMainMenu::StartGame()
// still leads to the tutorial until that has been finished.
void ModeSelection::LoadGamePlay() {
  loadThroughLoader(runtime(), scenes::OpenWorld);
}
// Plays the back sound through the main menu, which owns the clip and the audio source;
// LetsGoBack() alone makes the same change silently.
void ModeSelection::GoBackToBigCharacter() {
  if (MMainMenu* m = mainMenu.get()) m->BackButtonAudio();
  LetsGoBack();
}
void ModeSelection::LetsGoBack() {
  gameObject().setActive(false);
  setActive(bigCharacterSelection, true);
}

const Fields<ModeSelection>& ModeSelection::fields() {
  using C = ModeSelection;
  static const auto table = Fields<C>()
                                .method("LoadTutorial", &C::LoadTutorial)
                                .method("LoadGamePlay", &C::LoadGamePlay)
                                .method("GoBackToBigCharacter", &C::GoBackToBigCharacter)
                                .method("LetsGoBack", &C::LetsGoBack);
  return table;
}

// --- tutorial ------------------------------------------------------------------------------

void MTutorial::start() {
  if (playOnStart) StartTutorial();
}

void MTutorial::StartTutorial() {
  startRoutine(hints(), "hints");
}

// Shows one hint per turn, then picks the wait before the next. With three controls, delay 1 and
// delays {9, 4, 6}, the hints come after 1, then 4, then 6 seconds: delays[0] is not read, because
// the first wait is `delay` itself. If `delays` is shorter than `controls`, the last wait used is
// repeated.
Routine MTutorial::hints() {
  while (true) {
    co_await wait(delay);
    // Checked after the wait and before the subscript, so an empty list of controls ends the
    // routine without showing anything.
    if (index_ < 0 || static_cast<size_t>(index_) >= controls.size()) co_return;
    setActive(controls[static_cast<size_t>(index_)], true);
    index_ += 1;
    log::info("tutorial: hint {}", index_);
    if (static_cast<size_t>(index_) >= controls.size()) co_return;
    // Overwrites the public field, so after the first hint `delay` no longer holds the value the
    // scene gave it.
    if (static_cast<size_t>(index_) < delays.size()) delay = delays[static_cast<size_t>(index_)];
  }
}

void MTutorial::StartGame() {
  // Written before the scene is changed. MMainMenu::StartGame() tests only that the key exists, so
  // the marker's value does not matter there.
  runtime().settings().setInt(keys::Tutorial, keys::kMarker);
  log::info("tutorial: finished");
  loadThroughLoader(runtime(), scenes::OpenWorld);
}

const Fields<MTutorial>& MTutorial::fields() {
  using C = MTutorial;
  static const auto table = Fields<C>()
                                .field("delays", &C::delays)
                                .field("delay", &C::delay)
                                .field("playOnStart", &C::playOnStart)
                                .computed("index", [](const C& c) { return c.index(); })
                                .method("StartTutorial", &C::StartTutorial)
                                .method("StartGame", &C::StartGame);
  return table;
}

void TutorialEnabled::onEnable() {
  // Switches the objects on at each enable; disabling this component does not switch them off
  // again.
  for (const auto& o : objs) setActive(o, true);
}

const Fields<TutorialEnabled>& TutorialEnabled::fields() {
  static const auto table = Fields<TutorialEnabled>();
  return table;
}

// --- settings ------------------------------------------------------------------------------

void settingpanel::onEnable() {
  qualitysetting(runtime().settings().getInt(keys::ticks));
  if (Slider* s = voulmeslider.get()) AudioListener::setVolume(runtime(), s->value());
}

void settingpanel::qualitysetting(int num) {
  // A stored index past the marks (damaged, or from a build with more levels) marks the first.
  if (num < 0 || static_cast<size_t>(num) >= ticks.size()) num = 0;
  // Clears every mark first, so exactly one is lit whatever was lit before. With three marks a
  // stored 7 becomes 0, the first mark lights up and 0 is stored; with no marks at all only the 0
  // is stored.
  for (const auto& t : ticks) setActive(t, false);
  if (!ticks.empty()) setActive(ticks[static_cast<size_t>(num)], true);
  runtime().settings().setInt(keys::ticks, num);
}

// Applies the slider's value at once and also stores it, so the volume outlives the scene.
void settingpanel::volumesetting() {
  Slider* s = voulmeslider.get();
  if (!require(*this, s, "voulmeslider")) return;
  AudioListener::setVolume(runtime(), s->value());
  runtime().settings().setFloat(keys::volume, s->value());
}

const Fields<settingpanel>& settingpanel::fields() {
  using C = settingpanel;
  static const auto table = Fields<C>()
                                .method("qualitysetting", &C::qualitysetting)
                                .method("volumesetting", &C::volumesetting);
  return table;
}

// --- coins ---------------------------------------------------------------------------------

void coinsmanger::onEnable() {
  Runtime& rt = runtime();
  // Makes this display the one that coinsmanger::instance() returns, which DailyReward::Claim()
  // uses to refresh the text.
  rt.setInstance<coinsmanger>(*this);
  UpdateCoinsText();
  rt.settings().setInt(keys::myotp, keys::kFlagSet);
  rt.settings().setFloat(keys::volume, 1.0f);
}

void coinsmanger::start() {
  AudioListener::setVolume(runtime(), runtime().settings().getFloat(keys::volume));
}

void coinsmanger::onDisable() {
  // A disabled display gives up its pending reward: a video that ends afterwards pays nothing
  // here. 0 stands for no subscription, so the call can be repeated.
  if (reward_ != 0) core::RewardedAds::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
  reward_ = 0;
}

void coinsmanger::watchad() {
  Runtime& rt = runtime();
  auto* ads = core::Link<core::RewardedAds>::get(rt);
  if (!ads) {
    reportMissing(*this, "the advertising manager");
    return;
  }
  // Paid for its own video only: a video another screen asked for is that screen's reward.
  if (reward_ == 0) {
    // The callback holds a handle instead of `this`, so if the component is gone when the event
    // arrives, get() gives null and nothing is paid.
    Handle<coinsmanger> self(this);
    reward_ = core::RewardedAds::RewardedAdDoneEvent(rt).subscribe([self] {
      if (auto* s = self.get(); s && core::RewardedAds::paysTo(s->runtime(), s))
        s->OnRewardedAdCompleted();
    });
  }
  // Comes after subscribing, so a completion raised during this very call is still heard. Pressing
  // again before the end reuses the one subscription, so a video cannot pay twice.
  ads->ShowRewardedAdFor(rt, this);
}

// Drops the subscription before paying, so each watchad() leads to at most one payment; the next
// press subscribes anew.
void coinsmanger::OnRewardedAdCompleted() {
  Runtime& rt = runtime();
  if (reward_ != 0) core::RewardedAds::RewardedAdDoneEvent(rt).unsubscribe(reward_);
  reward_ = 0;
  const int total = addCoins(rt, kVideoCoins);
  if (Text* t = coin.get()) t->setText(std::to_string(total) + "$");
  log::info("coins: {} for a rewarded video ({} held)", kVideoCoins, total);
}

void coinsmanger::UpdateCoinsText() {
  if (Text* t = coin.get()) t->setText(std::to_string(storedCoins(runtime())) + " $");
}

const Fields<coinsmanger>& coinsmanger::fields() {
  using C = coinsmanger;
  static const auto table = Fields<C>()
                                .field("coin", &C::coin)
                                .method("watchad", &C::watchad)
                                .method("OnRewardedAdCompleted", &C::OnRewardedAdCompleted)
                                .method("UpdateCoinsText", &C::UpdateCoinsText);
  return table;
}

// Days are counted as whole blocks of 24 hours since the clock's epoch, so 47 hours gives day 1
// and 48 hours day 2, regardless of the player's time zone. The calendar answers 0 when that day
// is already claimed, and then no coins are touched.
void DailyReward::Claim() {
  Runtime& rt = runtime();
  const auto since = rt.wallClock().time_since_epoch();
  const int64_t day = std::chrono::duration_cast<std::chrono::hours>(since).count() / 24;
  const int amount = rt.service<DailyRewardCalendar>().claim(rt.settings(), day);
  if (amount == 0) {
    if (Text* t = status.get()) t->setText("Come back tomorrow");
    log::info("daily reward: already claimed today");
    return;
  }
  const int total = addCoins(rt, amount);
  if (Text* t = status.get()) t->setText("+" + std::to_string(amount));
  // The claim button may be in a scene with no coin display; the coins are stored either way.
  if (coinsmanger* c = coinsmanger::instance(rt)) c->UpdateCoinsText();
  log::info("daily reward: {} coins ({} held)", amount, total);
}

const Fields<DailyReward>& DailyReward::fields() {
  static const auto table = Fields<DailyReward>().method("Claim", &DailyReward::Claim);
  return table;
}

// --- exit dialog and the advert-test button ------------------------------------------------

void ExitDialog::onEnable() {
  fade(runtime(), cg, 1);
}

// Starts the fade and switches the dialog off at 1.1, just after the fade's length of 1; doing it
// at once would cut the fade short.
void ExitDialog::NoButton() {
  fade(runtime(), cg, 0);
  invoke("DeActivate", 1.1);
}

void ExitDialog::YesButton() {
  // Headless there is no application to close; the run's own end stands for it.
  log::info("menu: quit asked");
}

void ExitDialog::DeActivate() {
  gameObject().setActive(false);
}

const Fields<ExitDialog>& ExitDialog::fields() {
  using C = ExitDialog;
  static const auto table = Fields<C>()
                                .method("NoButton", &C::NoButton)
                                .method("YesButton", &C::YesButton)
                                .method("DeActivate", &C::DeActivate);
  return table;
}

void backseen::start() {
  if (ads::AdsManager* ads = ads::AdsManager::Instance(runtime())) ads->GPInvokeBanner();
}

// Loads the scene directly, not through loadThroughLoader(), so no loading view is shown.
void backseen::shiftbackseen() {
  runtime().loadScene(scenes::AdsTesting);
}

const Fields<backseen>& backseen::fields() {
  static const auto table = Fields<backseen>().method("shiftbackseen", &backseen::shiftbackseen);
  return table;
}

}  // namespace citywide::frontend
