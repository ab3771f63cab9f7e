#pragma once
// Scene changes behind a loading view, and the prompts that ask the player to rate the game.
// LoadingScreen stands for the loading-screen package: one object kept across loads that loads
// a scene by name while its view shows and, once the scene is there, hands over to the closer
// that suits it (the gameplay closer with the gameplay interstitial, or the menu's).
#include <string>
#include <vector>

#include "core/links.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::frontend {

class LoadingScreen : public platform::Component, public core::SceneLoader {
 public:
  CITYWIDE_FIELDS(LoadingScreen);
  platform::Handle<platform::GameObject> view;  // the loading view, shown while loading
  // The closers: the gameplay one (time stopped, the gameplay interstitial) after the open
  // world and the tutorial, the menu's one after any other scene.
  platform::Handle<platform::GameObject> gameplayCloser, menuCloser;

  void LoadScene(const std::string& name) override;
  const std::string& loading() const { return loading_; }
  int loads() const { return loads_; }

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  platform::Routine afterLoad(std::string scene);
  std::string loading_;  // the scene on its way; empty when none
  int loads_ = 0;
};

// The menu's loading view closer: a moment's pause, the main-menu interstitial, then hidden.
class loadingdisable : public platform::Component {
 public:
  CITYWIDE_FIELDS(loadingdisable);
  static constexpr double kPause = 0.05;  // real seconds

 protected:
  void onEnable() override;

 private:
  platform::Routine closing();
};

// Cycles hint texts on the loading view every three seconds; the last one stays.
class LoadingText : public platform::Component {
 public:
  CITYWIDE_FIELDS(LoadingText);
  static constexpr double kSeconds = 3;  // game seconds per text
  platform::Handle<platform::Text> text;
  std::vector<std::string> loadingStrings{"Loading the city...", "Tap a power to use it",
                                          "Police come when you hurt people",
                                          "Take any car from the street", "Coins buy new heroes"};

 protected:
  void awake() override;

 private:
  platform::Routine cycle();
  int count_ = 0;
};

// A star-rating panel that comes back on a timer, later each time the player declines.
class RateUs : public platform::Component {
 public:
  CITYWIDE_FIELDS(RateUs);
  platform::Handle<platform::GameObject> RateUsPanel;
  std::vector<platform::Handle<platform::GameObject>> Stars;
  std::string RateUsLink;      // opened for five stars
  float RepeateSecTimer = 30;  // real seconds, the base interval
  bool FiveStar = false;

  void RateGame(int state);
  void ShowRateUsPanel(int state);
  void NotNowButton();
  void Rate();
  void RatedFive();
  void PanelOff();
  int repeatDelay() const { return RepeatDelay_; }
  double interval() const { return interval_; }

 protected:
  void start() override;

 private:
  platform::Routine prompt(double seconds);
  void lightStars(bool on);
  int RepeatDelay_ = 0;
  int Rating_ = 0;
  int lit_ = 0;  // stars lit by the last Rate(), turned off by PanelOff()
  double interval_ = 0;
  platform::RoutineHandle promptRoutine_{};
};

// A dialog that opens the store page to rate.
class RateUsDialog : public platform::Component {
 public:
  CITYWIDE_FIELDS(RateUsDialog);
  void RateUs();
};

// The rating-prompt package's component: given the number of game starts, it shows its panel
// every few starts until the player has rated.
class RatingPrompt : public platform::Component {
 public:
  CITYWIDE_FIELDS(RatingPrompt);
  int everyStarts = 3;  // shows on every third start
  platform::Handle<platform::GameObject> panel;
  void Init(int count);
  void RateNow();   // the player goes to rate: never again
  void RemindMe();  // later
};

// Counts game starts and hands the count to the rating prompt.
class RatingManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(RatingManager);
  platform::Handle<RatingPrompt> rateGame;
  void Init();

 protected:
  void start() override;
};

// Asks the store's in-app review flow for its review card each time it is enabled.
class InAppReview : public platform::Component, public core::InAppReviewPrompt {
 public:
  CITYWIDE_FIELDS(InAppReview);
  bool IsTryingToAskForReview = false;

 protected:
  void onEnable() override;

 private:
  platform::Routine requestFlow();
  bool haveInfo_ = false;
};

}  // namespace citywide::frontend
