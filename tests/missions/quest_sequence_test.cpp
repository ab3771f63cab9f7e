#include <fmt/format.h>

#include <string>

#include "missions/game_level_call_handler.hpp"
#include "platform/media/ui.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using missions::CheckPointManager;
using missions::EnemeyLevelCompelet;
using missions::GameLevelCallHandler;
using missions::GameLevelCallManager;
using missions::levelCompeleted;
using missions::LevelStartDialogHandler;
using missions::LevelWinner;

// The open world's quest sequence (assets/openworld.json: three checkpoint quests, then the
// two fight quests), answered through the call dialog's buttons as a player would.
class QuestSequenceTest : public GameTest {
 protected:
  void open() {
    gc = &load("OpenWorld");
    handler = GameLevelCallHandler::Instance(*rt);
    calls = GameLevelCallManager::instance(*rt);
    ASSERT_TRUE(handler && calls);
    ASSERT_EQ(handler->Quest.size(), 5u);
  }
  GameObject& dialog() { return *find("HUD/QuestCall/Dialog"); }
  bool tap(const std::string& button) {
    GameObject* o = find("HUD/QuestCall/Dialog/" + button);
    return o && o->getComponent<Button>()->click();
  }
  bool questActive(int i) { return handler->Quest[i]->gameObject().activeSelf(); }
  int stored(const char* key) { return rt->settings().getInt(key); }
  // Steps until the pending call rings (dialog shown or counted down silently).
  void untilCall() {
    for (int n = 0; n < 60 * 200 && !calls->timerIsRunning && calls->callPending(); ++n) frames(1);
  }

  MGameController* gc = nullptr;
  GameLevelCallHandler* handler = nullptr;
  GameLevelCallManager* calls = nullptr;
};

TEST_F(QuestSequenceTest, FirstRunOffersQuestZeroAfterThirtySecondsAndAcceptingStartsIt) {
  open();
  EXPECT_TRUE(rt->settings().hasKey("QuestNumber"));
  EXPECT_TRUE(rt->settings().hasKey("SequenceCompleted"));
  EXPECT_EQ(stored("QuestNumber"), 0);
  seconds(29.5);
  EXPECT_FALSE(dialog().activeSelf());
  seconds(1);
  ASSERT_TRUE(dialog().activeSelf());
  EXPECT_TRUE(calls->timerIsRunning);
  EXPECT_EQ(calls->index, 0);

  EXPECT_TRUE(tap("ContinueButton"));
  EXPECT_EQ(
      find("HUD/QuestCall/Dialog/DetailText")->getComponent<Text>()->text(),
      handler->Quest[0]->gameObject().getComponent<missions::LevelFightManager>()->MissionDetails);
  EXPECT_FALSE(calls->timerIsRunning);  // reading the details stops the ring-out
  seconds(15);
  EXPECT_TRUE(dialog().activeSelf());

  EXPECT_TRUE(tap("YesButton"));
  EXPECT_TRUE(questActive(0));
  EXPECT_FALSE(dialog().activeSelf());
  EXPECT_FALSE(gc->pathNavigaton->activeSelf());  // quests 0, 3, 6... run without the path
  EXPECT_FALSE(calls->callPending());
}

// Each way a ringing call ends, and when the next call comes.
TEST_F(QuestSequenceTest, RingOutDeclineAndVehicleScheduleTheNextCall) {
  struct Case {
    const char* name;
    bool inCar;       // the player drives when the call comes
    bool decline;     // the player presses abort
    double nextCall;  // game seconds from the end of the call to the next one
  };
  for (const Case& c : {Case{"rings out", false, false, 60}, Case{"declined", false, true, 90},
                        Case{"in a car", true, false, 60}}) {
    SCOPED_TRACE(c.name);
    rt->settings().deleteAll();
    open();
    gc->isPlayerInCar = c.inCar;
    untilCall();
    const double rang = rt->time();
    EXPECT_EQ(dialog().activeSelf(), !c.inCar);
    if (c.decline) {
      EXPECT_TRUE(tap("AbortButton"));
    } else {
      for (int n = 0; n < 60 * 20 && calls->timerIsRunning; ++n) frames(1);
      // A silent call (the player drives) rings out at once.
      EXPECT_NEAR(rt->time() - rang, c.inCar ? 0 : 10, 0.1);
    }
    EXPECT_FALSE(dialog().activeSelf());
    EXPECT_FALSE(calls->timerIsRunning);
    gc->isPlayerInCar = false;
    const double ended = rt->time();
    untilCall();
    EXPECT_NEAR(rt->time() - ended, c.nextCall, 0.2);
    EXPECT_EQ(calls->index, 0);  // order mode offers the same quest again
  }
}

TEST_F(QuestSequenceTest, CompletionPaysOnceAdvancesAndSwitchesToRandomAfterTheLast) {
  open();
  for (int q = 0; q < 5; ++q) {
    SCOPED_TRACE(q);
    handler->StartQuestIndex(calls->index);
    EXPECT_EQ(calls->index, q);
    EXPECT_EQ(gc->pathNavigaton->activeSelf(), q % 3 != 0);
    gc->levelcompelet();
    EXPECT_TRUE(gc->missionCompelet->activeSelf());
    EXPECT_FALSE(questActive(q));
    EXPECT_EQ(stored("QuestNumber"), q + 1);
    EXPECT_EQ(stored("coins"), 50 * (q + 1));
    EXPECT_TRUE(calls->callPending());
  }
  EXPECT_EQ(stored("SequenceCompleted"), 1);
  // Random mode: a declined call never offers the quest last started again at once.
  handler->StartQuestIndex(1);
  for (int n = 0; n < 20; ++n) {
    handler->LoadNext();
    EXPECT_NE(calls->index, 1);
  }
  // The progress still counts up in random mode.
  handler->CallBackLevelComplete();
  EXPECT_EQ(stored("QuestNumber"), 6);
}

// A quest's enemy group reports the win when it is switched off; the quest object going off at
// the completion must not report it (and pay) a second time.
TEST_F(QuestSequenceTest, AnEnemyReporterPaysOnlyForItsOwnObjectGoingOff) {
  open();
  GameObject& quest = handler->Quest[0]->gameObject();
  GameObject& enemies = rt->activeScene()->createObject("Enemies", &quest.transform());
  enemies.addComponent<EnemeyLevelCompelet>();
  handler->StartQuestIndex(0);
  enemies.setActive(false);
  EXPECT_EQ(stored("coins"), 50);
  EXPECT_EQ(stored("QuestNumber"), 1);
  EXPECT_TRUE(calls->timerIsRunning);

  enemies.setActive(true);
  handler->StartQuestIndex(1);
  handler->Quest[0]->gameObject().setActive(true);
  handler->CallBackLevelComplete();  // switches quest 0 off, and the reporter with it
  EXPECT_EQ(stored("coins"), 100);
  EXPECT_EQ(stored("QuestNumber"), 2);
}

// Stored values written by something else never index outside the list.
TEST_F(QuestSequenceTest, ANegativeStoredQuestNumberOffersTheFirstQuest) {
  rt->settings().setInt("QuestNumber", -4);
  open();
  EXPECT_EQ(calls->index, 0);
  handler->CallBackLevelComplete();
  EXPECT_EQ(stored("QuestNumber"), 1);
}

TEST_F(QuestSequenceTest, TheCheckpointOfAnAcceptedQuestCompletesItWhenThePlayerEnters) {
  open();
  handler->StartQuestIndex(0);
  GameObject* checkpoint = find("Quests/Quest0/Checkpoint");
  ASSERT_TRUE(checkpoint);
  gc->player->setPosition(checkpoint->transform().position());
  frames(3);
  EXPECT_EQ(stored("QuestNumber"), 1);
  EXPECT_EQ(stored("coins"), 50);
  EXPECT_TRUE(gc->missionCompelet->activeSelf());
  EXPECT_FALSE(questActive(0));
}

// Random mode offers every quest again: a checkpoint quest that comes back must be one the
// player can still finish at its checkpoint, each time.
TEST_F(QuestSequenceTest, ACheckpointQuestOfferedAgainIsCompletedAtItsCheckpointAgain) {
  open();
  const Vec3 away = gc->player->position();
  int completions = 0;
  for (int q = 0; q < 3; ++q) {
    SCOPED_TRACE(q);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      handler->StartQuestIndex(q);
      GameObject* checkpoint = find(fmt::format("Quests/Quest{}/Checkpoint", q));
      ASSERT_TRUE(checkpoint);
      EXPECT_TRUE(checkpoint->activeInHierarchy());
      gc->player->setPosition(checkpoint->transform().position());
      frames(3);
      ++completions;
      EXPECT_EQ(stored("QuestNumber"), completions);
      EXPECT_EQ(stored("coins"), 50 * completions);
      EXPECT_FALSE(questActive(q));
      gc->player->setPosition(away);
      frames(3);
    }
  }
}

// The level-complete panel is shown by a completion and leaves the screen on its own, so the
// next completion shows it afresh.
TEST_F(QuestSequenceTest, TheLevelCompletePanelHidesAfterItsTimeAndShowsAgainAtTheNext) {
  open();
  for (int q = 0; q < 2; ++q) {
    SCOPED_TRACE(q);
    handler->StartQuestIndex(q);
    gc->levelcompelet();
    EXPECT_TRUE(gc->missionCompelet->activeSelf());
    seconds(missions::LevelCompletePanel::kHideSeconds - 0.2);
    EXPECT_TRUE(gc->missionCompelet->activeSelf());
    seconds(0.4);
    EXPECT_FALSE(gc->missionCompelet->activeSelf());
  }
}

// The reporters other than the checkpoint: each reports one completion in its own way.
TEST_F(QuestSequenceTest, CompletionReportersEachReportOnce) {
  open();
  levelCompeleted* panel = find("GameLevelCallHandler")->getComponent<levelCompeleted>();
  ASSERT_TRUE(panel);
  panel->leveldone();
  EXPECT_TRUE(gc->missionCompelet->activeSelf());
  EXPECT_EQ(stored("QuestNumber"), 1);

  GameObject& winner = rt->activeScene()->createObject("Winner");
  winner.setActive(false);
  winner.addComponent<LevelWinner>();
  winner.setActive(true);
  EXPECT_EQ(stored("QuestNumber"), 2);
  seconds(1.1);
  EXPECT_FALSE(winner.activeSelf());
  EXPECT_EQ(stored("QuestNumber"), 2);
  EXPECT_EQ(stored("coins"), 100);
}

// A chain of checkpoints inside a quest: each entered moves the chain on; the last one, marked
// complete, ends the mission as it comes on.
TEST_F(QuestSequenceTest, CheckpointChainsMoveOnAndTheLastCompletesTheMission) {
  open();
  auto point = [&](const char* name, const Vec3& at, bool active) -> CheckPointManager& {
    GameObject& o = rt->activeScene()->createObject(name);
    o.setActive(active);
    o.transform().setPosition(at);
    auto& sphere = o.addComponent<SphereCollider>();
    sphere.setRadius(2);
    sphere.setTrigger(true);
    return o.addComponent<CheckPointManager>();
  };
  const Vec3 p = gc->player->position();
  CheckPointManager& last = point("Last", p + Vec3(0, 0, 30), false);
  last.iscomplete = true;
  CheckPointManager& first = point("First", p + Vec3(0, 0, 15), true);
  first.NextCheckpoint = &last.gameObject();
  GameObject& objective = rt->activeScene()->createObject("Objective");
  gc->indicatorHolder.push_back(&objective);
  frames(2);
  gc->player->setPosition(p + Vec3(0, 0, 15));
  frames(3);
  EXPECT_FALSE(first.gameObject().activeSelf());
  EXPECT_TRUE(last.gameObject().activeSelf());
  EXPECT_TRUE(gc->indicatorHolder.empty());  // MissionComplete cleared the objective marks
}

}  // namespace
}  // namespace citywide::testing
