// The AI motor on a small walled ground: an 80 m square of walkable ground (top at y = 0), a
// game controller whose player stands wherever a test puts him, walls that block both the
// agents and the sight ray, and armed characters built from a navigation agent, an animator,
// a body collider, a stand-in weapon and the motor.
#include "ai/ai_player_motor.hpp"

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/level_clock.hpp"
#include "ai/waypoint_group.hpp"
#include "core/game_controller.hpp"
#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using ai::AIPlayerMotor;
using ai::WaypointGroup;
using core::MGameController;
namespace texts = ai::motor_texts;

// Stands in for the character's gun: counts the shots asked of it and keeps a routine of its
// own running, which the motor must stop when it is switched off.
class TestWeapon : public Component, public ai::AIWeapon {
 public:
  int fired = 0;
  void Fire() override { ++fired; }
  void startIdle() { startRoutine(idle(), "Idle"); }

 private:
  Routine idle() {
    while (true) co_await nextFrame();
  }
};

// Far from every character, beyond sight and hearing.
const Vec3 kFarAway{-38, 0, -38};

class MotorTest : public RuntimeTest {
 protected:
  MotorTest() {
    rt->system<ai::LevelClock>();  // the test scene was loaded at time 0
    GameObject& ground = make("Ground");
    ground.transform().setPosition({0, -0.5f, 0});
    ground.addComponent<NavMeshSurface>().size = {80, 1, 80};
    gc = &make("GameController").addComponent<MGameController>();
    player = &make("Player");
    GameObject& body = make("Body", &player->transform());
    body.transform().setLocalPosition({0, 0.9f, 0});
    body.addComponent<CapsuleCollider>().setHeight(1.8f);
    player->transform().setPosition(kFarAway);
    gc->player = &player->transform();
  }
  ~MotorTest() override {
    rt.reset();
  }

  // A wall 4 m high: an obstacle for the agents and a solid box for the sight ray.
  GameObject& wall(Vec3 centre, Vec3 size) {
    GameObject& w = make("Wall");
    w.transform().setPosition(centre + Vec3{0, 2, 0});
    w.addComponent<NavMeshObstacle>().size = {size.x, 4, size.z};
    w.addComponent<BoxCollider>().setSize({size.x, 4, size.z});
    return w;
  }

  struct Character {
    GameObject* object;
    AIPlayerMotor* motor;
    Animator* animator;
    TestWeapon* weapon;
    NavMeshAgent* agent;
    int animState() const { return animator->getInteger(texts::AnimState); }
    Vec3 position() const { return object->transform().position(); }
    float yaw() const { return object->transform().eulerAngles().y; }
  };

  // An armed character at `at` facing `yaw` degrees (0 is +z), configured before it is born.
  Character character(Vec3 at, float yaw, const std::function<void(AIPlayerMotor&)>& configure = {},
                      bool rifleRaised = false) {
    Character c{};
    {
      Runtime::BuildScope scope(*rt);
      c.object = &make("Officer");
      c.object->transform().setPositionAndRotation(at, euler(0, yaw, 0));
      c.agent = &c.object->addComponent<NavMeshAgent>();
      c.animator = &c.object->addComponent<Animator>();
      GameObject& body = make("Body", &c.object->transform());
      body.transform().setLocalPosition({0, 0.9f, 0});
      body.addComponent<CapsuleCollider>().setHeight(1.8f);
      if (rifleRaised) {
        // Held up at the height the sight ray leaves from, right in front of the face.
        GameObject& rifle = make("Rifle", &c.object->transform());
        rifle.transform().setLocalPosition({0, 2, 0.6f});
        rifle.addComponent<BoxCollider>().setSize({0.1f, 0.1f, 0.8f});
      }
      c.weapon = &c.object->addComponent<TestWeapon>();
      c.motor = &c.object->addComponent<AIPlayerMotor>();
      if (configure) configure(*c.motor);
      // Children are born after their parent's components: a rifle must be in the world
      // before the motor's first look.
      if (rifleRaised) c.motor->setEnabled(false);
    }
    if (rifleRaised) c.motor->setEnabled(true);
    return c;
  }

  // A route of waypoints, children of one group, in order.
  WaypointGroup& route(const std::vector<Vec3>& points) {
    GameObject& g = make("Route");
    for (size_t i = 0; i < points.size(); ++i)
      make("WP" + std::to_string(i), &g.transform()).transform().setPosition(points[i]);
    return g.addComponent<WaypointGroup>();
  }

  void putPlayer(Vec3 at) { player->transform().setPosition(at); }

  MGameController* gc;
  GameObject* player;
};

TEST_F(MotorTest, EnableDrawsFreshRangesAndDisableStopsEverything) {
  int enables = 0, disables = 0;
  WaypointGroup& r = route({{-6, 0, 10}, {6, 0, 10}});
  Character c = character({-6, 0, 6}, 0, [&](AIPlayerMotor& m) {
    m.waypointGroup = &r;
    m.walkAnimSpeed = 1.5f;
    m.onEnableEvent.subscribe([&] { ++enables; });
    m.onDisableEvent.subscribe([&] { ++disables; });
  });
  AIPlayerMotor& m = *c.motor;
  EXPECT_EQ(enables, 1);
  EXPECT_EQ(m.possibleTarget.get(), player);
  EXPECT_EQ(m.target.get(), &player->transform());
  EXPECT_EQ(m.NPCAttackComponent.get(), c.weapon);
  EXPECT_EQ(m.colliders.size(), 1u);
  EXPECT_FLOAT_EQ(c.animator->getFloat(texts::WalkAnimSpeed), 1.5f);
  EXPECT_FLOAT_EQ(c.animator->getFloat(texts::RunAnimSpeed), 1);

  std::vector<float> ranges;
  for (int i = 0; i < 12; ++i) {
    frames(20);
    ASSERT_TRUE(m.isRoutineRunning(texts::Patrol)) << i;
    EXPECT_GE(m.shootRange, 4);
    EXPECT_LE(m.shootRange, 10);
    EXPECT_GE(m.shotDuration, 1);
    EXPECT_LE(m.shotDuration, 2);
    EXPECT_GE(m.delayShootTime, 0.2f);
    EXPECT_LE(m.delayShootTime, 0.5f);
    ranges.push_back(m.shootRange);
    nlohmann::json state;
    m.describe(state);
    EXPECT_EQ(state["routine"], texts::Patrol);
    EXPECT_EQ(state["possibleTarget"], "Player");
    EXPECT_EQ(state["waypointGroup"], "Route");

    c.weapon->startIdle();
    m.setEnabled(false);
    EXPECT_EQ(disables, i + 1);
    EXPECT_FALSE(m.target);
    EXPECT_FALSE(m.possibleTarget);
    EXPECT_FALSE(c.agent->hasPath());
    EXPECT_FALSE(c.weapon->isRoutineRunning("Idle"));
    EXPECT_TRUE(m.sightBlocked);
    EXPECT_FALSE(m.targetVisible);
    EXPECT_TRUE(m.attackFinished);
    // Switched off, the character no longer walks its route.
    const Vec3 stoppedAt = c.position();
    frames(30);
    EXPECT_LT(distance(c.position(), stoppedAt), 0.3f);
    EXPECT_FALSE(m.isRoutineRunning(texts::Patrol));
    m.setEnabled(true);
  }
  EXPECT_EQ(enables, 13);
  std::sort(ranges.begin(), ranges.end());
  EXPECT_GT(ranges.back() - ranges.front(), 1) << "each enable draws anew";
}

TEST_F(MotorTest, ACharacterWithoutAnAgentOrAnimatorIsReportedOnceAndStaysInert) {
  GameObject& o = make("Bare");
  auto& m = o.addComponent<AIPlayerMotor>();
  frames(5);
  m.setEnabled(false);
  m.setEnabled(true);
  frames(5);
  EXPECT_EQ(logs.count("Bare: AIPlayerMotor.agent is not set (configuration fault)"), 1);
  EXPECT_EQ(logs.count("Bare: AIPlayerMotor.AnimatorComponent is not set (configuration fault)"),
            1);
  EXPECT_FALSE(m.isRoutineRunning(texts::StandWatch));
  EXPECT_EQ(m.target.get(), &player->transform());
}

TEST_F(MotorTest, WithoutNavmeshTheCharacterOnlyTurnsTowardAVisibleTargetInRange) {
  Character c = character({200, 0, 200}, 90);
  frames(3);
  EXPECT_EQ(logs.count(texts::NoNavmeshFound), 1);
  AIPlayerMotor& m = *c.motor;
  for (const char* r : {texts::InitiateAIBehavior, texts::StandWatch, texts::Patrol})
    EXPECT_FALSE(m.isRoutineRunning(r)) << r;

  // Due north of the character: no turn at all.
  m.shootRange = 10;
  m.targetVisible = true;
  putPlayer({200, 0, 205});
  frames(10);
  EXPECT_NEAR(c.yaw(), 90, 1e-3);

  // North-east: the character turns to face the player, about the vertical axis only.
  putPlayer({205, 3, 205});
  frames(1);
  EXPECT_LT(c.yaw(), 90 - 1e-2);
  frames(60);
  EXPECT_NEAR(c.yaw(), 45, 0.5f);
  const Vec3 e = c.object->transform().eulerAngles();
  EXPECT_NEAR(std::fmod(e.x + 360, 360), 0, 1e-3);
  EXPECT_NEAR(std::fmod(e.z + 360, 360), 0, 1e-3);

  // Out of shooting range or not visible: no turn.
  for (auto [visible, at] :
       {std::pair{true, Vec3{212, 0, 188}}, std::pair{false, Vec3{205, 0, 195}}}) {
    m.targetVisible = visible;
    putPlayer(at);
    const float before = c.yaw();
    frames(5);
    EXPECT_NEAR(c.yaw(), before, 1e-3) << visible;
  }
  EXPECT_NEAR(m.distance, distance(c.position(), player->transform().position()), 1e-3);
}

// Hearing depends on the faction; sight looks along the facing, so a wall in front hides a
// player behind while open ground in front shows a player in any direction within range.
TEST_F(MotorTest, SightAndHearingDecideWhetherAWatchingCharacterHunts) {
  struct Case {
    const char* name;
    int faction;
    bool playerAttacked;
    bool facingWall;
    Vec3 player;  // relative to the character
    bool hunts;
    bool rifleRaised = false;
  };
  const Case cases[] = {
      {"player's side does not hear", 1, false, true, {0, 0, -10}, false},
      {"attacked player's side hears", 1, true, true, {0, 0, -10}, true},
      {"attacked, beyond hearing", 1, true, true, {0, 0, -31}, false},
      {"hostile hears within range", 2, false, true, {0, 0, -29}, true},
      {"sees behind over open ground", 1, false, false, {0, 0, -10}, true},
      {"sees aside over open ground", 1, false, false, {20, 0, 0}, true},
      {"beyond sight", 1, false, false, {0, 0, -31}, false},
      {"its own raised rifle does not block", 1, false, false, {0, 0, -10}, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Vec3 at{-20, 0, 0};
    GameObject* w = k.facingWall ? &wall(at + Vec3{0, 0, 3.5f}, {6, 0, 1}) : nullptr;
    putPlayer(at + k.player);
    Character c = character(
        at, 0,
        [&](AIPlayerMotor& m) {
          m.factionNum = k.faction;
          m.playerAttacked = k.playerAttacked;
          m.standWatch = true;
        },
        k.rifleRaised);
    frames(40);
    EXPECT_EQ(c.motor->huntPlayer, k.hunts);
    EXPECT_EQ(c.motor->factionNum, k.hunts ? 2 : k.faction);
    EXPECT_EQ(c.motor->isRoutineRunning(texts::AttackTarget), k.hunts);
    EXPECT_EQ(c.motor->isRoutineRunning(texts::StandWatch), !k.hunts);
    if (k.hunts) {
      EXPECT_FLOAT_EQ(c.motor->attackRange, 2048);
    }
    rt->destroy(*c.object);
    if (w) rt->destroy(*w);
    frames(1);
  }
}

TEST_F(MotorTest, ThreePointRouteIsWalkedBackAndForth) {
  WaypointGroup& r = route({{-6, 0, 10}, {0, 0, 10}, {6, 0, 10}});
  Character c = character({-6, 0, 6}, 0, [&](AIPlayerMotor& m) {
    m.waypointGroup = &r;
    m.walkSpeed = 4;
  });
  std::vector<int> visits;
  bool walked = false;
  for (int i = 0; i < 60 * 25 && visits.size() < 7; ++i) {
    frames(1);
    const int n = r.indexOf(c.motor->curWayPoint.get());
    if (visits.empty() || visits.back() != n) visits.push_back(n);
    walked = walked || c.animState() == ai::kAnimWalk;
  }
  EXPECT_EQ(visits, (std::vector<int>{0, 1, 2, 1, 0, 1, 2}));
  EXPECT_TRUE(walked);
  EXPECT_FALSE(c.motor->huntPlayer);
}

TEST_F(MotorTest, RoutesThatEndLeaveTheCharacterWatchingAtTheirLastPoint) {
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    bool patrolOnce;
    const char* line;
  };
  const Case cases[] = {
      {"one-way route", {{-6, 0, 10}, {0, 0, 10}, {6, 0, 10}}, true, texts::PatrolStoppedOnce},
      {"one-point route", {{6, 0, 10}}, false, texts::PatrolStopped},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    logs.clear();
    WaypointGroup& r = route(k.points);
    Character c = character({-6, 0, 6}, 0, [&](AIPlayerMotor& m) {
      m.waypointGroup = &r;
      m.walkSpeed = 4;
      m.patrolOnce = k.patrolOnce;
    });
    seconds(12);
    EXPECT_EQ(logs.count(k.line), 1);
    EXPECT_EQ(logs.countContaining(k.line, log::Level::Error), 1);
    EXPECT_TRUE(c.motor->isRoutineRunning(texts::StandWatch));
    EXPECT_FALSE(c.motor->isRoutineRunning(texts::Patrol));
    EXPECT_LT(distance(c.motor->startPosition, {6, 0, 10}), 1e-3);
    EXPECT_LT(distance(c.position(), {6, 0, 10}), 2.5f);
    EXPECT_EQ(c.animState(), ai::kAnimIdle);
    rt->destroy(*c.object);
    rt->destroy(r.gameObject());
    frames(1);
  }
}

TEST_F(MotorTest, WithoutAUsableRouteTheCharacterWatches) {
  WaypointGroup& r = route({{-6, 0, 10}, {6, 0, 10}});
  struct Case {
    const char* name;
    bool withRoute;
    bool standWatch;
    int firstWaypoint;
  };
  const Case cases[] = {
      {"no route", false, false, 1},
      {"told to stand watch", true, true, 1},
      {"first waypoint past the route", true, false, 3},
      {"first waypoint before the route", true, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Character c = character({-6, 0, 6}, 0, [&](AIPlayerMotor& m) {
      if (k.withRoute) m.waypointGroup = &r;
      m.standWatch = k.standWatch;
      m.firstWaypoint = k.firstWaypoint;
    });
    seconds(1);
    EXPECT_TRUE(c.motor->isRoutineRunning(texts::StandWatch));
    EXPECT_FALSE(c.motor->isRoutineRunning(texts::Patrol));
    EXPECT_LT(distance(c.position(), {-6, 0, 6}), 0.1f);
    rt->destroy(*c.object);
    frames(1);
  }
  // A route whose current waypoint goes away mid-patrol falls back to watching.
  Character c = character({-6, 0, 6}, 0, [&](AIPlayerMotor& m) { m.waypointGroup = &r; });
  seconds(0.5);
  ASSERT_TRUE(c.motor->isRoutineRunning(texts::Patrol));
  rt->destroy(c.motor->curWayPoint->gameObject());
  seconds(0.5);
  EXPECT_TRUE(c.motor->isRoutineRunning(texts::StandWatch));
}

TEST_F(MotorTest, AHunterHoldsItsGroundAndShootsWhenFacingTheTargetInRange) {
  putPlayer({0, 0, 6});
  Character c = character({0, 0, 0}, 0, [](AIPlayerMotor& m) {
    m.huntPlayer = true;
    m.minShootRange = m.maxShootRange = 8;
    m.minDelayShootTime = m.maxDelayShootTime = 0.25f;
    m.minShootDuration = m.maxShootDuration = 1;
  });
  AIPlayerMotor& m = *c.motor;
  while (c.weapon->fired == 0 && rt->unscaledTime() < 3) frames(1);
  ASSERT_EQ(c.weapon->fired, 1);
  EXPECT_EQ(c.animator->triggerCount(texts::Attack), 1);
  EXPECT_EQ(c.animState(), ai::kAnimShoot);
  EXPECT_FALSE(m.attackFinished);
  EXPECT_NEAR(m.attackTime, rt->time() + 2, 0.02);
  EXPECT_TRUE(c.agent->isStopped);
  EXPECT_LT(distance(c.position(), {0, 0, 0}), 0.1f);

  // Orders to move are ignored while the shot sequence runs.
  const Vec3 destination = c.agent->destination();
  m.TravelToPoint({20, 0, 20});
  EXPECT_EQ(c.agent->destination(), destination);

  // The sequence ends the aim delay plus 1..1.75 s of game time after the shot, then the next
  // one starts.
  const double firedAt = rt->time();
  while (!m.attackFinished && rt->time() < firedAt + 3) frames(1);
  EXPECT_GE(rt->time() - firedAt, 1.25 - 1e-6);
  EXPECT_LE(rt->time() - firedAt, 2.0 + kFrame + 1e-6);
  seconds(1);
  EXPECT_EQ(c.weapon->fired, 2);
  EXPECT_EQ(c.animator->triggerCount(texts::Attack), 2);
  EXPECT_EQ(logs.count(texts::Breaking), 0);
}

TEST_F(MotorTest, AHunterWithNothingToHuntBreaksOff) {
  gc->player.reset();
  Character c = character({0, 0, 0}, 0, [](AIPlayerMotor& m) { m.huntPlayer = true; });
  seconds(1);
  EXPECT_EQ(logs.count(texts::Breaking), 1);
  EXPECT_FALSE(c.motor->isRoutineRunning(texts::AttackTarget));
  EXPECT_FALSE(c.motor->possibleTarget);
  EXPECT_EQ(c.weapon->fired, 0);
}

TEST_F(MotorTest, AHunterNeverGivesUpButACharacterThatStopsHuntingDoes) {
  // The player is walled into a yard the agent cannot enter.
  const Vec3 yard{20, 0, 20};
  wall(yard + Vec3{0, 0, 5}, {12, 0, 2});
  wall(yard + Vec3{0, 0, -5}, {12, 0, 2});
  wall(yard + Vec3{5, 0, 0}, {2, 0, 12});
  wall(yard + Vec3{-5, 0, 0}, {2, 0, 12});
  putPlayer(yard);
  Character c = character({-20, 0, -20}, 180, [](AIPlayerMotor& m) { m.huntPlayer = true; });
  AIPlayerMotor& m = *c.motor;
  bool ran = false;
  for (int i = 0; i < 60 * 20; ++i) {
    frames(1);
    ran = ran || c.animState() == ai::kAnimRun;
  }
  EXPECT_TRUE(ran);
  EXPECT_TRUE(m.isRoutineRunning(texts::AttackTarget));
  EXPECT_LT(distance(c.position(), yard), 12) << "it ran to the yard";
  EXPECT_EQ(c.weapon->fired, 0);
  EXPECT_EQ(logs.count(texts::Breaking), 0);

  // No longer hunting, the now hostile character hears the player and searches for him for
  // 6 s, then gives up.
  m.huntPlayer = false;
  seconds(1.5);
  EXPECT_TRUE(m.heardPlayer);
  EXPECT_TRUE(m.isRoutineRunning(texts::AttackTarget));
  seconds(6);
  EXPECT_FALSE(m.isRoutineRunning(texts::AttackTarget));
  EXPECT_TRUE(c.agent->isStopped);
  EXPECT_FALSE(m.heardPlayer);
  EXPECT_FLOAT_EQ(m.speedAmt, 0);
}

// The watch loop ticks every 0.1 s of real time, whatever the time scale; a deactivated
// player shows each tick as a "Tracking Disabled" line.
TEST_F(MotorTest, WatchTicksKeepRealTimeAndADeactivatedTargetIsDropped) {
  wall({0, 0, 3.5f}, {6, 0, 1});
  Character c = character({0, 0, 0}, 0, [](AIPlayerMotor& m) { m.standWatch = true; });
  frames(10);
  player->setActive(false);
  for (double scale : {1.0, 0.5, 0.0}) {
    SCOPED_TRACE(scale);
    rt->setTimeScale(scale);
    frames(6);
    logs.clear();
    frames(60);
    EXPECT_EQ(logs.count(texts::TrackingDisabled), 10);
    EXPECT_FALSE(c.motor->targetVisible);
  }
  rt->setTimeScale(1);
  player->setActive(true);
  frames(6);
  logs.clear();
  frames(60);
  EXPECT_EQ(logs.count(texts::TrackingDisabled), 0);
  EXPECT_EQ(c.motor->target.get(), &player->transform());
  EXPECT_FALSE(c.motor->huntPlayer);
}

TEST_F(MotorTest, AnotherCharacterAsTargetIsDroppedOnceItsMotorIsOff) {
  Character other = character({200, 0, 200}, 0);  // off the ground: stays where it is
  wall({0, 0, 3.5f}, {6, 0, 1});
  Character c = character({0, 0, 0}, 0, [&](AIPlayerMotor& m) {
    m.standWatch = true;
    m.TargetAIComponent = other.motor;
  });
  seconds(0.5);
  EXPECT_EQ(logs.count(texts::TrackingDisabled), 0);
  EXPECT_EQ(c.motor->TargetAIComponent.get(), other.motor);
  other.motor->setEnabled(false);
  frames(7);
  EXPECT_EQ(logs.count(texts::TrackingDisabled), 1);
  EXPECT_FALSE(c.motor->TargetAIComponent);
  EXPECT_FALSE(c.motor->heardTarget);
}

TEST_F(MotorTest, AFollowerRunsToThePlayerStopsNearHimAndWalksShortGaps) {
  putPlayer({12, 0, 0});
  Character c = character({0, 0, 0}, 0, [](AIPlayerMotor& m) {
    m.followPlayer = true;
    m.attackRange = 1;  // it never sees him, so it never turns on him
    m.walkSpeed = 2;
  });
  AIPlayerMotor& m = *c.motor;
  seconds(0.3);
  EXPECT_FLOAT_EQ(m.speedAmt, m.runSpeed);
  EXPECT_EQ(c.animState(), ai::kAnimRun);
  seconds(4);
  EXPECT_LE(distance(c.position(), {12, 0, 0}), 2.6f);
  EXPECT_EQ(c.animState(), ai::kAnimIdle);

  // A gap under twice the arrival radius, long after the last run, is walked.
  putPlayer(c.position() + Vec3{0, 0, 4});
  seconds(0.3);
  EXPECT_FLOAT_EQ(m.speedAmt, m.walkSpeed);
  EXPECT_EQ(c.animState(), ai::kAnimWalk);
  seconds(3);
  EXPECT_LE(distance(c.position(), player->transform().position()), 2.6f);
  EXPECT_FALSE(m.huntPlayer);
}

TEST_F(MotorTest, AnOrderedMoveRunsHomeAndFactionChangeDropsTheTarget) {
  Character c = character({0, 0, 0}, 0);
  AIPlayerMotor& m = *c.motor;
  frames(10);
  m.GoToPosition({15, 0, 0}, true);
  EXPECT_TRUE(m.orderedMove);
  seconds(0.3);
  EXPECT_FLOAT_EQ(m.speedAmt, m.runSpeed);
  EXPECT_EQ(c.animState(), ai::kAnimRun);
  seconds(4);
  EXPECT_LE(distance(c.position(), {15, 0, 0}), 2.5f);
  EXPECT_EQ(c.animState(), ai::kAnimIdle);

  m.ChangeFaction(2);
  EXPECT_EQ(m.factionNum, 2);
  EXPECT_FALSE(m.target);
}

TEST_F(MotorTest, TheLevelClockStartsAgainWhenASceneLoads) {
  auto& clock = rt->system<ai::LevelClock>();
  seconds(1.5);
  EXPECT_NEAR(clock.timeSinceLevelLoad(), 1.5, 0.02);
  rt->loadScene("Test");
  frames(1);
  EXPECT_LT(clock.timeSinceLevelLoad(), 0.02);
}

}  // namespace
}  // namespace citywide::testing
