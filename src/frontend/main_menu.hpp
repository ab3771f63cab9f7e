#pragma once
// The menu scene's own panels and buttons: the main menu (coins, quick character picks, mode
// selection, start, store and policy links), the tutorial's hints and its end, the settings
// panel, the coin display with its advert reward, the daily-reward calendar's claim, the quit
// dialog and the advert-test button. Scenes are changed through the loading screen.
#include <string>
#include <vector>

#include "platform/media/audio.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::frontend {

// Loads `scene` through the loading screen when there is one, else directly.
void loadThroughLoader(platform::Runtime& rt, const std::string& scene);

class MMainMenu : public platform::Component {
 public:
  CITYWIDE_FIELDS(MMainMenu);
  static constexpr double kPlayerParentDelay = 3;  // real seconds, with network

  platform::Handle<platform::Text> coin;
  int myplayercount = 0;  // the game's static: which quick pick shows, 0 or 1
  platform::Handle<platform::GameObject> tommy, spider;
  platform::Handle<platform::CanvasGroup> characterSelectionGroup, bigCharacterPanel;
  platform::Handle<platform::GameObject> tommyCharacter, meganCharacter, modeSelection,
      bigCharacterSelection, playerParent, adsloading, CmCam1, CmCam2;
  platform::Handle<platform::AudioSource> audioSource;
  platform::ClipRef nextButton, backButton;
  std::vector<platform::Handle<platform::GameObject>> myslider;  // three stat bars (x scale)
  float tweentime = 0.5f;                                        // seconds
  platform::Handle<platform::Transform> mainCam, Campos1, Campose2;
  platform::Quat camRot1 = platform::identityRotation(), camRot2 = platform::identityRotation();
  platform::Handle<platform::Button> CharSelBackBtn;
  bool openWorldAtStart = false;  // the first frame hands on to the open world

  void StartGame();
  void SelectTommy();
  void SelectMegan();
  void SelectRopeHero();
  void playerSelectfun();
  void playerswitch();
  void playeron();
  void playeroff();
  void EnableBigTommy();
  void EnableBigMegan();
  void ShowInter();
  void ActiveModeSelection();
  void GoBack();
  void EnableCharacterSelection();
  void NextButtonAudio();
  void BackButtonAudio();
  void tweenfun();
  void tweenfun2();
  void mmcampos();
  void playerselctioncam();
  void SetCemraPosition();
  void play();
  void Back();
  void callIntersitial();
  void HardEasyBackBtn();
  void a();
  void RateUS();
  void MoreApps();
  void PrivacyPolicy();
  // The application regains focus on the menu.
  void OnApplicationFocus();

 protected:
  void onEnable() override;
  void start() override;

 private:
  void quickPick(const char* character, bool delayed);
  void enableBig(const platform::Handle<platform::GameObject>& model);
  void stats(const float (&widths)[3]);
  platform::Routine PlayerParentON();
  int Coins_ = 0;
  platform::Handle<platform::GameObject> currentSelectedCharacter_;
};

class ModeSelection : public platform::Component {
 public:
  CITYWIDE_FIELDS(ModeSelection);
  platform::Handle<platform::GameObject> bigCharacterSelection;
  platform::Handle<MMainMenu> mainMenu;
  void LoadTutorial();
  void LoadGamePlay();
  void GoBackToBigCharacter();
  void LetsGoBack();
};

// The tutorial's control hints, shown one after another in game time.
class MTutorial : public platform::Component {
 public:
  CITYWIDE_FIELDS(MTutorial);
  std::vector<platform::Handle<platform::GameObject>> controls;
  std::vector<float> delays;  // seconds after the previous hint, by hint index
  float delay = 1;            // seconds before the first hint
  bool playOnStart = false;   // the scene starts the hints at its first frame
  void StartTutorial();
  // Finishes the tutorial: the start button loads the open world from now on.
  void StartGame();
  int index() const { return index_; }

 protected:
  void start() override;

 private:
  platform::Routine hints();
  int index_ = 0;
};

class TutorialEnabled : public platform::Component {
 public:
  CITYWIDE_FIELDS(TutorialEnabled);
  std::vector<platform::Handle<platform::GameObject>> objs;

 protected:
  void onEnable() override;
};

class settingpanel : public platform::Component {
 public:
  CITYWIDE_FIELDS(settingpanel);
  std::vector<platform::Handle<platform::GameObject>> ticks;  // one mark per quality level
  platform::Handle<platform::Slider> voulmeslider;
  void qualitysetting(int num);
  void volumesetting();

 protected:
  void onEnable() override;
};

// A scene's coin display; its own advert button pays 500 coins for a video watched to the end.
class coinsmanger : public platform::Component {
 public:
  CITYWIDE_FIELDS(coinsmanger);
  static constexpr int kVideoCoins = 500;
  static coinsmanger* instance(platform::Runtime& rt) { return rt.instance<coinsmanger>(); }
  platform::Handle<platform::Text> coin;
  void watchad();
  void OnRewardedAdCompleted();
  void UpdateCoinsText();

 protected:
  void onEnable() override;
  void start() override;
  void onDisable() override;

 private:
  platform::Subscription reward_ = 0;
};

// The daily-reward calendar's claim button: today's amount into the coins, once a day.
class DailyReward : public platform::Component {
 public:
  CITYWIDE_FIELDS(DailyReward);
  platform::Handle<platform::Text> status;
  void Claim();
};

class ExitDialog : public platform::Component {
 public:
  CITYWIDE_FIELDS(ExitDialog);
  platform::Handle<platform::CanvasGroup> cg;
  void NoButton();
  void YesButton();
  void DeActivate();

 protected:
  void onEnable() override;
};

class backseen : public platform::Component {
 public:
  CITYWIDE_FIELDS(backseen);
  void shiftbackseen();

 protected:
  void start() override;
};

}  // namespace citywide::frontend
