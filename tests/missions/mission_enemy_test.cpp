/*
 * Runs enemy AI through simulated seconds in the loaded open world and checks how it patrols,
 * shoots, reloads, chases, dies and is removed. The fixture loads the scene for each test, and its
 * helpers lay out waypoints and enemies, often as offsets from the player, because whether an
 * enemy can see him decides what it does. Several timing checks come in pairs, one just before and
 * one just after the expected moment, so a changed duration in the AI means moving both.
 */
#include "missions/mission_enemy.hpp"

#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "core/build_helpers.hpp"
#include "missions/result_dialogs.hpp"
#include "platform/character/character.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using core::MGameManager;
using missions::MEnemyAI;
using missions::MEnemyFOV;
using missions::MTargetEnemeyAI;

// Gangsters in the open world near the player, who stands at the spawn point.
class MissionEnemyTest : public GameTest {
 protected:
  MissionEnemyTest() { gc = &load("OpenWorld"); }

  // A route of waypoints at the given points.
  ai::WaypointGroup& route(const std::vector<Vec3>& points) {
    GameObject& g = rt->activeScene()->createObject("Route");
    // Children are made in the order of the points, so group.at(i) in the tests is points[i].
    for (size_t i = 0; i < points.size(); ++i)
      core::child(g, "WP" + std::to_string(i)).transform().setPosition(points[i]);
    return g.addComponent<ai::WaypointGroup>();
  }
  MEnemyAI& gangster(const Vec3& at) {
    GameObject& o = rt->activeScene()->createObject("Gangster");
    o.transform().setPosition(at);
    MEnemyAI& e = missions::buildGangster(o);
    // One frame passes before the caller changes anything, so fields set by a test come after the
    // gangster's first frame, not before it.
    frames(1);
    return e;
  }
  Health& playerHealth() { return *gc->player->gameObject().getComponent<Health>(); }
  Vec3 player() { return gc->player->position(); }

  MGameController* gc = nullptr;
};

TEST_F(MissionEnemyTest, WaypointsLoopOrTurnBackAtTheEnds) {
  struct Case {
    bool closePath;
    std::vector<int> order;  // the waypoints picked from waypoint 0 on
  };
  ai::WaypointGroup& group = route({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}});
  MEnemyAI& e = gangster({50, 0, 50});
  for (const Case& c : {Case{false, {1, 2, 1, 0, 1, 2, 1}}, Case{true, {1, 2, 0, 1, 2, 0, 1}}}) {
    SCOPED_TRACE(c.closePath);
    // From waypoint 1 the open route goes on to 2 the first time and back to 0 the second, so the
    // index alone does not settle the next pick. A new gangster for each case keeps the direction
    // reached in one case out of the other.
    MEnemyAI& fresh = gangster({50, 0, 50});
    fresh.waypointGroup = &group;
    fresh.closePath = c.closePath;
    int n = 0;
    std::vector<int> got;
    for (size_t k = 0; k < c.order.size(); ++k) {
      n = group.indexOf(fresh.PickNextWaypoint(group.at(n), n));
      got.push_back(n);
    }
    EXPECT_EQ(got, c.order);
  }
  (void)e;
}

TEST_F(MissionEnemyTest, APatrollingGangsterWalksItsRouteAndStopsToWatch) {
  const Vec3 p = player();
  ai::WaypointGroup& group = route({p + Vec3(30, 0, 0), p + Vec3(30, 0, 6)});
  MEnemyAI& e = gangster(p + Vec3(30, 0, -1));
  // Far from the player's view band is not the point here: keep the eyes shut.
  e.gameObject().transform().find("FOV")->gameObject().setActive(false);
  e.stopAndWatchOnWaypoint = true;
  e.SetMe(group);
  EXPECT_EQ(e.curWayPoint.get(), group.at(0));
  seconds(0.1);
  EXPECT_TRUE(e.isStandingWatching());  // reached the first waypoint: it stops
  seconds(5.2);
  EXPECT_EQ(e.curWayPoint.get(), group.at(1));
  seconds(12);
  // The waypoints are 6 units apart, so a limit of 2.5 cannot be met by a gangster still standing
  // at the first one.
  EXPECT_LT(glm::distance(e.transform().position(), group.at(1)->position()), 2.5f);
}

TEST_F(MissionEnemyTest, SeeingThePlayerItShootsEmptiesItsMagazineAndReloads) {
  const Vec3 p = player();
  MEnemyAI& e = gangster(p + Vec3(0, 0, 8));
  // Without spread no shot strays, so the health lost is an exact multiple of the damage.
  e.spreadFactor = 0;
  e.magazineSize = 2;
  e.reloadTime = 3;
  e.setEnabled(false);  // the magazine fills when enabled
  e.setEnabled(true);
  const float full = playerHealth().currentHealth();
  seconds(0.3);  // the first scan sees him: the attack starts
  EXPECT_FALSE(e.isAttacking);
  seconds(1.0);
  ASSERT_TRUE(e.isAttacking);
  // One shot a little over each second, along the muzzle's forward, at the player.
  seconds(1.1);
  EXPECT_FLOAT_EQ(playerHealth().currentHealth(), full - e.damage);
  // Now 3.5 s after enabling: the second shot empties the magazine of two and the reload begins by
  // itself.
  seconds(1.1);
  EXPECT_FLOAT_EQ(playerHealth().currentHealth(), full - 2 * e.damage);
  EXPECT_TRUE(e.isReloading());
  seconds(2.5);
  EXPECT_FLOAT_EQ(playerHealth().currentHealth(), full - 2 * e.damage);  // still reloading
  // 3.5 s after the reload was seen running, its 3 s are over and the magazine is full again, with
  // no new shot fired yet.
  seconds(1.0);
  EXPECT_FALSE(e.isReloading());
  EXPECT_EQ(e.bulletCount(), 2);
}

TEST_F(MissionEnemyTest, LosingSightItChasesThenGoesBackToItsRouteTenSecondsLater) {
  const Vec3 p = player();
  ai::WaypointGroup& group = route({p + Vec3(20, 0, 0), p + Vec3(20, 0, 8)});
  // It stands 8 units from the player but far from its route, so it attacks first and has
  // somewhere to return to.
  MEnemyAI& e = gangster(p + Vec3(0, 0, 8));
  e.SetMe(group);
  seconds(1.5);
  ASSERT_TRUE(e.isAttacking);
  e.ChaseEnemey();
  EXPECT_FALSE(e.isAttacking);
  EXPECT_FALSE(e.muzzleFlash->activeSelf());
  EXPECT_FLOAT_EQ(e.agent->speed, e.runSpeed);
  // The player goes out of sight (far, behind the city), so the scan does not attack again.
  gc->player->setPosition(p + Vec3(0, 500, 0));
  // 9.8 s and then 10.2 s after the chase began lie on either side of the ten seconds after which
  // it walks back to waypoint 0.
  seconds(9.8);
  EXPECT_FALSE(e.isAttacking);
  seconds(0.4);
  EXPECT_EQ(e.curWayPoint.get(), group.at(0));
  EXPECT_FLOAT_EQ(e.agent->speed, e.walkSpeed);
}

TEST_F(MissionEnemyTest, DeathsCountOnlyInTheGangsterMissionAndTheLastCompletesIt) {
  MGameManager& m = MGameManager::Instance(*rt);
  const Vec3 p = player();
  struct Case {
    const char* missionType;
    int killed;  // GangsterKilledCount after two deaths of a squad of two
  };
  for (const Case& c : {Case{"", 0}, Case{"MOfficersDealer", 2}}) {
    SCOPED_TRACE(c.missionType);
    m.MissionType = c.missionType;
    m.GangsterKilledCount = 0;
    m.TotalGangsterToKill = 2;
    GameObject& target = rt->activeScene()->createObject("Objective");
    gc->indicatorHolder.push_back(&target);  // MissionComplete clears the objective marks
    MEnemyAI& a = gangster(p + Vec3(60, 0, 0));
    MEnemyAI& b = gangster(p + Vec3(-60, 0, 0));
    a.gameObject().getComponent<Health>()->instantKill();
    EXPECT_FALSE(a.enabled());  // a dead gangster fights no more
    EXPECT_FALSE(gc->indicatorHolder.empty());
    b.gameObject().getComponent<Health>()->instantKill();
    EXPECT_EQ(m.GangsterKilledCount, c.killed);
    EXPECT_EQ(gc->indicatorHolder.empty(), c.killed == 2);
    // In the case without a mission nothing clears the mark, so it is taken out here before the
    // next case.
    gc->indicatorHolder.clear();
  }
}

TEST_F(MissionEnemyTest, ClosingTheDeathOrPauseDialogRemovesTheEnemies) {
  for (const char* dialog : {"dead", "pause"}) {
    SCOPED_TRACE(dialog);
    MEnemyAI& e = gangster(player() + Vec3(60, 0, 0));
    // The handle turns false once its object is destroyed; the reference e must not be used after
    // that.
    Handle<GameObject> kept(&e.gameObject());
    if (std::string(dialog) == "dead")
      missions::MDeadDialog::OnMissionFailed(*rt).raise();
    else
      missions::MPauseDialog::OnMissionRestart(*rt).raise();
    frames(1);
    EXPECT_FALSE(kept);
  }
}

TEST_F(MissionEnemyTest, ATargetRunsOnceItSeesThePlayer) {
  const Vec3 p = player();
  // The first waypoint is where the target stands, the second 22 units farther from the player.
  ai::WaypointGroup& group = route({p + Vec3(0, 0, 8), p + Vec3(0, 0, 30)});
  GameObject& o = rt->activeScene()->createObject("Target");
  o.transform().setPosition(p + Vec3(0, 0, 8));
  auto& agent = o.addComponent<NavMeshAgent>();
  auto& t = o.addComponent<MTargetEnemeyAI>();
  t.agent = &agent;
  t.standWatch = true;
  GameObject& eyes = core::child(o, "FOV");
  eyes.transform().setLocalPosition({0, 1.6f, 0});
  eyes.transform().setLocalRotation(euler(-90, 0, 0));
  eyes.addComponent<missions::TargetFOV>().enemyAI = &t;
  frames(1);
  t.SetMe(group);
  EXPECT_FALSE(t.isPatroling());  // it stands and watches
  seconds(1.1);
  EXPECT_TRUE(t.isPatroling());
  EXPECT_FLOAT_EQ(agent.speed, t.runSpeed);
}

}  // namespace
}  // namespace citywide::testing
