/*
 * Checks the on-screen guidance: target markers, the drawn navigation path, the objective camera
 * and the health bar. The marker, camera and bar are tested on small hand-built scenes with known
 * geometry, so that expected pixels, angles and scales can be worked out by hand. Tests that
 * depend on the game controller load a full scene instead. Fixtures build components on inactive
 * objects where these read their fields on being enabled, and the tests then move a target or deal
 * damage, advance time and read the result.
 */
#include <cmath>
#include <string>

#include "core/game_controller.hpp"
#include "core/health_bar.hpp"
#include "core/links.hpp"
#include "core/objective_camera.hpp"
#include "core/path_draw.hpp"
#include "core/screen_indicator.hpp"
#include "platform/character/character.hpp"
#include "platform/media/camera.hpp"
#include "platform/media/tween.hpp"
#include "platform/media/ui.hpp"
#include "platform/navigation/navigation.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;

// A marker on a 1920 x 1080 screen, projected by a camera at the origin looking along +z, with
// the player (the distance origin) under the camera.
class ScreenIndicatorTest : public RuntimeTest {
 protected:
  ScreenIndicatorTest() {
    camera = &make("Camera").addComponent<Camera>();
    player = &make("Player").transform();
    target = &make("Target").transform();
    GameObject& marker = make("Marker");
    // Kept inactive until the player, colours, text and target are set, so the indicator is
    // enabled with its fields complete.
    marker.setActive(false);
    rect = &marker.addComponent<RectTransform>();
    image = &marker.addComponent<Image>();
    indicator = &marker.addComponent<core::ScreenIndicator>();
    indicator->player = player;
    indicator->onScreenColor = kOn;
    indicator->offScreenColor = kOff;
    GameObject& text = make("Distance", &marker.transform());
    distance = &text.addComponent<Text>();
    indicator->distanceText = distance;
    indicator->SetValues(camera, target);
    marker.setActive(true);
  }

  static constexpr Color kOn{1, 1, 1, 1};
  static constexpr Color kOff{1, 0, 0, 1};
  Camera* camera;
  Transform *player, *target;
  RectTransform* rect;
  Image* image;
  Text* distance;
  core::ScreenIndicator* indicator;
};

TEST_F(ScreenIndicatorTest, SitsOverAVisibleTargetAndPinsAHiddenOneToTheBorder) {
  // The border kept free is 0.075 of the smaller half screen: 540 * 0.075 = 40.5 pixels.
  struct Case {
    const char* what;
    Vec3 at;
    bool onScreen;
    Vec2 marker;
    const char* text;
  };
  // Expected pixels follow from the centre (960, 540) and the 40.5 pixel border: the right edge is
  // 1920 - 40.5 = 1879.5 and the top edge 1080 - 40.5 = 1039.5. Up and right, the marker rises
  // 499.5 from the centre and moves as far sideways, to 1459.5. Distances are cut to whole metres:
  // 100 across and 10 ahead is about 100.5, shown as 100m.
  const Case cases[] = {
      {"ahead", {0, 0, 10}, true, {960, 540}, "10m"},
      {"far right", {100, 0, 10}, false, {1879.5f, 540}, "100m"},
      // Height does not count towards the distance.
      {"far above", {0, 100, 10}, false, {960, 1039.5f}, "10m"},
      {"back in view, truncated metres", {0, 0, 7.9f}, true, {960, 540}, "7m"},
      // 45 degrees up and right: the top border, as far right of centre as it is up.
      {"up and right", {100, 100, 10}, false, {1459.5f, 1039.5f}, "100m"},
      // Behind and a little left: the projection falls right of centre, the marker goes left.
      {"behind, left", {-1, 0, -10}, false, {40.5f, 540}, "10m"},
      {"behind, below", {0, -1, -10}, false, {960, 40.5f}, "10m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target->setPosition(c.at);
    // The marker is placed by its per-frame update, so a frame has to run after the target moves.
    frames(1);
    EXPECT_EQ(indicator->isElementOnScreen(), c.onScreen);
    EXPECT_NEAR(rect->anchoredPosition.x, c.marker.x, 0.05f);
    EXPECT_NEAR(rect->anchoredPosition.y, c.marker.y, 0.05f);
    EXPECT_EQ(image->color(), c.onScreen ? kOn : kOff);
    EXPECT_EQ(distance->text(), c.text);
  }
}

TEST_F(ScreenIndicatorTest, ADestroyedTargetRemovesItsMarkerOnTheNextFrame) {
  target->setPosition({0, 0, 10});
  frames(1);
  // Held as a handle because the raw indicator pointer must not be used once the marker is gone.
  // The handle then tests false.
  const Handle<GameObject> marker(&indicator->gameObject());
  rt->destroy(target->gameObject());
  frames(1);
  EXPECT_FALSE(marker);
}

class IndicatorsGameTest : public GameTest {};

TEST_F(IndicatorsGameTest, CameraChangeRepicksTheCameraOfThePlayersMode) {
  MGameController& gc = load("OpenWorld");
  Transform& target = rt->activeScene()->createObject("Target").transform();
  // Across the ground this is the 3-4-5 triangle, so 5m is expected. Counting the height of 7
  // would give about 8.6 and show 8m.
  target.setPosition(gc.player->position() + Vec3{3, 7, 4});
  gc.InitScreenIndicator(target);
  auto* indicator = gc.indicatorHolder.at(0)->getComponent<core::ScreenIndicator>();
  ASSERT_TRUE(indicator);
  frames(1);
  // The distance is measured from the controller's player, across the ground only.
  EXPECT_EQ(indicator->distanceText->text(), "5m");

  struct Case {
    bool car, bike, flying;
    // A pointer to member, so the table can name a camera field and have it read from the loaded
    // controller at the moment of the check.
    Handle<Camera> MGameController::*camera;
  };
  // The flags overlap on purpose to fix their precedence: car wins over bike, bike over flying,
  // and the player camera is used when none is set.
  const Case cases[] = {{true, true, true, &MGameController::Camera_Car},
                        {false, true, true, &MGameController::Camera_Bike},
                        {false, false, true, &MGameController::drone_Camera},
                        {false, false, false, &MGameController::Camera_Player}};
  int changes = 0;
  for (const Case& c : cases) {
    gc.isPlayerInCar = c.car;
    gc.isPlayerOnBike = c.bike;
    gc.isPlayerFlying = c.flying;
    gc.CurrentActiveCamera();
    // The message comes from the listening marker. With one marker active, each call adds exactly
    // one.
    EXPECT_EQ(logs.count("Camear Change"), ++changes);
    EXPECT_EQ(indicator->cam.get(), (gc.*c.camera).get());
  }

  // A hidden marker does not listen.
  gc.isPlayerInCar = true;
  indicator->gameObject().setActive(false);
  gc.CurrentActiveCamera();
  EXPECT_EQ(logs.count("Camear Change"), changes);
  // Still the camera from the last table row, although the car flag is set by now.
  EXPECT_EQ(indicator->cam.get(), gc.Camera_Player.get());
}

// The tutorial's square of open ground, with a wall between the player and the destination.
class PathDrawTest : public GameTest {
 protected:
  PathDrawTest() {
    gc = &load("Tutorial");
    start = gc->player->position();
    GameObject& wall = rt->activeScene()->createObject("Wall");
    // Halfway along the 12 units to the destination and lying across the straight line, so a path
    // has to bend round one end.
    wall.transform().setPosition(start + Vec3{0, 1, 6});
    wall.addComponent<NavMeshObstacle>().size = {8, 2, 1};
    destination = &rt->activeScene()->createObject("Destination").transform();
    destination->setPosition(start + Vec3{0, 0, 12});
  }

  // A drawer built inactive, so its fields are set before its creation step draws.
  core::NavmeshPathDraw& drawer(bool recalculate) {
    GameObject& o = rt->activeScene()->createObject("Path");
    // The caller decides about recalculation, and that flag and the destination have to be in
    // place before the drawer is enabled.
    o.setActive(false);
    line = &o.addComponent<LineRenderer>();
    auto& d = o.addComponent<core::NavmeshPathDraw>();
    d.destination = destination;
    d.recalculatePath = recalculate;
    o.setActive(true);
    return d;
  }
  // How far the drawn line stops short of the destination. It reads the last point, so the line
  // must not be empty.
  float endGap() const { return distance(line->positions.back(), destination->position()); }

  MGameController* gc;
  Vec3 start;
  Transform* destination;
  LineRenderer* line = nullptr;
};

TEST_F(PathDrawTest, DrawsTheCornersAroundTheWallAndFollowsAMovingDestination) {
  core::NavmeshPathDraw& d = drawer(true);
  EXPECT_EQ(core::NavmeshPathDraw::NavMeshDrawer(*rt), &d);
  EXPECT_EQ(d.material, "material/path_mat");
  // Asserted rather than expected, because the checks after it read the first and last points.
  ASSERT_GE(line->positions.size(), 3u);  // at least one corner to get round the wall
  EXPECT_LT(distance(line->positions.front(), start), 0.5f);
  EXPECT_LT(endGap(), 0.5f);
  // The straight distance is 12, so a longer path confirms the detour.
  EXPECT_GT(d.currentPath().length(), 12.5f);

  destination->setPosition(start + Vec3{3, 0, 14});
  // Long enough for a recalculating drawer to redraw after the move.
  seconds(0.15);
  EXPECT_LT(endGap(), 0.5f);

  d.Stop();
  EXPECT_TRUE(line->positions.empty());
  seconds(0.5);
  EXPECT_TRUE(line->positions.empty());  // stopped: no redraw
  // No time passes before the next checks, so Draw has to clear the stopped state and rebuild the
  // line within the call.
  d.Draw();
  EXPECT_FALSE(d.isStopped());
  EXPECT_LT(endGap(), 0.5f);
}

TEST_F(PathDrawTest, WithoutRecalculationThePathIsDrawnOnceAtCreation) {
  drawer(false);
  ASSERT_FALSE(line->positions.empty());
  const Vec3 end = line->positions.back();
  destination->setPosition(start + Vec3{-4, 0, 15});
  seconds(0.5);
  // Compared exactly: the line must still end where the destination stood at creation, half a
  // second after it moved.
  EXPECT_EQ(line->positions.back(), end);
}

// Stands in for the advertising manager: every request is a video watched to the end.
class InstantRewards : public Component, public core::RewardedAds {
 public:
  int requests = 0;
  void ShowRewardedAd() override {
    ++requests;
    // Raised inside the request itself, so the reward has already been handled when a click on the
    // button returns.
    RewardedAdDoneEvent(runtime()).raise();
  }

 protected:
  // Registers this component as the runtime's advertising link when it wakes, which is how the
  // button's request reaches it.
  void awake() override { core::Link<core::RewardedAds>::set(*this); }
};

TEST_F(PathDrawTest, ARewardedAdvertUnlocksThePathToTheDestination) {
  // The component sits on the destination object itself, which is why the drawer is later expected
  // to receive that object's transform.
  auto& target = destination->gameObject().addComponent<core::setpathnavigation>();
  target.navmeshpathdraw = gc->pathNavigaton;
  GameObject* button = find("HUD/PlayerControls/PathButton");
  ASSERT_TRUE(button);
  auto* drawer = gc->pathNavigaton->getComponent<core::NavmeshPathDraw>();
  auto* pathLine = gc->pathNavigaton->getComponent<LineRenderer>();
  // Asserted together because both pointers are used after the reward without further checks.
  ASSERT_TRUE(drawer && pathLine);

  // No advertising manager yet: the request is a configuration fault, reported once.
  rt->destroy(*find("AdsManager"));
  button->getComponent<Button>()->click();
  button->getComponent<Button>()->click();
  EXPECT_EQ(logs.countContaining("Rewardpath.AdsManager instance is not set", log::Level::Error),
            1);
  EXPECT_FALSE(gc->pathNavigaton->activeSelf());

  // While the offer is hidden a completed advert is somebody else's reward.
  button->setActive(false);
  // Raised directly instead of through a request, so only the button's own listening can decide
  // whether the path appears.
  core::RewardedAds::RewardedAdDoneEvent(*rt).raise();
  EXPECT_FALSE(gc->pathNavigaton->activeSelf());
  button->setActive(true);

  // Added only now, after the checks without a manager. It is linked as soon as it is created, so
  // the next click succeeds without running a frame.
  auto& ads = rt->activeScene()->createObject("Ads").addComponent<InstantRewards>();
  button->getComponent<Button>()->click();
  EXPECT_EQ(ads.requests, 1);
  EXPECT_TRUE(gc->pathNavigaton->activeSelf());
  EXPECT_EQ(drawer->destination.get(), destination);
  // The path object has just been switched on and given its destination, so the drawer gets time
  // to redraw before its line is measured.
  seconds(0.15);
  ASSERT_GE(pathLine->positions.size(), 3u);
  EXPECT_LT(distance(pathLine->positions.back(), destination->position()), 0.5f);
}

class ObjectiveCameraTest : public RuntimeTest {};

TEST_F(ObjectiveCameraTest, BobsAtItsSpotAndLooksAtTheTarget) {
  Transform& spot = make("Spot").transform();
  spot.setPosition({20, 2, 0});
  Transform& target = make("Target").transform();
  GameObject& camObject = make("ObjectiveCamera");
  camObject.setActive(false);
  auto& cam = camObject.addComponent<core::MObjectiveCamera>();
  // The first argument is what the camera looks at, the second is where it stands. Both are given
  // before activation, because the position is checked straight after it with no frame in between.
  cam.SetTarget(&target, &spot);
  camObject.setActive(true);
  EXPECT_EQ(camObject.transform().position(), spot.position());

  // One swing from 2 m to upValue (10 m) takes `time` (5 s), then it swings back.
  seconds(2.5);
  // Halfway up from 2 to 10 is 6. Five seconds later the camera is halfway back down, so the same
  // height is expected again.
  EXPECT_NEAR(camObject.transform().position().y, 6, 0.2f);
  seconds(5);
  EXPECT_NEAR(camObject.transform().position().y, 6, 0.2f);
  // The swing is vertical only, so x must stay at the spot's 20.
  EXPECT_NEAR(camObject.transform().position().x, 20, 1e-4f);
  const Vec3 toTarget = glm::normalize(target.position() - camObject.transform().position());
  // A dot product above 0.9999 between unit vectors means the view is within about 0.8 degrees of
  // the target.
  EXPECT_GT(glm::dot(camObject.transform().forward(), toTarget), 0.9999f);

  camObject.setActive(false);
  // Switching the camera off has to cancel its swing, or the tween would go on moving a hidden
  // object.
  EXPECT_FALSE(Tweens::of(*rt).isTweening(camObject));
}

// A character with 100 hit points and its bar two metres up, watched from ten metres away.
class HealthBarTest : public RuntimeTest {
 protected:
  HealthBarTest() {
    GameObject& character = make("Character");
    health = &character.addComponent<Health>();
    viewer = &make("Viewer").transform();
    viewer->setPosition({0, 0, 10});
    GameObject& barObject = make("HealthBar", &character.transform());
    barObject.transform().setLocalPosition({0, 2, 0});
    bar = &barObject.addComponent<core::HealthBarBilboard>();
    bar->healthLink = health;
    bar->target = viewer;
    bar->healthBarSize = {1.5f, 0.2f};
    // Creates a coloured image under the given parent. Fill and trail each get a root of their
    // own, and the tests read the shown health from the x scale of that root.
    auto sprite = [&](const char* name, Transform& parent, Color c) {
      Image& i = make(name, &parent).addComponent<Image>();
      i.setColor(c);
      return &i;
    };
    bar->bgSprite = sprite("Background", barObject.transform(), {0, 0, 0, 1});
    fillRoot = &make("Fill", &barObject.transform()).transform();
    bar->fillAmountSprite = sprite("FillSprite", *fillRoot, {0, 1, 0, 1});
    trailRoot = &make("Trail", &barObject.transform()).transform();
    bar->fillReduceFollower = sprite("TrailSprite", *trailRoot, {1, 0, 0, 1});
    // The subscription holds a handle instead of the raw pointer, so a hit that arrives after the
    // bar is destroyed does nothing.
    Handle<core::HealthBarBilboard> ref(bar);
    health->onDamage.subscribe([ref](float) {
      if (auto* b = ref.get()) b->OnDamagRecieve();
    });
  }

  Health* health;
  Transform *viewer, *fillRoot, *trailRoot;
  core::HealthBarBilboard* bar;
};

TEST_F(HealthBarTest, FloatsOverTheCharacterFacingTheViewerWithTheHealthFilled) {
  frames(1);
  Transform& t = bar->transform();
  EXPECT_EQ(t.localPosition(), Vec3(0, 3, 0));  // start position + OffsetY
  EXPECT_EQ(t.localScale(), Vec3(1.5f, 0.2f, 1));
  // The bar aims at a point 1.54 above the viewer's position, roughly eye height, and not at the
  // viewer's origin.
  const Vec3 toEyes = glm::normalize(viewer->position() + Vec3{0, 1.54f, 0} - t.position());
  EXPECT_GT(glm::dot(t.forward(), toEyes), 0.9999f);

  health->damage(25);
  frames(1);
  // 25 of 100 hit points lost leaves 0.75, which the fill must show after a single frame while the
  // trail is still on its way down.
  EXPECT_FLOAT_EQ(fillRoot->localScale().x, 0.75f);
  const float trailing = trailRoot->localScale().x;
  EXPECT_GT(trailing, 0.75f);  // catches up over time, showing the damage just taken
  EXPECT_LT(trailing, 1.0f);
  seconds(3);
  EXPECT_NEAR(trailRoot->localScale().x, 0.75f, 1e-3f);
}

TEST_F(HealthBarTest, ASecondHitKeepsTheBarUntilTwoSecondsAfterIt) {
  seconds(1.1);
  EXPECT_FLOAT_EQ(bar->currentAlpha, 0);  // unhurt: faded away
  health->damage(10);
  // The second hit falls inside the first one's two seconds. At the next check 3.4 seconds have
  // passed since the first hit but 1.9 since the second, so the bar is still full only if the
  // second hit restarted the wait.
  seconds(1.5);
  health->damage(10);
  seconds(1.9);
  EXPECT_TRUE(bar->damageFlagged);
  EXPECT_FLOAT_EQ(bar->currentAlpha, 1);
  EXPECT_FLOAT_EQ(bar->fillAmountSprite->color().a, 1);
  // Now 2.2 seconds after the second hit: the flag has dropped and the fade has begun.
  seconds(0.3);
  EXPECT_FALSE(bar->damageFlagged);
  EXPECT_LT(bar->currentAlpha, 1);
  // Background and fill must both carry the bar's alpha, so that the parts fade together.
  EXPECT_FLOAT_EQ(bar->bgSprite->color().a, bar->currentAlpha);
  EXPECT_EQ(bar->fillAmountSprite->color().g, 1);  // the sprite's own colour is kept

  // No new hit is dealt, so the return to full alpha comes from this switch alone.
  bar->alwaysShow = true;
  seconds(3);
  EXPECT_FLOAT_EQ(bar->currentAlpha, 1);
}

}  // namespace
}  // namespace citywide::testing
