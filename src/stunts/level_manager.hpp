#pragma once
// The stand-alone stunt scene ("StuntMode"): a ladder of seven courses under its own key
// ("Selected Level", back to 0 after the last), a menu with a two-car chooser
// ("SelectedStuntCar"), a title sequence that restarts every 14.5 s and the cutscene switch
// that hides the car while a timeline plays.
//
// The level manager is the stunt car's course in this scene (core::StuntCourse): the car's
// finish line reaches LevelWin here as it reaches the stunt manager in the open world.
#include <vector>

#include "core/links.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::stunts {

class LevelManager : public platform::Component, public core::StuntCourse {
 public:
  CITYWIDE_FIELDS(LevelManager);
  static LevelManager* instance(platform::Runtime& rt) { return rt.instance<LevelManager>(); }
  static constexpr int kLevels = 7;  // the ladder the scene is built for

  std::vector<platform::Handle<platform::GameObject>> Levels;  // at least kLevels
  platform::Handle<platform::GameObject> LevelWinPanel;
  // The car on the course (the menu's chosen one); Next puts it on the next course's start.
  platform::Handle<platform::GameObject> car;

  // "Selected Level" as an index of Levels; a stored value outside the ladder reads as 0.
  int currentLevel() const;
  bool levelRunning() const { return levelRunning_; }

  // Once per course: a second finish before Next counts nothing.
  void LevelWin() override;
  void Next();

  // The car's other reports have nothing to show in this scene.
  void setGoBackisClicked(bool) override {}
  void playCheckpointEffects() override {}
  void showWatchVidePanel() override {}

 protected:
  void awake() override;
  void start() override;
  void onDestroy() override;

 private:
  void showCurrent();
  bool levelRunning_ = false;
};

class StuntMainMenu : public platform::Component {
 public:
  CITYWIDE_FIELDS(StuntMainMenu);
  using ObjectRef = platform::Handle<platform::GameObject>;
  ObjectRef MainMenu, SelctionMenu, MainMenuTrans, SelectionTrans, Cam2, LeftBtb, RightBtn;
  std::vector<ObjectRef> cars;  // the two cars of the chooser, by "SelectedStuntCar"

  void StartBtn();
  void Left();
  void Right();
  // Leaves the menu: the chosen car goes onto the current course, engine running, as the
  // player's vehicle.
  void Play();
};

// The title sequence: Timeline shows for 14.5 s, goes, and starts again.
class StuntMenuTrans : public platform::Component {
 public:
  CITYWIDE_FIELDS(StuntMenuTrans);
  static constexpr double kLoopSeconds = 14.5;
  platform::Handle<platform::GameObject> Timeline;
  int loops = 0;  // restarts so far

 protected:
  void onEnable() override;

 private:
  platform::Routine Loop();
};

// On a cutscene: hides the car and its camera and fades the car's canvas out while it plays.
class ForTimelineStunt : public platform::Component {
 public:
  CITYWIDE_FIELDS(ForTimelineStunt);
  platform::Handle<platform::GameObject> Car, CarChassis, Carcam, Carcan;

 protected:
  void onEnable() override;
  void onDisable() override;
};

}  // namespace citywide::stunts
