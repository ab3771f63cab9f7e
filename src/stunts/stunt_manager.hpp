#pragma once
// The open world's stunt mode. The stunt-mode area (StuntModeTri) offers the course when the
// player walks or drives into it; the stunt manager answers the offer, keeps the ladder of
// courses (one level object each, the current one stored in "SelectedStuntLevel"), takes the
// stunt car's reports (core::StuntCourse: save points, returns, the finish) and runs the win
// cutscene, the fail and pause panels and the rewarded continue (StuntWatchPanel).
//
// The ladder goes round: finishing the last level stores 0, so the next course is the first
// one again and the stored index always names a level.
#include <string>
#include <vector>

#include "core/links.hpp"
#include "platform/media/audio.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {
class Collider;
}

namespace citywide::stunts {

// A particle burst. Nothing is drawn headless: it counts its plays for dumps and tests.
class StuntEffect : public platform::Component {
 public:
  CITYWIDE_FIELDS(StuntEffect);
  int plays = 0;
  void Play() { ++plays; }
};

class StuntManager : public platform::Component,
                     public core::StuntCourse,
                     public core::StuntModeObjects {
 public:
  CITYWIDE_FIELDS(StuntManager);
  static StuntManager* instance(platform::Runtime& rt) { return rt.instance<StuntManager>(); }
  static constexpr double kAskAgainSeconds = 3;       // after a declined offer
  static constexpr double kGoBackButtonSeconds = 10;  // ForEnableGobackBtn to EnableGoBack

  using ObjectRef = platform::Handle<platform::GameObject>;
  std::vector<ObjectRef> Levels;  // the courses in ladder order
  platform::Handle<platform::Transform> SpawnPoint, CutscenePoint;
  ObjectRef LevelWinCutscene, LevelFailPanel, PausePanel, WatchVidePanel;
  // The stunt-mode area (it carries a minimap marker) and the showroom: dumps and the
  // configuration name them stuntModeTrigger and SelctionScene, the names the death dialog
  // reaches them by.
  ObjectRef stuntModeTriggerRef;
  platform::Handle<platform::Button> GoBack;
  bool GoBackisClicked = false;
  platform::Handle<StuntEffect> StarOnCheckPoint, StarOnCheckPoint2;
  platform::Handle<platform::AudioSource> CheckpointSound, LiftSound;
  ObjectRef AskPanel, AskTrigger;
  platform::Handle<platform::Transform> RespawnPoint;  // the courses' shared respawn point
  ObjectRef SelctionSceneRef, SelectionPanel, BrainCam, Fortimeline;
  ObjectRef CurrentCarOnRamp, LevelWinPanel, StuntComplete;  // configured, not used

  // The level being driven: "SelectedStuntLevel" read as an index of Levels (a stored value
  // outside the ladder, from an older or foreign file, is level 0).
  int currentLevel() const;
  // Whether a course is being driven (false from the finish until Next).
  bool levelRunning() const { return levelRunning_; }

  // core::StuntCourse: the stunt car's reports.
  void setGoBackisClicked(bool clicked) override { GoBackisClicked = clicked; }
  void playCheckpointEffects() override;
  void showWatchVidePanel() override;
  // The finish line: the ladder moves on, the courses go, the car waits at the cutscene point.
  // Once per level: a second finish before Next counts nothing.
  void LevelWin() override;

  // core::StuntModeObjects: what the death dialog's revive gives back to the open world.
  platform::GameObject* stuntModeTrigger() const override { return stuntModeTriggerRef.get(); }
  platform::GameObject* SelctionScene() const override { return SelctionSceneRef.get(); }
  platform::GameObject* Indicator() const override;

  void LevelFail();
  void Next();  // after the win cutscene: the next course, the car on its start
  void AfterComplete() { Next(); }
  // The fail panel's rewarded continue: asks for a video that pays this manager alone.
  void RefilHealth();
  void OnRewardedAdCompleted();
  void Home();
  void Restart();
  void Pause();
  void Resume();
  void ForEnableGobackBtn();
  void EnableGoBack();
  // The offer's answers.
  void Yes();
  void No();
  void AfterNo();

  // The showroom's choice (traffic::SelectionManager, which keeps it as its StuntPlayer): the
  // car goes onto the course start with the courses' respawn point (save points move that one,
  // never the start) and the back button, parked until someone gets in, and the showroom
  // closes.
  void TakeCar(platform::GameObject& car);

  // Parks the stunt car once the return in progress has put it down (kinematic, as a drive
  // source keeps a car nobody drives), unless the player has got in by then.
  void parkCar(platform::GameObject& car);

 protected:
  void awake() override;
  void start() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  void showLevel(int index);
  platform::Routine AskAgain(double gameSeconds);
  platform::Routine GoBackLater(double gameSeconds);
  platform::Routine Park(platform::Handle<platform::GameObject> car);
  bool levelRunning_ = false;
  bool waitingForReward_ = false;  // RefilHealth asked and the video has not paid yet
  platform::Subscription reward_ = 0;
};

// The stunt-mode area: entering it (anything) sets stunt mode and hides the minimap; the player
// on foot or in a car gets the offer. The player's own collider is tagged "Player" and the car
// they drive carries the same tag, so the design's "PLAYER" and "CarTrigger" are read as the
// player on foot and the player in a car by the game controller's isPlayerInCar.
class StuntModeTri : public platform::Component {
 public:
  CITYWIDE_FIELDS(StuntModeTri);
  static StuntModeTri* instance(platform::Runtime& rt) { return rt.instance<StuntModeTri>(); }
  platform::Handle<platform::GameObject> AskForStuntPanel, Indicator;
  bool InCar = false;  // the player came by car (the design's static)

 protected:
  void awake() override;
  void onTriggerEntered(platform::Collider& other) override;
};

// The alternative course entry: the selected stunt car driving in is put on this trigger's
// respawn point, its damage off.
class StuntModeTrigger : public platform::Component {
 public:
  CITYWIDE_FIELDS(StuntModeTrigger);
  platform::Handle<platform::Transform> Spawnpoint;
  platform::Handle<platform::Button> GoBack;
  platform::Handle<platform::GameObject> AskForStuntPanel;

 protected:
  void onTriggerEntered(platform::Collider& other) override;
};

// On each course: its start is where the car's respawn point goes whenever the course comes on.
// The course comes on whole: the car switches off the save points and the finish it passes
// and breaks its props, and a ladder that starts again would otherwise bring back a course
// with no finish to win it by.
class LevelStuntManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(LevelStuntManager);
  platform::Handle<platform::Transform> StartSpawnPoint, spawnPoint;
  std::vector<platform::Handle<platform::GameObject>> zones;

 protected:
  void onEnable() override;
};

// The watch-an-advert-to-continue panel: shown on the third return, it pauses the game; a
// video watched to its end puts the car back on its last save point.
class StuntWatchPanel : public platform::Component {
 public:
  CITYWIDE_FIELDS(StuntWatchPanel);
  void Cross();
  void Watch();
  void OnRewardedAdCompleted();

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  platform::Subscription reward_ = 0;
};

// The win cutscene: it plays for `seconds` of game time, then hides itself and has the stunt
// manager start the next course (the design leaves what calls Next to the scene).
class StuntWinCutscene : public platform::Component {
 public:
  CITYWIDE_FIELDS(StuntWinCutscene);
  float seconds = 3;

 protected:
  void onEnable() override;

 private:
  platform::Routine Play(double gameSeconds);
};

}  // namespace citywide::stunts
