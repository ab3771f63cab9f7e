// The wanted level controller on a bare scene: a game controller with a player at the origin,
// spawn points along +x on their own layer, and small officer, car and helicopter templates.
#include "police/wanted_level.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "platform/character/character.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "police/kill_notifier.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using police::AgentTypes;
using police::MKillNotifier;
using police::PlayerDamageNotifier;
using police::PoliceWantedLevelController;
using police::WantedProgressionConfiguration;

constexpr int kPointLayer = 20;

// Stands in for the NPC activator of the officer template.
class TestActivator : public Component, public core::NpcActivation {
 public:
  void setActivateOnStart(bool on) override { on_ = on; }
  bool activatesOnStart() const override { return on_; }

 private:
  bool on_ = false;
};

class WantedLevelTest : public RuntimeTest {
 protected:
  WantedLevelTest() {
    // A wall clock the test sets, so the draws after each reseed repeat from run to run.
    rt.reset();
    Runtime::Options o;
    o.wallClock = [this] {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(wallMs));
    };
    rt = std::make_unique<Runtime>(std::move(o));
    rt->registerScene("Test", [](Scene&) {});
    rt->loadScene("Test");

    // The officer comes inactive and is switched on by the patch; the car keeps its template's
    // inactive state; the helicopter is switched on.
    rt->registerTemplate("Officer", [](GameObject& root) {
      root.addComponent<Health>();
      root.addComponent<MKillNotifier>().agentType = AgentTypes::PoliceMan;
      root.addComponent<TestActivator>();
      root.setActive(false);
    });
    rt->registerTemplate("Car", [](GameObject& root) {
      root.addComponent<Health>();
      root.addComponent<MKillNotifier>().agentType = AgentTypes::PoliceCar;
      root.setActive(false);
    });
    rt->registerTemplate("Heli", [](GameObject& root) {
      root.addComponent<Health>();
      root.addComponent<MKillNotifier>().agentType = AgentTypes::Chopper;
      root.setActive(false);
    });

    gc = &make("GameController").addComponent<MGameController>();
    player = &make("Player").transform();
    gc->player = player;
  }
  ~WantedLevelTest() override {
    rt.reset();
  }

  // A controller with `bands` bands of one star each, sending one officer (up to but
  // excluding two), a car and a helicopter per patch. Started by the caller's next frame.
  PoliceWantedLevelController& controller(int bands = 5) {
    GameObject& o = make("Wanted");
    auto& c = o.addComponent<PoliceWantedLevelController>();
    bar = &make("Bar").addComponent<Image>();
    alert = &make("Alert");
    c.progressBarFill = bar;
    c.alertAnimation = alert;
    c.layersToDetectPoints = 1u << kPointLayer;
    c.progressionDistribution = {{"cop", 0.1f, AgentTypes::PoliceMan},
                                 {"civilian", 0.05f, AgentTypes::Civilian},
                                 {"car", 0.15f, AgentTypes::PoliceCar},
                                 {"heli", 0.2f, AgentTypes::Chopper}};
    for (int i = 0; i < bands; ++i) {
      WantedProgressionConfiguration b;
      b.previousProgressIndex = static_cast<float>(i);
      b.progressIndex = static_cast<float>(i + 1);
      b.invokedFrequency = 1;
      b.invokedChance = 0.5f;
      b.minPerUnitsToInvoke = 0.3f;
      b.npcTypes = {"Officer"};
      b.minQuantity = 1;
      b.maxQuantity = 2;
      b.policeCars = {"Car"};
      b.minCarsQuantity = 1;
      b.choppers = {"Heli"};
      b.minChopperQuantity = 1;
      c.progressConfigurations.push_back(b);
    }
    c.OnValidate();
    return c;
  }

  // A spawn point: a 1 m trigger sphere at x metres from the player.
  GameObject& point(float x, int layer = kPointLayer) {
    GameObject& o = make("Point");
    o.setLayer(layer);
    o.transform().setPosition({x, 0, 0});
    o.addComponent<SphereCollider>().setRadius(1);
    o.getComponent<SphereCollider>()->setTrigger(true);
    return o;
  }
  GameObject& unitAt(float x) {
    GameObject& o = make("Unit");
    o.transform().setPosition({x, 0, 0});
    return o;
  }

  int64_t wallMs = 123;
  MGameController* gc = nullptr;
  Transform* player = nullptr;
  Image* bar = nullptr;
  GameObject* alert = nullptr;
};

TEST_F(WantedLevelTest, StartUpSetsBandEdgesAndScalesAmountsByWholeFifthsOfTheBands) {
  struct Case {
    int bands;
    float scale;
  };
  for (const Case k : {Case{4, 0}, Case{5, 1}, Case{9, 1}, Case{10, 2}}) {
    SCOPED_TRACE(k.bands);
    PoliceWantedLevelController& c = controller(k.bands);
    frames(1);
    EXPECT_FLOAT_EQ(c.progressConfigurations[1].minProgressLimit, 1.0f / k.bands);
    EXPECT_FLOAT_EQ(c.progressConfigurations[1].maxProgressLimit, 2.0f / k.bands);
    EXPECT_EQ(c.progressConfigurations[1].name, "Star-2");
    c.progressBarReductionSpeed = 0;
    c.OnCivilianKilled();
    EXPECT_FLOAT_EQ(c.currentProgress, 0.05f * k.scale);
    EXPECT_FLOAT_EQ(c.progressionDistribution[3].progressionAmount, 0.2f * k.scale);
    rt->destroy(c.gameObject());
  }
}

TEST_F(WantedLevelTest, ProgressDrainsIntoTheBarWhoseColourEasesTowardsTheCurrentBand) {
  PoliceWantedLevelController& c = controller();
  c.progressConfigurations[2].colorRange = {0, 0, 1, 1};
  frames(1);
  EXPECT_FALSE(alert->activeSelf());  // an empty bar

  c.currentProgress = 0.5f;  // inside the third band
  bar->setColor({1, 1, 1, 1});
  frames(1);
  EXPECT_FLOAT_EQ(c.currentProgress, 0.5f - 0.01f / 60);
  EXPECT_FLOAT_EQ(bar->fillAmount(), c.currentProgress);
  const float eased = 1 - 2.0f / 60;  // from white, by twice the frame time
  EXPECT_NEAR(bar->color().r, eased, 1e-5);
  EXPECT_NEAR(bar->color().g, eased, 1e-5);
  EXPECT_FLOAT_EQ(bar->color().b, 1);
  EXPECT_TRUE(alert->activeSelf());

  c.currentProgress = 1;
  seconds(99.5);
  EXPECT_GT(c.currentProgress, 0);
  seconds(1);  // a full bar is gone in 100 s
  EXPECT_EQ(c.currentProgress, 0);
  EXPECT_EQ(bar->fillAmount(), 0);
  EXPECT_FALSE(alert->activeSelf());
}

TEST_F(WantedLevelTest, BandEvaluationTakesTheHigherBandOnAnEdgeAndKeepsTheLastOneOutside) {
  PoliceWantedLevelController& c = controller();
  frames(1);
  struct Case {
    float progress;
    const char* current;
    std::vector<int> active;
  };
  const Case cases[] = {{0, "Star-1", {0}},
                        {0.5f, "Star-3", {2}},
                        {2.0f / 5, "Star-3", {1, 2}},  // the edge between stars 2 and 3
                        {1, "Star-5", {4}},
                        {1.2f, "Star-5", {}}};  // above the bar: the last band stays current
  for (const Case& k : cases) {
    SCOPED_TRACE(k.progress);
    for (auto& b : c.progressConfigurations) {
      b.alreadInvoked = true;
      b.currentInvokedAmount = 1;
    }
    c.currentProgress = k.progress;
    c.UpdateProgression();
    ASSERT_NE(c.currentWantedProgressionConfiguratoin(), nullptr);
    EXPECT_EQ(c.currentWantedProgressionConfiguratoin()->name, k.current);
    for (int i = 0; i < 5; ++i) {
      const auto& b = c.progressConfigurations[i];
      const bool active = std::find(k.active.begin(), k.active.end(), i) != k.active.end();
      EXPECT_EQ(b.isConfActive, active) << i;
      EXPECT_EQ(b.alreadInvoked, active) << i;  // a band left behind starts its stay anew
      EXPECT_EQ(b.currentInvokedAmount, active ? 1 : 0) << i;
    }
    nlohmann::json dump;
    c.describe(dump);
    EXPECT_EQ(dump["currentWantedProgressionConfiguratoin"], k.current);
    EXPECT_FLOAT_EQ(dump["currentProgress"].get<float>(), k.progress);
  }
  c.currentProgress = 0.45f;
  c.UpdateProgression();
  EXPECT_NEAR(c.progressConfigurations[2].currentRegionalProgress, 0.25f, 1e-5);
}

TEST_F(WantedLevelTest, ACrimeAboveTheBarReleasesAFirstPatchOfTheBandThatWasCurrent) {
  point(30);
  point(70);
  PoliceWantedLevelController& c = controller();
  frames(1);
  c.currentProgress = 0.98f;
  c.UpdateProgression();
  WantedProgressionConfiguration& top = c.progressConfigurations[4];
  top.alreadInvoked = true;  // its one patch of this stay is spent
  top.currentInvokedAmount = 1;

  c.OnCivilianKilled();
  EXPECT_FLOAT_EQ(c.currentProgress, 1.03f);  // clamped only by the next frame
  EXPECT_EQ(c.currentWantedProgressionConfiguratoin(), &top);
  for (const auto& b : c.progressConfigurations) {
    EXPECT_FALSE(b.isConfActive);
    EXPECT_FALSE(b.alreadInvoked);
    EXPECT_EQ(b.currentInvokedAmount, 0);
  }
  EXPECT_TRUE(c.isInvoking("ReleasePatch"));
  frames(1);
  EXPECT_EQ(c.currentProgress, 1);
  seconds(0.4);
  EXPECT_EQ(c.currentPoliceAgents.size(), 1u);
  EXPECT_EQ(c.currentHelisAgents.size(), 1u);
  EXPECT_EQ(c.currentPoliceAgentCars.size(), 1u);
}

TEST_F(WantedLevelTest, LaterPatchesOfAStayNeedTheChanceTheFrequencyAndThePlaceInTheBand) {
  PoliceWantedLevelController& c = controller();
  frames(1);
  struct Case {
    float chance;
    int frequency;
    float minPerUnits;
    bool released;
  };
  // The progress sits in the middle of the first band (0..0.2).
  for (const Case k : {Case{1, 1, 0, false}, Case{0, 2, 0, false}, Case{1, 2, 0.6f, false},
                       Case{1, 2, 0.5f, true}}) {
    SCOPED_TRACE(::testing::Message() << k.chance << " " << k.frequency << " " << k.minPerUnits);
    logs.clear();
    WantedProgressionConfiguration& b = c.progressConfigurations[0];
    b.alreadInvoked = false;
    b.currentInvokedAmount = 0;
    b.invokedChance = k.chance;
    b.invokedFrequency = k.frequency;
    b.minPerUnitsToInvoke = k.minPerUnits;
    c.currentProgress = 0.1f;

    c.InvokePatchRelease();  // the first patch of a stay is certain
    EXPECT_TRUE(b.alreadInvoked);
    EXPECT_EQ(b.currentInvokedAmount, 1);
    EXPECT_TRUE(c.isInvoking("ReleasePatch"));
    c.cancelInvoke();

    c.calculatedChance = -1;
    c.InvokePatchRelease();
    EXPECT_GE(c.calculatedChance, 0);  // drawn whatever the other tests say
    EXPECT_LE(c.calculatedChance, 1);
    EXPECT_EQ(b.currentInvokedAmount, k.released ? 2 : 1);
    EXPECT_EQ(c.isInvoking("ReleasePatch"), k.released);
    EXPECT_EQ(logs.count("Star-1 Invoked Again"), k.released ? 1 : 0);
    c.cancelInvoke();
  }
}

TEST_F(WantedLevelTest, EachCrimesPatchFollowsOnItsOwnAFractionOfASecondLater) {
  for (float x : {30.0f, 70.0f, 90.0f}) point(x);
  PoliceWantedLevelController& c = controller();
  c.progressConfigurations[0].invokedFrequency = 2;
  c.progressConfigurations[0].invokedChance = 1;
  frames(1);

  c.OnCivilianKilled();  // 0.05: the first patch
  c.OnCivilianKilled();  // 0.1, halfway into the band: a second one
  EXPECT_EQ(logs.count("Star-1 Invoked Again"), 1);
  seconds(0.09);
  EXPECT_TRUE(c.currentPoliceAgents.empty());
  seconds(0.27);
  EXPECT_EQ(c.currentPoliceAgents.size(), 2u);
  EXPECT_EQ(c.currentPoliceAgentCars.size(), 2u);
  EXPECT_EQ(c.currentHelisAgents.size(), 2u);
  EXPECT_EQ(logs.count("Police Car Released"), 2);
  EXPECT_EQ(logs.count("Chopper Released"), 2);
  EXPECT_FALSE(c.isInvoking("ReleasePatch"));
}

TEST_F(WantedLevelTest, AKindWithoutARowIsLoggedAddsNothingAndStillDecidesAPatch) {
  PoliceWantedLevelController& c = controller();
  c.progressionDistribution.pop_back();  // no row for helicopters
  frames(1);
  c.OnAgentDeath(AgentTypes::Chopper, nullptr);
  EXPECT_EQ(logs.count("No Agent Found with name : Chopper"), 1);
  EXPECT_EQ(c.currentProgress, 0);
  EXPECT_EQ(c.progressConfigurations[0].currentInvokedAmount, 1);
  EXPECT_TRUE(c.isInvoking("ReleasePatch"));
}

TEST_F(WantedLevelTest, OfficersPerPatchRunFromTheMinimumUpToButExcludingTheMaximum) {
  for (float x : {30.0f, 40.0f, 50.0f, 60.0f}) point(x);
  PoliceWantedLevelController& c = controller();
  c.progressConfigurations[0].maxQuantity = 3;
  c.maxAllowedPoliceAgents = 1000;
  frames(1);
  std::set<size_t> counts;
  for (wallMs = 0; wallMs < 40; ++wallMs) {
    const size_t before = c.currentPoliceAgents.size();
    c.SpawnPoliceman();
    counts.insert(c.currentPoliceAgents.size() - before);
  }
  EXPECT_EQ(counts, (std::set<size_t>{1, 2}));
}

TEST_F(WantedLevelTest, TheOfficerCapIsTestedOnceBeforeAPatch) {
  point(30);
  PoliceWantedLevelController& c = controller();
  c.maxAllowedPoliceAgents = 3;
  c.progressConfigurations[0].minQuantity = 2;
  c.progressConfigurations[0].maxQuantity = 3;
  frames(1);
  c.AddDriverAgent(&unitAt(0));
  c.AddDriverAgent(&unitAt(0));
  c.SpawnPoliceman();
  ASSERT_EQ(c.currentPoliceAgents.size(), 4u);
  c.maxAllowedPoliceAgents = 4;
  c.SpawnPoliceman();  // at the cap: nothing
  EXPECT_EQ(c.currentPoliceAgents.size(), 4u);

  GameObject& officer = *c.currentPoliceAgents[3];
  EXPECT_EQ(officer.name(), "Officer(Clone)");
  EXPECT_TRUE(officer.activeSelf());
  EXPECT_TRUE(officer.getComponent<TestActivator>()->activatesOnStart());
}

TEST_F(WantedLevelTest, UnitsTakePointsBeyondTheirDistanceNearestFirst) {
  // The player stands at the origin; officers go beyond 20 m, helicopters beyond 40, cars
  // beyond 60. Each list holds the x of the points a unit may take; empty: none is created.
  struct Case {
    std::vector<float> points;
    std::set<float> officers, cars, helis;
  };
  const Case cases[] = {
      // The first point far enough is the last one: officers and helicopter go there.
      {{5, 10, 15, 50}, {50}, {}, {50}},
      // A point exactly at a threshold is not beyond it; all within three times the
      // distance: no car, the rest still come.
      {{20, 30, 40, 60}, {40, 60}, {}, {60}},
      {{5, 70, 80, 90, 100}, {80, 90, 100}, {70, 80, 90}, {80, 90}},
  };
  PoliceWantedLevelController& c = controller();
  c.maxAllowedPoliceAgents = c.maxAllowedPoliceCars = c.maxAllowedPoliceHelis = 1000;
  c.progressBarReductionSpeed = 0;
  c.currentProgress = 0.1f;
  frames(1);
  // Neither a point on another layer nor one beyond 400 m counts.
  point(55, 0);
  point(450);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.points.front());
    std::vector<GameObject*> made;
    for (float x : k.points) {
      made.push_back(&point(x));
      made.back()->transform().setEulerAngles({0, 90, 0});
    }
    std::set<float> seen[3];
    for (wallMs = 0; wallMs < 30; ++wallMs) {
      c.ResetThis();
      c.currentProgress = 0.1f;
      c.SpawnPoliceman();
      c.SpawnPoliceCars();
      c.SpawnChoppers();
      const std::pair<const std::vector<PoliceWantedLevelController::ObjectRef>*,
                      const std::set<float>*>
          lists[] = {{&c.currentPoliceAgents, &k.officers},
                     {&c.currentPoliceAgentCars, &k.cars},
                     {&c.currentHelisAgents, &k.helis}};
      for (int l = 0; l < 3; ++l) {
        const auto& [units, allowed] = lists[l];
        EXPECT_EQ(units->size(), allowed->empty() ? 0u : 1u);
        for (const auto& u : *units) {
          seen[l].insert(u->transform().position().x);
          EXPECT_LT(angle(u->transform().rotation(), euler(0, 90, 0)), 0.01f);
        }
      }
    }
    // Every allowed point is taken at some clock, and no other.
    EXPECT_EQ(seen[0], k.officers);
    EXPECT_EQ(seen[1], k.cars);
    EXPECT_EQ(seen[2], k.helis);
    EXPECT_EQ(c.positions.size(), k.points.size());
    for (GameObject* o : made) rt->destroy(*o);
  }
}

TEST_F(WantedLevelTest, EachKindOfUnitIsSwitchedOnOrLeftAsItsTemplateSays) {
  point(70);
  PoliceWantedLevelController& c = controller();
  frames(1);
  c.ReleasePatch();
  ASSERT_EQ(c.currentPoliceAgents.size(), 1u);
  ASSERT_EQ(c.currentPoliceAgentCars.size(), 1u);
  ASSERT_EQ(c.currentHelisAgents.size(), 1u);
  EXPECT_TRUE(c.currentPoliceAgents[0]->activeSelf());
  EXPECT_FALSE(c.currentPoliceAgentCars[0]->activeSelf());
  EXPECT_TRUE(c.currentHelisAgents[0]->activeSelf());
}

TEST_F(WantedLevelTest, DamageEveryTwoSecondsHoldsOffTheSweepUntilFleeTimeAfterTheLastHit) {
  PoliceWantedLevelController& c = controller();
  c.progressBarReductionSpeed = 0;
  c.currentProgress = 0.5f;
  frames(3);
  EXPECT_FALSE(c.eventRegistered);  // no notifier yet: asked again every frame
  auto& notifier = make("PlayerDamage").addComponent<PlayerDamageNotifier>();
  frames(1);
  EXPECT_TRUE(c.eventRegistered);

  GameObject& far = unitAt(30);
  GameObject& near = unitAt(10);
  const Handle<GameObject> farRef = &far;
  c.AddDriverAgent(&far);
  c.AddDriverAgent(&near);
  for (int hit = 0; hit < 5; ++hit) {
    notifier.DamageRecieved();
    seconds(2);
  }
  ASSERT_TRUE(c.currentPoliceAgents[0]);
  notifier.DamageRecieved();
  seconds(2.9);
  EXPECT_EQ(c.currentPoliceAgents.size(), 2u);
  seconds(0.2);
  ASSERT_EQ(c.currentPoliceAgents.size(), 1u);
  EXPECT_EQ(c.currentPoliceAgents[0].get(), &near);
  frames(1);
  EXPECT_FALSE(farRef);

  // A release restarts the clock too.
  const Handle<GameObject> later = &unitAt(30);
  c.AddDriverAgent(later.get());
  seconds(1.5);
  c.ReleasePatch();  // no spawn points: it creates nothing
  seconds(2.9);
  EXPECT_TRUE(later);
  seconds(0.2);
  EXPECT_FALSE(later);
}

TEST_F(WantedLevelTest, AnEmptyBarSweepsEveryFrameAndThePlayerIsLiftedOutOfASweptUnit) {
  PoliceWantedLevelController& c = controller();
  frames(1);
  GameObject& atRadius = unitAt(20);
  GameObject& inside = unitAt(19.9f);
  GameObject& gone = unitAt(0);
  GameObject& car = unitAt(30);
  player->setParent(&car.transform());  // seated in it, 30 m from its origin
  player->setPosition({0, 0, 0});
  c.AddDriverAgent(&atRadius);
  c.AddDriverAgent(&inside);
  c.AddDriverAgent(&gone);
  c.currentPoliceAgentCars.push_back(&car);
  Handle<GameObject> atRadiusRef = &atRadius, carRef = &car;
  rt->destroy(gone);

  frames(1);
  ASSERT_EQ(c.currentPoliceAgents.size(), 1u);
  EXPECT_EQ(c.currentPoliceAgents[0].get(), &inside);
  EXPECT_TRUE(c.currentPoliceAgentCars.empty());
  EXPECT_FALSE(atRadiusRef);
  EXPECT_FALSE(carRef);
  ASSERT_TRUE(gc->player);
  EXPECT_EQ(player->parent(), nullptr);

  inside.transform().setPosition({25, 0, 0});
  frames(1);  // swept the next frame: the bar is still empty
  EXPECT_TRUE(c.currentPoliceAgents.empty());
}

TEST_F(WantedLevelTest, PlayerDeathSwitchesOffEveryUnitAndEmptiesTheListsAndTheBar) {
  for (float x : {30.0f, 70.0f}) point(x);
  PoliceWantedLevelController& c = controller();
  frames(1);
  seconds(0.6);  // the death handler is subscribed half a second after start-up
  c.OnCivilianKilled();
  seconds(0.4);
  c.AddDriverAgent(&unitAt(0));
  ASSERT_EQ(c.currentPoliceAgents.size(), 2u);
  ASSERT_EQ(c.currentHelisAgents.size(), 1u);
  ASSERT_EQ(c.currentPoliceAgentCars.size(), 1u);
  std::vector<GameObject*> units{c.currentPoliceAgents[0].get(), c.currentHelisAgents[0].get(),
                                 c.currentPoliceAgentCars[0].get()};
  rt->destroy(*c.currentPoliceAgents[1]);  // gone before the death
  // The player died in the helicopter: the player is not switched off with it.
  player->setParent(&units[1]->transform());

  gc->OnPlayerDeath();
  EXPECT_EQ(logs.count("GhostCheatActivated"), 1);
  for (GameObject* u : units) EXPECT_FALSE(u->activeSelf()) << u->name();
  EXPECT_TRUE(player->gameObject().activeInHierarchy());
  EXPECT_TRUE(c.currentPoliceAgents.empty());
  EXPECT_TRUE(c.currentPoliceAgentCars.empty());
  EXPECT_TRUE(c.currentHelisAgents.empty());
  EXPECT_EQ(c.currentProgress, 0);
  frames(1);
  EXPECT_EQ(bar->fillAmount(), 0);
  // The lowest band's stay goes on: its counters survive.
  EXPECT_TRUE(c.progressConfigurations[0].alreadInvoked);
  EXPECT_EQ(c.progressConfigurations[0].currentInvokedAmount, 1);

  c.ReleasePatch();  // a dead player draws no police
  EXPECT_TRUE(c.currentPoliceAgents.empty());
  EXPECT_TRUE(c.currentPoliceAgentCars.empty());
  EXPECT_TRUE(c.currentHelisAgents.empty());
}

TEST_F(WantedLevelTest, KillNotifierReportsARealDeathAndDropsTheVictim) {
  point(30);
  PoliceWantedLevelController& c = controller();
  c.progressBarReductionSpeed = 0;
  c.currentProgress = 0.3f;  // in the second band
  frames(1);
  c.SpawnPoliceman();
  ASSERT_EQ(c.currentPoliceAgents.size(), 1u);
  GameObject& officer = *c.currentPoliceAgents[0];
  frames(1);  // the notifier starts and listens to the officer's health

  officer.getComponent<Health>()->instantKill();
  EXPECT_FLOAT_EQ(c.currentProgress, 0.4f);
  EXPECT_TRUE(c.currentPoliceAgents.empty());
  EXPECT_TRUE(c.isInvoking("ReleasePatch"));

  Handle<GameObject> body = &officer;
  officer.getComponent<MKillNotifier>()->call("DestroyOnDeath");
  seconds(1.9);
  EXPECT_TRUE(body);
  seconds(0.2);
  EXPECT_FALSE(body);

  // Without a controller a death reports nothing.
  GameObject& civilian = make("Civilian");
  civilian.addComponent<Health>();
  civilian.addComponent<MKillNotifier>();
  rt->destroy(c.gameObject());
  frames(1);
  EXPECT_EQ(PoliceWantedLevelController::instance(*rt), nullptr);
  logs.clear();
  civilian.getComponent<Health>()->instantKill();
  EXPECT_TRUE(logs.texts().empty());
}

TEST_F(WantedLevelTest, ConfigurationFaultsAreLoggedOnceAndSkipTheWork) {
  PoliceWantedLevelController& c = controller();
  c.progressConfigurations[0].npcTypes = {"Nobody"};
  c.progressBarFill = nullptr;
  GameObject& agent = make("Agent");
  agent.addComponent<MKillNotifier>();  // and no health beside it
  point(30);
  frames(1);
  c.SpawnPoliceman();
  rt->destroy(gc->gameObject());
  frames(3);  // empty bar: a sweep each frame, with nobody to measure from
  c.ReleasePatch();
  c.ReleasePatch();
  EXPECT_TRUE(c.currentPoliceAgents.empty());
  EXPECT_EQ(
      logs.countContaining("Wanted: PoliceWantedLevelController.progressConfigurations[0].npcTypes "
                           "\"Nobody\" names no template",
                           log::Level::Error),
      1);
  EXPECT_EQ(logs.count("Wanted: PoliceWantedLevelController.progressBarFill is not set "
                       "(configuration fault)"),
            1);
  EXPECT_EQ(logs.count("Wanted: PoliceWantedLevelController.MGameController.Instance is not set "
                       "(configuration fault)"),
            1);
  EXPECT_EQ(logs.count("Agent: MKillNotifier.Health is not set (configuration fault)"), 1);

  // An empty band table: no band, no amounts, no patches.
  rt->destroy(c.gameObject());
  auto& empty = controller(0);
  frames(1);
  empty.OnPolicemanKilled();
  empty.ReleasePatch();
  EXPECT_EQ(empty.currentProgress, 0);
  EXPECT_EQ(empty.currentWantedProgressionConfiguratoin(), nullptr);
  EXPECT_EQ(logs.countContaining("progressConfigurations is not set", log::Level::Error), 1);
}

}  // namespace
}  // namespace citywide::testing
