// The star-and-escape-area dispatch on a bare scene: a game controller with a player at the
// origin, the dispatch, its HUD and busted bar as buildPoliceDispatch makes them, spawn points
// along +x on their own layer, and a car template that frees its slot when it goes.
#include <functional>
#include <string>
#include <vector>

#include "core/game_controller.hpp"
#include "core/pooler.hpp"
#include "platform/media/tween.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "police/police_controller.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using police::Busted;
using police::MPoliceController;

constexpr int kPointLayer = 20;
const Color kBlue{0, 0, 1, 1};
const Color kWhite{1, 1, 1, 1};
const Color kPulse{1, 0, 0, 1};

class PoliceDispatchTest : public RuntimeTest {
 protected:
  PoliceDispatchTest() {
    rt->registerTemplate("Car", [](GameObject& root) {
      root.addComponent<core::MPooler>().poolName = core::MPooler::PoolName::PoliceCarPool;
    });
    gc = &make("GameController").addComponent<MGameController>();
    player = &make("Player").transform();
    gc->player = player;
    GameObject& hud = make("HUD");
    hud.addComponent<RectTransform>();
    police = &make("PoliceController");
    police->setActive(false);
    panel = &make("BustedBar");
    panel->setActive(false);
    gc->policeController = police;
    gc->bustedObj = panel;

    police::PoliceDispatchSetup setup;
    setup.policeCar = "Car";
    setup.spawnPointLayers = 1u << kPointLayer;
    setup.secondColor = kPulse;
    setup.bustedSpeed = 0.5f;
    dispatch = &police::buildPoliceDispatch(scene(), hud, *police, *panel, setup);
    area = dispatch->policeEscapeArea.get();
    frames(1);  // the game controller's start, and its faults of this bare scene
    logs.clear();
  }
  ~PoliceDispatchTest() override {
    rt.reset();
  }

  // A spawn point: a 1 m trigger sphere x metres along +x.
  GameObject& point(float x) {
    GameObject& o = make("Point");
    o.setLayer(kPointLayer);
    o.transform().setPosition({x, 0, 0});
    auto& c = o.addComponent<SphereCollider>();
    c.setRadius(1);
    c.setTrigger(true);
    return o;
  }
  // A chase of `stars` stars, as the game controller starts one.
  void chase(int stars) {
    dispatch->UpdateStars(stars);
    police->setActive(true);
  }
  std::vector<GameObject*> cars() const {
    std::vector<GameObject*> out;
    for (const auto& c : dispatch->activePoliceCars)
      if (c) out.push_back(c.get());
    return out;
  }
  int litStars() const {
    int n = 0;
    for (const auto& s : dispatch->stars) n += s->color() == kBlue ? 1 : 0;
    return n;
  }
  void expectIdle() {
    EXPECT_FALSE(police->activeSelf());
    EXPECT_EQ(litStars(), 0);
    EXPECT_EQ(dispatch->shownStars(), 0);
    EXPECT_FALSE(area->activeSelf());
    EXPECT_TRUE(dispatch->activePoliceCars.empty());
    EXPECT_EQ(gc->normalPeopleKilled, 0);
  }

  MGameController* gc = nullptr;
  Transform* player = nullptr;
  GameObject* police = nullptr;
  GameObject* panel = nullptr;
  GameObject* area = nullptr;
  MPoliceController* dispatch = nullptr;
};

TEST_F(PoliceDispatchTest, StarsLightForTheCountSetAndTheAreaTakesItsDiameter) {
  ASSERT_EQ(dispatch->stars.size(), 5u);
  EXPECT_EQ(litStars(), 0);
  EXPECT_FALSE(area->activeSelf());
  for (int s = 1; s <= 5; ++s) {
    SCOPED_TRACE(s);
    dispatch->UpdateStars(s);
    EXPECT_EQ(dispatch->activeStar, s);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dispatch->stars[i]->color(), i < s ? kBlue : kWhite);
    const float diameter = 2 * dispatch->escapeDistance[s - 1];
    EXPECT_EQ(area->transform().localScale(), Vec3(diameter, diameter, diameter));
    EXPECT_TRUE(area->activeSelf());
  }
  police->setActive(true);
  police->setActive(false);
  expectIdle();
}

TEST_F(PoliceDispatchTest, TheAreaIsCentredWhereTheChaseBeganAndLeavingItEndsTheChase) {
  player->setPosition({30, 0, -40});
  gc->normalPeopleKilled = 7;
  chase(1);  // 100 m
  GameObject* centre = dispatch->activePoint.get();
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->name(), "Active Police Point");
  EXPECT_EQ(centre->transform().position(), Vec3(30, 0, -40));
  EXPECT_EQ(area->transform().position(), Vec3(30, 0, -40));

  player->setPosition({130, 0, -40});  // exactly on the edge: still inside
  seconds(5.05);
  EXPECT_TRUE(police->activeSelf());
  EXPECT_EQ(dispatch->tTime, 5);
  EXPECT_EQ(area->transform().position(), Vec3(30, 0, -40));  // it does not follow the player

  player->setPosition({130.5f, 0, -40});
  seconds(4.9);
  EXPECT_TRUE(police->activeSelf());
  EXPECT_EQ(logs.count("Escaped From Police"), 0);
  seconds(0.2);
  EXPECT_EQ(logs.count("Escaped From Police"), 1);
  expectIdle();
  seconds(20);  // both routines ended with the chase
  EXPECT_EQ(dispatch->tTime, 10);
  EXPECT_EQ(logs.countContaining("Police Count", log::Level::Info), 2);
}

TEST_F(PoliceDispatchTest, ACarEveryFiveSecondsUpToOnePerStar) {
  point(20);
  point(50);  // not beyond 50 m
  chase(2);
  seconds(5.05);
  EXPECT_EQ(logs.count("Police Count 0"), 1);
  EXPECT_TRUE(cars().empty());  // no point far enough: nothing this time, the dispatch goes on

  point(80);
  seconds(5);
  ASSERT_EQ(cars().size(), 1u);
  EXPECT_EQ(cars()[0]->name(), "Car(Clone)");
  EXPECT_EQ(cars()[0]->transform().position(), Vec3(80, 0, 0));
  EXPECT_EQ(gc->policeCarCount, 1);
  seconds(5);
  EXPECT_EQ(logs.count("Police Count 1"), 1);
  EXPECT_EQ(cars().size(), 2u);
  EXPECT_EQ(gc->policeCarCount, 2);

  seconds(10);  // as many cars as stars: none more
  EXPECT_EQ(logs.count("Police Count 2"), 2);
  EXPECT_EQ(cars().size(), 2u);

  // A car destroyed elsewhere frees its slot through its pool membership.
  rt->destroy(*cars()[0]);
  EXPECT_EQ(gc->policeCarCount, 1);
  seconds(5);
  EXPECT_EQ(gc->policeCarCount, 2);
  EXPECT_EQ(dispatch->activePoliceCars.size(), 3u);  // the gone one stays listed, as null
  ASSERT_EQ(cars().size(), 2u);

  // A car taken off the list is no longer the dispatch's to clear.
  Handle<GameObject> kept(cars()[0]), cleared(cars()[1]);
  dispatch->RemoveFromList(kept.get());
  EXPECT_EQ(cars().size(), 1u);

  player->setPosition({0, 0, 200});
  seconds(5);
  expectIdle();
  EXPECT_TRUE(kept);
  EXPECT_FALSE(cleared);
  EXPECT_EQ(gc->policeCarCount, 1);
}

TEST_F(PoliceDispatchTest, TheCentreJumpsToThePlayerAfterEscapeTimeAndTheCountCarriesOver) {
  chase(1);  // 100 m, escapeTime 60
  player->setPosition({90, 0, 0});
  seconds(60.05);  // twelfth check: 60 s counted, not more than escapeTime
  EXPECT_EQ(dispatch->tTime, 60);
  EXPECT_EQ(dispatch->activePoint->transform().position(), Vec3(0, 0, 0));
  seconds(5);
  EXPECT_EQ(dispatch->tTime, 0);
  EXPECT_EQ(dispatch->activePoint->transform().position(), Vec3(90, 0, 0));
  EXPECT_EQ(area->transform().position(), Vec3(90, 0, 0));

  player->setPosition({185, 0, 0});  // 185 m from where the chase began, 95 from the centre
  seconds(5);
  EXPECT_TRUE(police->activeSelf());
  player->setPosition({191, 0, 0});
  seconds(5);
  expectIdle();
  EXPECT_EQ(dispatch->tTime, 10);

  // The next chase re-uses the centre object and goes on counting from 10.
  Handle<GameObject> centre = dispatch->activePoint;
  chase(1);
  EXPECT_EQ(dispatch->activePoint, centre);
  EXPECT_EQ(centre->transform().position(), Vec3(191, 0, 0));
  EXPECT_EQ(dispatch->tTime, 10);
  player->setPosition({241, 0, 0});
  seconds(50.05);
  EXPECT_EQ(centre->transform().position(), Vec3(191, 0, 0));
  seconds(5);  // 65 s counted on the eleventh check of this chase
  EXPECT_EQ(centre->transform().position(), Vec3(241, 0, 0));
  EXPECT_EQ(scene().find("Active Police Point"), centre.get());
}

TEST_F(PoliceDispatchTest, KillsCountedByTheGameControllerStartAChaseThatSendsCars) {
  point(120);
  for (int i = 0; i < 6; ++i) gc->StartTimer();
  seconds(10.05);
  EXPECT_TRUE(police->activeInHierarchy());
  EXPECT_EQ(dispatch->activeStar, 2);
  EXPECT_EQ(litStars(), 2);
  EXPECT_EQ(area->transform().localScale().x, 300.0f);
  seconds(5);
  EXPECT_EQ(cars().size(), 1u);
  EXPECT_EQ(gc->policeCarCount, 1);
}

TEST_F(PoliceDispatchTest, TheEscapeAreaPulsesWhileShownAndTurnsBlueWhenHidden) {
  Image* sprite = area->getComponent<Image>();
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->color(), kBlue);
  chase(1);  // between frames: the pulse counts from the next one, 0.2 s = 12 frames each way
  auto near = [](const Color& a, const Color& b) {
    return std::abs(a.r - b.r) < 1e-3f && std::abs(a.g - b.g) < 1e-3f &&
           std::abs(a.b - b.b) < 1e-3f && std::abs(a.a - b.a) < 1e-3f;
  };
  const Color half{0.5f, 0, 0.5f, 1};
  frames(6);
  EXPECT_TRUE(near(sprite->color(), half));
  frames(6);
  EXPECT_TRUE(near(sprite->color(), kPulse));
  frames(12);
  EXPECT_TRUE(near(sprite->color(), kBlue));
  frames(18);
  EXPECT_TRUE(near(sprite->color(), half));  // on and on

  police->setActive(false);
  EXPECT_EQ(sprite->color(), kBlue);
  EXPECT_FALSE(Tweens::of(*rt).isTweening(*area));
  frames(10);
  EXPECT_EQ(sprite->color(), kBlue);
}

TEST_F(PoliceDispatchTest, TheBustedBarFillsWhileBustingAndHidesOnceDrained) {
  Image* bar = panel->getComponent<Busted>()->bustedBar.get();
  ASSERT_TRUE(bar);
  gc->Busting(true);
  EXPECT_EQ(Busted::Instace(*rt), panel->getComponent<Busted>());
  seconds(1);
  EXPECT_NEAR(bar->fillAmount(), 0.5f, 1e-4f);
  seconds(2);
  EXPECT_EQ(bar->fillAmount(), 1.0f);
  gc->Busting(false);
  seconds(1);
  EXPECT_NEAR(bar->fillAmount(), 0.5f, 1e-4f);
  EXPECT_TRUE(panel->activeSelf());
  seconds(1.05);
  EXPECT_EQ(bar->fillAmount(), 0.0f);
  EXPECT_FALSE(panel->activeSelf());
}

TEST_F(PoliceDispatchTest, AConfigurationFaultIsReportedOnceAndTheChaseGoesOn) {
  struct Case {
    const char* field;
    std::function<void(MPoliceController&)> breakIt;
    bool escapes;  // the player far away still ends the chase
  };
  const Case cases[] = {
      {"escapeDistance[2]", [](MPoliceController& d) { d.escapeDistance.resize(2); }, false},
      {"stars", [](MPoliceController& d) { d.stars.resize(2); }, true},
      {"policeEscapeArea", [](MPoliceController& d) { d.policeEscapeArea.reset(); }, true},
      {"policeCars", [](MPoliceController& d) { d.policeCars.clear(); }, true},
      {"policeCars[0] (no template \"Tank\")",
       [](MPoliceController& d) { d.policeCars = {"Tank"}; }, true},
  };
  point(80);
  const auto stars = dispatch->stars;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    logs.clear();
    police->setActive(false);
    player->setPosition({0, 0, 0});
    police::PoliceDispatchSetup fresh;
    dispatch->escapeDistance = fresh.escapeDistance;
    dispatch->policeCars = {"Car"};
    dispatch->policeEscapeArea = area;
    dispatch->stars = stars;
    c.breakIt(*dispatch);

    chase(3);
    seconds(10.05);
    player->setPosition({0, 0, 1000});
    seconds(10);
    EXPECT_EQ(logs.count(std::string("PoliceController: MPoliceController.") + c.field +
                         " is not set (configuration fault)"),
              1);
    EXPECT_EQ(logs.countContaining("configuration fault", log::Level::Error), 1);
    EXPECT_EQ(police->activeSelf(), !c.escapes);
  }
}

}  // namespace
}  // namespace citywide::testing
