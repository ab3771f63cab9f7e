/*
 * Builds a small navigation mesh and checks the paths, point queries and walking agents that
 * depend on it. The fixture lays the ground and a central building; tests add obstacles and agents
 * with box(), agent() and crowd(), and all of them share the one NavMesh system behind nav(). A
 * query made right after an obstacle changed already answers for the new mesh, while agents take
 * up the change in the next frame. An agent given a destination waits in a queue, is planned
 * within a per-frame budget and then walks. Many tests therefore run frames one at a time and
 * count plans with planCount().
 */
#include "platform/navigation/navigation.hpp"

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

// A 100 m square of ground (top at y = 0) with a 20 m building in its middle.
class NavTest : public RuntimeTest {
 protected:
  NavTest() {
    GameObject& g = make("Ground");
    // The slab is 1 m thick, so a centre at -0.5 puts its top at height 0. The ground reaches from
    // -50 to 50 on both axes.
    g.transform().setPosition({0, -0.5f, 0});
    g.addComponent<NavMeshSurface>().size = {100, 1, 100};
    building = &box("Building", {0, 5, 0}, {20, 10, 20});
  }
  NavMesh& nav() { return rt->system<NavMesh>(); }
  // The position is the box's centre: a 4 m high wall has to be put at y = 2 to stand on the
  // ground. The component is returned so that a test can switch the obstacle off and on.
  NavMeshObstacle& box(std::string name, Vec3 centre, Vec3 size) {
    GameObject& b = make(std::move(name));
    b.transform().setPosition(centre);
    NavMeshObstacle& o = b.addComponent<NavMeshObstacle>();
    o.size = size;
    return o;
  }
  // True when `p` lies inside the building's footprint.
  static bool inBuilding(const Vec3& p) { return std::abs(p.x) < 10 && std::abs(p.z) < 10; }
  // Creates the agent without a destination. It is put on the mesh by the first query or step, not
  // here.
  NavMeshAgent& agent(Vec3 at, float stoppingDistance = 0) {
    GameObject& a = make("Agent");
    a.transform().setPosition(at);
    NavMeshAgent& ag = a.addComponent<NavMeshAgent>();
    ag.stoppingDistance = stoppingDistance;
    return ag;
  }

  // `n` agents lined up west of the building, each sent to the east side.
  std::vector<NavMeshAgent*> crowd(int n) {
    std::vector<NavMeshAgent*> out;
    for (int i = 0; i < n; ++i) {
      // Spreads the agents evenly from z = -40: with 40 agents they stand 2 m apart and the last
      // is at 38. Goals have the same z as their agents, so those level with the building must go
      // round it.
      const float z = -40 + 80.0f * static_cast<float>(i) / static_cast<float>(n);
      NavMeshAgent& a = agent({-40, 0, z});
      // Destinations are given in index order, and the budget tests rely on that: the queue's
      // order is then the agents' order in the vector.
      a.setDestination({40, 0, z});
      out.push_back(&a);
    }
    return out;
  }

  NavMeshObstacle* building;
};

TEST_F(NavTest, PathGoesAroundTheBuildingAndIsPartialWhenTheGoalIsWalledIn) {
  NavMeshPath path;
  ASSERT_TRUE(nav().calculatePath({-20, 0, 0}, {20, 0, 0}, path));
  EXPECT_EQ(path.status, PathStatus::Complete);
  ASSERT_GE(path.corners.size(), 3u) << "a straight line would cross the building";
  EXPECT_NEAR(path.corners.front().x, -20, 0.01f);
  EXPECT_NEAR(path.corners.back().x, 20, 0.01f);
  // The straight line would be 40 m. Round corners 10.5 m from the centre the way is about 14.2 +
  // 21 + 14.2 = 49 m.
  EXPECT_GT(path.length(), 40.5f);
  for (size_t i = 1; i < path.corners.size(); ++i) {
    // Midpoints are tested too, because a segment can cut through the building while both its ends
    // lie outside.
    const Vec3 mid = (path.corners[i - 1] + path.corners[i]) * 0.5f;
    EXPECT_FALSE(inBuilding(path.corners[i]) || inBuilding(mid)) << i;
  }
  // A yard at (35, 35) walled in on four sides.
  const Vec3 yard{35, 0, 35};
  // The walls are 14 m long and stand 6 m from the centre, so they overlap at the corners and
  // leave no gap.
  box("WallN", yard + Vec3{0, 2, 6}, {14, 4, 2});
  box("WallS", yard + Vec3{0, 2, -6}, {14, 4, 2});
  box("WallE", yard + Vec3{6, 2, 0}, {2, 4, 14});
  NavMeshObstacle& west = box("WallW", yard + Vec3{-6, 2, 0}, {2, 4, 14});
  ASSERT_TRUE(nav().calculatePath({-20, 0, -30}, yard, path));
  EXPECT_EQ(path.status, PathStatus::Partial);
  // The walls' outer faces are 7 m from the yard's centre and the mesh stops another 0.5 m short
  // of them, so the nearest reachable point is about 7.5 m away.
  EXPECT_GT(distance(path.corners.back(), yard), 6) << "ends outside the walls";
  EXPECT_LT(distance(path.corners.back(), yard), 9) << "at the reachable point nearest the goal";

  // Switching a wall off opens the yard: only the tiles under it are rebuilt.
  const int tiles = nav().tileCount();
  west.setEnabled(false);
  ASSERT_TRUE(nav().calculatePath({-20, 0, -30}, yard, path));
  EXPECT_EQ(path.status, PathStatus::Complete);
  EXPECT_NEAR(distance(path.corners.back(), yard), 0, 0.01f);
  // A rebuilt tile takes the place of the old one, so the number stays the same.
  EXPECT_EQ(nav().tileCount(), tiles);
  west.setEnabled(true);
  ASSERT_TRUE(nav().calculatePath({-20, 0, -30}, yard, path));
  EXPECT_EQ(path.status, PathStatus::Partial);

  // Ends off the mesh give no path at all.
  EXPECT_FALSE(nav().calculatePath({-20, 0, 0}, {0, 0, 0}, path)) << "goal deep in the building";
  EXPECT_EQ(path.status, PathStatus::Invalid);
  // The same path object has been used throughout, so this also shows that a failed call throws
  // away the corners of the previous one.
  EXPECT_TRUE(path.corners.empty());
  EXPECT_FALSE(nav().calculatePath({-200, 0, 0}, {20, 0, 0}, path));
}

TEST_F(NavTest, SamplePositionFindsTheNearestPointOnlyWithinTheDistance) {
  struct Case {
    Vec3 p;
    float maxDistance;
    bool found;
    float distance;  // expected when found
  };
  // The mesh stops 0.5 m (the agent radius) short of the building and of the ground's edge;
  // cells are 0.3 m, so edges are good to a cell.
  const Case cases[] = {
      {{-30, 1.5f, -30}, 2, true, 1.5f},  // straight above the ground
      {{-30, 1.5f, -30}, 1, false, 0},
      {{0, 0, 0}, 5, false, 0},  // the building's middle, 10.5 m from its nearest edge
      {{0, 0, 0}, 12, true, 10.5f},
      {{60, 0, 0}, 11, true, 10.5f},  // beyond the ground's edge
      {{60, 0, 0}, 10, false, 0},
  };
  for (const Case& c : cases) {
    NavMeshHit hit;
    EXPECT_EQ(nav().samplePosition(c.p, hit, c.maxDistance), c.found)
        << c.p.x << "," << c.p.y << "," << c.p.z << " within " << c.maxDistance;
    EXPECT_EQ(hit.hit, c.found);
    // Without a hit only the flag is defined for the test; position and distance are not looked
    // at.
    if (!c.found) continue;
    // The tolerance is one 0.3 m cell and a little more. The expected 10.5 is half the building's
    // width plus the agent radius, or 60 less the mesh's end at 49.5.
    EXPECT_NEAR(hit.distance, c.distance, 0.35f);
    // The distance reported must belong to the point reported, so this check is far stricter than
    // the one against the table.
    EXPECT_NEAR(hit.distance, distance(hit.position, c.p), 1e-4f);
    EXPECT_NEAR(hit.position.y, 0, 0.2f);
  }
}

TEST_F(NavTest, ClosestEdgeAndRaycastStopAtTheBuilding) {
  NavMeshHit hit;
  ASSERT_TRUE(nav().findClosestEdge({-15, 0, 0}, hit));
  EXPECT_NEAR(hit.position.x, -10.5f, 0.35f);
  EXPECT_NEAR(hit.position.z, 0, 0.35f);
  EXPECT_NEAR(hit.distance, 4.5f, 0.35f);
  // The normal points away from the obstacle, back onto the open mesh: west of the building that
  // is -x.
  EXPECT_NEAR(hit.normal.x, -1, 1e-3f);
  EXPECT_FALSE(nav().findClosestEdge({0, 0, 0}, hit)) << "not on the mesh";

  // The result is true when something blocks the line, not when the way is free.
  EXPECT_TRUE(nav().raycast({-20, 0, 0}, {20, 0, 0}, hit));
  EXPECT_TRUE(hit.hit);
  EXPECT_NEAR(hit.position.x, -10.5f, 0.35f);
  EXPECT_NEAR(hit.distance, 9.5f, 0.35f);
  EXPECT_NEAR(hit.normal.x, -1, 1e-3f);

  EXPECT_FALSE(nav().raycast({-20, 0, -30}, {20, 0, -30}, hit));
  EXPECT_FALSE(hit.hit);
  // With nothing in the way the hit still describes the end of the line, here the target and the
  // full 40 m.
  EXPECT_NEAR(hit.position.x, 20, 1e-3f);
  EXPECT_NEAR(hit.distance, 40, 1e-3f);
}

TEST_F(NavTest, AgentBrakesToAHaltWithinItsStoppingDistance) {
  struct Case {
    float stoppingDistance;
    bool autoBraking;
  };
  // The row without automatic braking must come to rest at the same distance as the one with it.
  const Case cases[] = {{0, true}, {2, true}, {2, false}, {5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "stopping " << c.stoppingDistance << " braking " << c.autoBraking);
    NavMeshAgent& a = agent({-20, 0, -30}, c.stoppingDistance);
    a.autoBraking = c.autoBraking;
    ASSERT_TRUE(a.setDestination({20, 0, -30}));
    // setDestination() only files the request; the path is planned in the next frame.
    EXPECT_TRUE(a.pathPending());
    frames(1);
    EXPECT_FALSE(a.pathPending());
    EXPECT_TRUE(a.hasPath());
    EXPECT_EQ(a.pathStatus(), PathStatus::Complete);
    float fastest = 0;
    // Twenty seconds are ample for the 40 m, so what follows describes an agent at rest and not
    // one still arriving.
    for (int i = 0; i < 60 * 20; ++i) {
      frames(1);
      fastest = std::max(fastest, glm::length(a.velocity()));
    }
    EXPECT_LE(fastest, a.speed + 1e-3f);
    // The top speed must really be reached, otherwise the upper limit above would also hold for an
    // agent that crawls.
    EXPECT_GT(fastest, a.speed - 1e-3f);
    EXPECT_EQ(a.velocity(), Vec3(0, 0, 0));
    EXPECT_LE(a.remainingDistance(), c.stoppingDistance + 0.01f);
    EXPECT_GE(a.remainingDistance(), c.stoppingDistance - 0.01f);
    // The agent halts short of the goal by the stopping distance: at x = 20, 18 or 15 in these
    // rows.
    EXPECT_NEAR(a.transform().position().x, 20 - c.stoppingDistance, 0.02f);
    EXPECT_NEAR(a.transform().position().z, -30, 0.02f);
    EXPECT_NEAR(a.transform().forward().x, 1, 1e-3f) << "faces its way";
    rt->destroy(a.gameObject());
  }
}

TEST_F(NavTest, AgentWalksAroundTheBuildingStopsResumesAndWarps) {
  NavMeshAgent& a = agent({-20, 0, 0});
  a.setDestination({20, 0, 0});
  bool entered = false;
  Vec3 stoppedAt;
  for (int i = 0; i < 60 * 30; ++i) {
    frames(1);
    // Sampled in each frame, because the end position alone would not show a shortcut through the
    // building.
    entered |= inBuilding(a.transform().position());
    // Stopped after 2 s, given 2 s to brake, watched standing for 1 s and then released. The
    // remaining 25 s are for the rest of the way.
    if (i == 120) {
      a.isStopped = true;
    } else if (i == 240) {
      EXPECT_EQ(a.velocity(), Vec3(0, 0, 0)) << "braked to a halt";
      stoppedAt = a.transform().position();
    } else if (i == 300) {
      EXPECT_EQ(a.transform().position(), stoppedAt);
      EXPECT_TRUE(a.hasPath()) << "stopping keeps the path";
      a.isStopped = false;
    }
  }
  EXPECT_FALSE(entered);
  EXPECT_NEAR(distance(a.transform().position(), {20, 0, 0}), 0, 0.02f);
  EXPECT_NEAR(a.remainingDistance(), 0, 0.02f);

  // Warping keeps the destination and plans again from the new place.
  a.setDestination({-20, 0, 0});
  frames(1);
  EXPECT_TRUE(a.warp({0, 3, -40}));
  EXPECT_NEAR(a.transform().position().y, 0, 0.2f) << "snapped onto the mesh";
  // Warping plans nothing by itself; the new path comes with this frame.
  frames(1);
  EXPECT_NEAR(a.steeringTarget().x, -20, 0.5f) << "heads straight for the goal from there";
  // From (0, -40) to (-20, 0) nothing is in the way, so the remaining distance is the straight
  // one, about 44.7 m.
  EXPECT_NEAR(a.remainingDistance(), distance(a.transform().position(), {-20, 0, 0}), 0.1f);
  a.resetPath();
  EXPECT_FALSE(a.hasPath());
  EXPECT_EQ(a.remainingDistance(), 0);
  EXPECT_FALSE(a.warp({0, 0, 0})) << "the building's middle is off the mesh";

  // Far from any ground the agent cannot be placed. A destination then gives an invalid path, and
  // the agent stays exactly where it was put.
  NavMeshAgent& lost = agent({500, 0, 500});
  EXPECT_FALSE(lost.isOnNavMesh());
  lost.setDestination({0, 0, -30});
  frames(2);
  EXPECT_FALSE(lost.hasPath());
  EXPECT_EQ(lost.pathStatus(), PathStatus::Invalid);
  EXPECT_EQ(lost.transform().position(), Vec3(500, 0, 500));
}

// A unit's routine asks whether its agent is on the mesh before the agent's first step, which
// places it. The step keeps that placement unless the agent was moved or the mesh changed since.
TEST_F(NavTest, APlacementBeforeTheFirstStepStandsUnlessTheAgentMovedOrTheMeshChanged) {
  struct Case {
    const char* name;
    Vec3 at;
    std::function<void(NavMeshAgent&)> between;  // after the query, before the first step
    uint64_t placements;                         // after three steps
    bool onMesh;
    Vec3 standsAt;
  };
  const Case cases[] = {
      {"left alone", {-30, 0, 5}, [](NavMeshAgent&) {}, 1, true, {-30, 0, 5}},
      {"moved by other code",
       {-30, 0, 5},
       [](NavMeshAgent& a) { a.transform().setPosition({-35, 0, -5}); },
       2,
       true,
       {-35, 0, -5}},
      {"the mesh changed",
       {-30, 0, 5},
       [this](NavMeshAgent&) { box("Shed", {40, 2, 40}, {4, 4, 4}); },
       2,
       true,
       {-30, 0, 5}},
      {"off the mesh", {0, 0, 0}, [](NavMeshAgent&) {}, 1, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavMeshAgent& a = agent(c.at);
    // This query is itself the first placement. A count of 1 later on means that the first step
    // accepted it, and 2 that the step had to place the agent once more.
    EXPECT_EQ(a.isOnNavMesh(), c.onMesh);
    c.between(a);
    // Three steps rather than one, so that an agent placed anew in each frame would show a higher
    // count.
    frames(3);
    EXPECT_EQ(a.placeCount(), c.placements);
    EXPECT_EQ(a.isOnNavMesh(), c.onMesh);
    EXPECT_NEAR(distance(a.transform().position(), c.standsAt), 0, 0.05f);
    rt->destroy(a.gameObject());
    frames(1);
  }
}

// The agent stands at the height of the mesh under it, up a slope and on ground raised while
// it walks (the mesh rebuilt under it), as a mesh query finds it there.
TEST_F(NavTest, AnAgentWalksAtTheHeightOfTheMeshUnderIt) {
  GameObject& slope = make("Slope");
  slope.transform().setPosition({200, 0, 0});
  // Tilted by 10 degrees, the surface climbs about 5.3 m over the 30 m between the two sampled
  // points.
  slope.transform().setEulerAngles({10, 0, 0});
  slope.addComponent<NavMeshSurface>().size = {20, 1, 40};
  frames(1);
  // Asks the mesh for its height at the agent's own position, so the expected value follows the
  // slope and the later rebuild instead of being computed here.
  auto meshHeight = [&](const Vec3& p) {
    NavMeshHit hit;
    EXPECT_TRUE(nav().samplePosition(p, hit, 5)) << p.x << "," << p.y << "," << p.z;
    return hit.position.y;
  };
  NavMeshHit from, to;
  ASSERT_TRUE(nav().samplePosition({200, 0, -15}, from, 10));
  ASSERT_TRUE(nav().samplePosition({200, 0, 15}, to, 10));
  ASSERT_GT(std::abs(to.position.y - from.position.y), 3) << "a slope";
  NavMeshAgent& climber = agent(from.position);
  climber.setDestination(to.position);
  NavMeshAgent& walker = agent({-30, 0, -30});
  walker.setDestination({-30, 0, 30});
  bool raisedSeen = false;
  for (int i = 0; i < 60 * 12; ++i) {
    if (i == 60) {  // ground raised by 0.3 m ahead of the walker
      // The slab is 1 m thick with its centre at -0.2, so its top lies at 0.3. It covers z from 5
      // to 15, which the walker has not reached yet.
      GameObject& raised = make("Raised");
      raised.transform().setPosition({-30, -0.2f, 10});
      raised.addComponent<NavMeshSurface>().size = {10, 1, 10};
    }
    frames(1);
    for (NavMeshAgent* a : {&climber, &walker}) {
      const Vec3 p = a->transform().position();
      EXPECT_NEAR(p.y, meshHeight(p), 0.01f) << "frame " << i;
    }
    const Vec3 w = walker.transform().position();
    // Only the middle of the raised part is judged; near its rim the mesh may still be stepping
    // from one height to the other.
    if (i > 60 && std::abs(w.z - 10) < 3) {
      // Guards against a walker that never gets there, in which case the height check would pass
      // without having run.
      raisedSeen = true;
      EXPECT_GT(w.y, 0.1f) << "on the raised ground, frame " << i;
    }
  }
  EXPECT_TRUE(raisedSeen);
  EXPECT_NEAR(distance(climber.transform().position(), to.position), 0, 0.05f);
}

TEST_F(NavTest, AgentReplansWhenAnObstacleAppearsOnItsWay) {
  NavMeshAgent& a = agent({-20, 0, -30});
  a.setDestination({20, 0, -30});
  frames(2);
  // Two corners are a straight line, so more than two later prove a detour.
  EXPECT_EQ(a.path().corners.size(), 2u);
  // The car covers x from -1 to 1 and z from -33 to -27, the rectangle tested for entry in the
  // loop.
  NavMeshObstacle& car = box("Car", {0, 1, -30}, {2, 2, 6});
  bool entered = false;
  for (int i = 0; i < 60 * 20; ++i) {
    frames(1);
    const Vec3 p = a.transform().position();
    entered |= std::abs(p.x) < 1 && std::abs(p.z + 30) < 3;
  }
  EXPECT_FALSE(entered);
  EXPECT_GT(a.path().corners.size(), 2u);
  EXPECT_NEAR(distance(a.transform().position(), {20, 0, -30}), 0, 0.02f);
  (void)car;
}

TEST_F(NavTest, AMeshChangeIsReplannedWithinTheBudgetOldestRequestFirst) {
  constexpr int kAgents = 40;
  struct Case {
    int budget;
    int perFrame;  // re-plans a frame
  };
  // 40: every agent in the frame the mesh changes; 0 is a fault and counts as 1.
  for (const Case c : {Case{6, 6}, Case{40, 40}, Case{0, 1}}) {
    SCOPED_TRACE(::testing::Message() << "budget " << c.budget);
    nav().settings.replanBudgetPerFrame = c.budget;
    std::vector<NavMeshAgent*> agents = crowd(kAgents);
    NavMeshObstacle& kiosk = box("Kiosk", {0, 1, -30}, {2, 2, 2});
    frames(30);  // up to speed
    // One plan so far, so the kiosk's appearance before the first frame did not count as a change
    // to re-plan for.
    for (NavMeshAgent* a : agents) ASSERT_EQ(a->planCount(), 1u) << "new destinations at once";

    kiosk.setEnabled(false);  // rebuilt at the next frame start
    // The frame in which an agent was re-planned, 0 while it waits. With 6 a frame, agents 0 to 5
    // get 1, agents 6 to 11 get 2, and so on.
    std::vector<int> servedIn(kAgents, 0);
    // Rounded up: 40 agents at 6 a frame take 7 frames, and the last of them serves the remaining
    // 4.
    const int needed = (kAgents + c.perFrame - 1) / c.perFrame;
    for (int f = 1; f <= needed; ++f) {
      std::vector<Vec3> before;
      // Taken before the frame, to show that waiting agents move on during it.
      for (NavMeshAgent* a : agents) before.push_back(a->transform().position());
      frames(1);
      int planned = 0;
      for (int i = 0; i < kAgents; ++i) {
        NavMeshAgent& a = *agents[i];
        if (a.planCount() == 2 && servedIn[i] == 0) {
          servedIn[i] = f;
          ++planned;
        }
        EXPECT_LE(a.planCount(), 2u) << "agent " << i << " planned twice for one change";
        if (servedIn[i] == 0) {
          // A waiting agent is pending and has a path at the same time: the old one stays in use
          // until its turn comes.
          EXPECT_TRUE(a.pathPending()) << "agent " << i << " waits, frame " << f;
          EXPECT_TRUE(a.hasPath());
          EXPECT_GT(distance(a.transform().position(), before[i]), 0.01f)
              << "agent " << i << " keeps walking its old corners";
        } else {
          EXPECT_FALSE(a.pathPending());
        }
      }
      // The budget must be used up as well as kept to; a frame that planned fewer than it could
      // would fail here too.
      EXPECT_EQ(planned, std::min(c.perFrame, kAgents - (f - 1) * c.perFrame)) << "frame " << f;
    }
    // Served in the order they asked: the order they step in, when all asked in one frame.
    for (int i = 0; i < kAgents; ++i) EXPECT_EQ(servedIn[i], i / c.perFrame + 1) << "agent " << i;
    frames(3);
    for (NavMeshAgent* a : agents) EXPECT_EQ(a->planCount(), 2u) << "nothing more to plan";

    // Agents left over would join the next row's queue. Removing the kiosk changes the mesh again,
    // and the extra frame takes that change in before new agents are made.
    for (NavMeshAgent* a : agents) rt->destroy(a->gameObject());
    rt->destroy(kiosk.gameObject());
    frames(1);
  }
  // The bad value is in force for a whole row of at least 40 frames, yet it is reported once.
  EXPECT_EQ(logs.count("NavMesh: replanBudgetPerFrame 0 must be at least 1; 1 is used"), 1);
}

TEST_F(NavTest, AMeshThatChangesEveryFrameStarvesNoAgent) {
  constexpr int kAgents = 30, kBudget = 4;
  // With 30 agents and 4 plans a frame, the queue comes round in 8 frames.
  constexpr int kTurn = (kAgents + kBudget - 1) / kBudget;  // frames for the queue to go round
  nav().settings.replanBudgetPerFrame = kBudget;
  std::vector<NavMeshAgent*> agents = crowd(kAgents);
  NavMeshObstacle& kiosk = box("Kiosk", {0, 1, -30}, {2, 2, 2});
  frames(2);
  std::vector<int> lastPlan(kAgents, 0), longestGap(kAgents, 0);
  // Starts at 1 because the first paths have been planned by now; only later plans are counted as
  // turns.
  std::vector<uint64_t> count(kAgents, 1);
  for (int f = 1; f <= 4 * kTurn; ++f) {
    // Makes all paths out of date again while most agents still wait. If a new change moved them
    // back in the queue, the last ones would never be served.
    kiosk.setEnabled(!kiosk.enabled());
    frames(1);
    int planned = 0;
    for (int i = 0; i < kAgents; ++i) {
      if (agents[i]->planCount() == count[i]) continue;
      planned += static_cast<int>(agents[i]->planCount() - count[i]);
      count[i] = agents[i]->planCount();
      longestGap[i] = std::max(longestGap[i], f - lastPlan[i]);
      lastPlan[i] = f;
    }
    EXPECT_LE(planned, kBudget) << "frame " << f;
  }
  for (int i = 0; i < kAgents; ++i) {
    // Over 32 frames there is room for 128 plans, about four for each agent. A count of 4 includes
    // the first path, so three re-plans are the least accepted.
    EXPECT_GE(count[i], 4u) << "agent " << i;
    // One frame more than a full turn is allowed between two plans of an agent.
    EXPECT_LE(longestGap[i], kTurn + 1) << "agent " << i;
    // Covers the time after the last plan, which the gap above does not see: an agent served early
    // and then forgotten would show here.
    EXPECT_LE(4 * kTurn - lastPlan[i], kTurn) << "agent " << i;
  }
}

TEST_F(NavTest, AWaitingAgentThatGoesAwayOrIsGivenANewGoalTakesNoReplanTurn) {
  nav().settings.replanBudgetPerFrame = 1;
  std::vector<NavMeshAgent*> a = crowd(4);
  NavMeshObstacle& kiosk = box("Kiosk", {0, 1, -30}, {2, 2, 2});
  frames(2);
  kiosk.setEnabled(false);
  frames(1);
  // The single re-plan goes to agent 0, the oldest request, so agents 1 to 3 are left waiting.
  ASSERT_EQ(a[0]->planCount(), 2u);
  ASSERT_TRUE(a[1]->pathPending() && a[2]->pathPending() && a[3]->pathPending());
  // A destroyed agent has to leave the queue; its entry must neither use up the turn nor be
  // followed to an object that is gone.
  rt->destroy(a[1]->gameObject());
  a[2]->setDestination({40, 0, 5});  // now a new path, planned within the budget for those
  frames(1);
  EXPECT_EQ(a[2]->planCount(), 2u);
  EXPECT_EQ(a[3]->planCount(), 2u) << "the frame's one re-plan was not spent on agents 1 or 2";
  EXPECT_FALSE(a[3]->pathPending());
}

TEST_F(NavTest, NewDestinationsArePlannedWithinTheBudgetOldestRequestFirst) {
  constexpr int kAgents = 40;
  struct Case {
    int budget;
    int perFrame;  // new paths a frame
  };
  // 0 is a fault and counts as 1.
  for (const Case c : {Case{16, 16}, Case{40, 40}, Case{0, 1}}) {
    SCOPED_TRACE(::testing::Message() << "budget " << c.budget);
    nav().settings.pathBudgetPerFrame = c.budget;
    std::vector<NavMeshAgent*> agents = crowd(kAgents);  // all asking in one frame
    std::vector<Vec3> start;
    for (NavMeshAgent* a : agents) start.push_back(a->transform().position());
    std::vector<int> servedIn(kAgents, 0);
    // At 16 a frame the 40 agents need 3 frames: 16, 16 and 8.
    const int needed = (kAgents + c.perFrame - 1) / c.perFrame;
    for (int f = 1; f <= needed; ++f) {
      // The last agent in the queue is given its goal again while it waits: it keeps its place.
      if (f == 2) agents.back()->setDestination({40, 0, 39});
      frames(1);
      int planned = 0;
      for (int i = 0; i < kAgents; ++i) {
        if (agents[i]->planCount() == 1 && servedIn[i] == 0) {
          servedIn[i] = f;
          ++planned;
        }
        if (servedIn[i] == 0) {
          EXPECT_TRUE(agents[i]->pathPending()) << "agent " << i << ", frame " << f;
          const Vec3 moved = agents[i]->transform().position() - start[i];
          // Height is left out, since being placed on the mesh may shift an agent up or down while
          // it waits.
          EXPECT_LT(std::hypot(moved.x, moved.z), 1e-4f) << "it stands until its turn";
        }
      }
      EXPECT_EQ(planned, std::min(c.perFrame, kAgents - (f - 1) * c.perFrame)) << "frame " << f;
    }
    for (int i = 0; i < kAgents; ++i) EXPECT_EQ(servedIn[i], i / c.perFrame + 1) << "agent " << i;
    // When the budget covers all agents there is no second frame, so the last agent was never
    // given the other goal.
    if (needed > 1) {
      // Its first goal was at z = 38. Ending at 39 shows that the plan takes the destination valid
      // when the turn comes, not the one valid when it queued.
      const Vec3 end = agents.back()->path().corners.back();
      EXPECT_NEAR(distance(end, {40, 0, 39}), 0, 0.05f) << "planned for the goal given last";
    }
    frames(3);
    for (NavMeshAgent* a : agents) {
      EXPECT_EQ(a->planCount(), 1u) << "nothing more to plan";
      EXPECT_TRUE(a->hasPath());
      rt->destroy(a->gameObject());
    }
    frames(1);
  }
  EXPECT_EQ(logs.count("NavMesh: pathBudgetPerFrame 0 must be at least 1; 1 is used"), 1);
}

TEST_F(NavTest, ADestinationGivenAgainIsPlannedAgainOnlyWhenItMovedOrThePathNoLongerHolds) {
  const Vec3 goal{20, 0, -30};
  // Safely inside the tolerance, so rounding cannot push the offset over it.
  const float near = NavMeshAgent::kSameDestination * 0.8f;
  // Far from the way to the goal, so switching it touches no part of the path. The row about a
  // mesh change expects a new plan all the same.
  NavMeshObstacle& kiosk = box("Kiosk", {30, 1, 30}, {2, 2, 2});
  // A yard walled in on four sides: a path into it is partial.
  const Vec3 yard{35, 0, 35};
  box("WallN", yard + Vec3{0, 2, 6}, {14, 4, 2});
  box("WallS", yard + Vec3{0, 2, -6}, {14, 4, 2});
  box("WallE", yard + Vec3{6, 2, 0}, {2, 4, 14});
  box("WallW", yard + Vec3{-6, 2, 0}, {2, 4, 14});
  struct Case {
    const char* what;
    Vec3 first;                                 // the destination planned first
    std::function<void(NavMeshAgent&)> regive;  // what happens next, frame by frame
    uint64_t plans;                             // plans it makes
  };
  const Case cases[] = {
      {"the same point", goal, [&](NavMeshAgent& a) { a.setDestination(goal); }, 0},
      {"within the tolerance", goal,
       [&](NavMeshAgent& a) {
         a.setDestination(goal + Vec3{near, 0, 0});
       },
       0},
      {"every frame for a second", goal,
       [&](NavMeshAgent& a) {
         // Code that repeats its goal in each frame is the case the tolerance exists for: without
         // it this would make up to 60 plans.
         for (int i = 0; i < 60; ++i) {
           a.setDestination(goal);
           frames(1);
         }
       },
       0},
      {"moved", goal,
       [&](NavMeshAgent& a) {
         a.setDestination(goal + Vec3{0, 0, 1});
       },
       1},
      // Each step is within the tolerance of the last, the third not of the planned goal.
      {"creeping", goal,
       [&](NavMeshAgent& a) {
         for (int i = 1; i <= 3; ++i) {
           // The offsets are 0.48, 0.96 and 1.44 times the tolerance. Comparison is with the goal
           // last planned for, not the one last given; otherwise small steps could lead away
           // without end.
           a.setDestination(goal + Vec3{near * 0.6f * static_cast<float>(i), 0, 0});
           frames(1);
         }
       },
       1},
      {"moved by other code", goal,
       [&](NavMeshAgent& a) {
         // The old path no longer starts where the agent stands, so the same goal needs a new
         // plan.
         a.transform().setPosition({-20, 0, -40});
         frames(1);
         a.setDestination(goal);
       },
       1},
      {"another area mask", goal,
       [&](NavMeshAgent& a) {
         a.areaMask = 1 << kWalkableArea;
         a.setDestination(goal);
       },
       1},
      {"a mesh change", goal,
       [&](NavMeshAgent& a) {
         // Toggled rather than set, so it is a real change whatever state the kiosk is in.
         kiosk.setEnabled(!kiosk.enabled());
         a.setDestination(goal);
       },
       1},
      {"a partial path", yard, [&](NavMeshAgent& a) { a.setDestination(yard); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NavMeshAgent& a = agent({-20, 0, -30});
    a.setDestination(c.first);
    frames(10);
    ASSERT_EQ(a.planCount(), 1u);
    const Vec3 before = a.transform().position();
    c.regive(a);
    // One frame would do for the planning; the second shows that nothing more is planned after it.
    frames(2);
    // The 1 is the first path, the rest is what the row's action caused.
    EXPECT_EQ(a.planCount(), 1 + c.plans);
    EXPECT_FALSE(a.pathPending());
    EXPECT_TRUE(a.hasPath());
    EXPECT_GT(distance(a.transform().position(), before), 0.05f) << "still on its way";
    rt->destroy(a.gameObject());
  }
}

TEST_F(NavTest, AKeptPathStillLeadsToTheDestination) {
  NavMeshAgent& a = agent({-20, 0, -30});
  const Vec3 goal{20, 0, -30};
  a.setDestination(goal);
  frames(1);
  const Vec3 near = goal + Vec3{0, 0, NavMeshAgent::kSameDestination * 0.5f};
  a.setDestination(near);
  EXPECT_FALSE(a.pathPending()) << "kept: nothing to plan";
  EXPECT_EQ(a.destination(), near) << "the destination is the one asked";
  frames(60 * 15);
  EXPECT_EQ(a.planCount(), 1u);
  // The path still ends at the first goal, so the agent may rest off the new one by no more than
  // the tolerance.
  EXPECT_LE(distance(a.transform().position(), near), NavMeshAgent::kSameDestination);
  EXPECT_NEAR(a.remainingDistance(), 0, 0.01f);
}

// A search that opens thousands of polygons (a field of pillars on small tiles, cut by a wall
// whose only gap is at the far end, the goal just behind the wall) still finds the whole way
// round: the first, quick search runs out of nodes and the full one takes over.
TEST_F(NavTest, ALongSearchThroughThousandsOfPolygonsStillEndsAtTheGoal) {
  // The building would stand in the middle of the field and its wall.
  building->setEnabled(false);
  nav().settings.tileSize = 16;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j) {
      // The grid runs from -47.5 to 48.2 in steps of 3.3 m.
      const Vec3 at{-47.5f + 3.3f * static_cast<float>(i), 1,
                    -47.5f + 3.3f * static_cast<float>(j)};
      // Leaves out the one row at z = -1.3, which would crowd the wall.
      if (std::abs(at.z) > 1.5f) box("Pillar", at, {0.8f, 2, 0.8f});
    }
  // The wall runs from x = -50 to 42, so the gap is the last 8 m in the east while start and goal
  // lie at the western end.
  box("Wall", {-4, 2, 0}, {92, 4, 1});
  // An explicit build, so that the tile size and all the pillars are in the mesh before its
  // polygons are counted.
  ASSERT_TRUE(nav().build());
  ASSERT_GT(nav().polygonCount(), 2500) << "the field must outgrow a quick search";
  NavMeshPath path;
  const Vec3 from{-46, 0, -3}, goal{-46, 0, 3};
  ASSERT_TRUE(nav().calculatePath(from, goal, path));
  EXPECT_EQ(path.status, PathStatus::Complete);
  EXPECT_NEAR(distance(path.corners.back(), goal), 0, 0.01f);
  // To the wall's end at x = 42 and back is already 2 x 88 = 176 m, before the bends round the
  // pillars.
  EXPECT_GT(path.length(), 180) << "round the far end of the wall";
}

// Plans to one goal after another: the goal is looked up on the mesh again once the mesh has
// changed under it or the goal moved, however many plans went to it before.
TEST_F(NavTest, PlansToTheSameGoalFollowTheMeshUnderIt) {
  const Vec3 from{-30, 0, -30}, goal{30, 0, 30};
  NavMeshPath path;
  // Repeats the goal from different starts, so that anything remembered about it is in place
  // before the mesh changes.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(nav().calculatePath(from + Vec3{0, 0, 5.0f * static_cast<float>(i)}, goal, path));
    EXPECT_EQ(path.status, PathStatus::Complete);
  }
  NavMeshObstacle& kiosk = box("Kiosk", goal + Vec3{0, 1, 0}, {6, 2, 6});
  ASSERT_TRUE(nav().calculatePath(from, goal, path));
  // The goal is moved to the nearest mesh about 3.5 m away. The middle of the big building, 10.5 m
  // from its nearest edge, gives no path instead.
  EXPECT_EQ(path.status, PathStatus::Complete) << "ends on the mesh beside the kiosk";
  EXPECT_GT(distance(path.corners.back(), goal), 2.5f) << "not on the goal under the kiosk";
  // Another goal in between, so the last check also covers coming back to one used earlier.
  ASSERT_TRUE(nav().calculatePath(from, goal + Vec3{10, 0, 0}, path));
  EXPECT_NEAR(distance(path.corners.back(), goal + Vec3{10, 0, 0}), 0, 0.01f);
  kiosk.setEnabled(false);
  ASSERT_TRUE(nav().calculatePath(from, goal, path));
  EXPECT_NEAR(distance(path.corners.back(), goal), 0, 0.01f);
}

TEST_F(NavTest, MeshIsTheSameWhateverTheNumberOfBuildThreads) {
  box("Kiosk", {-30, 1, 25}, {3, 2, 5});
  // Gathers the polygon count and the corners in one value, which lets two meshes be compared
  // exactly, without tolerance.
  const auto snapshot = [&] {
    nlohmann::json out;
    out["polygons"] = nav().polygonCount();
    NavMeshPath path;
    nav().calculatePath({-40, 0, -40}, {40, 0, 40}, path);
    for (const Vec3& c : path.corners) out["corners"].push_back({c.x, c.y, c.z});
    return out;
  };
  nav().settings.buildThreads = 1;
  ASSERT_TRUE(nav().build());
  const nlohmann::json one = snapshot();
  nav().settings.buildThreads = 6;
  ASSERT_TRUE(nav().build());
  EXPECT_EQ(snapshot(), one);
  // A straight path would have the same two corners on almost any mesh; one with a bend depends on
  // the polygons between its ends.
  EXPECT_GT(one["corners"].size(), 2u);
}

TEST_F(NavTest, AreasMaskQueriesAndBadAreasAreReportedOnce) {
  GameObject& road = make("Road");
  // Set apart from the main ground, which ends at z = 50, so the sample can only find this
  // surface.
  road.transform().setPosition({0, -0.5f, 80});
  road.addComponent<NavMeshSurface>().size = {20, 1, 20};
  road.getComponent<NavMeshSurface>()->area = 3;
  NavMeshHit hit;
  ASSERT_TRUE(nav().samplePosition({0, 0, 80}, hit, 1));
  EXPECT_EQ(hit.area, 3);
  // A mask has one bit for each area: 1 << 3 lets area 3 in, while the walkable bit alone shuts it
  // out.
  EXPECT_FALSE(nav().samplePosition({0, 0, 80}, hit, 1, 1 << kWalkableArea));
  EXPECT_TRUE(nav().samplePosition({0, 0, 80}, hit, 1, 1 << 3));

  GameObject& bad = make("Bad");
  bad.addComponent<NavMeshSurface>().area = 40;
  nav().build();
  // The second build meets the same bad surface and must stay silent about it.
  nav().build();
  EXPECT_EQ(logs.count("Bad: NavMeshSurface area 40 is outside 0..15; the surface is skipped"), 1);
  EXPECT_TRUE(nav().samplePosition({0, 0, 80}, hit, 1)) << "the other surfaces still count";
}

TEST_F(NavTest, SceneLoadsBuildAndUnloadsEmptyTheMesh) {
  rt->registerScene("Town", [](Scene& s) {
    GameObject& g = s.createObject("Ground");
    g.addComponent<NavMeshSurface>().size = {40, 0, 40};
  });
  rt->registerScene("Empty", [](Scene&) {});
  rt->loadScene("Town");
  NavMeshHit hit;
  EXPECT_TRUE(nav().samplePosition({0, 0, 15}, hit, 0.5f));
  // Z = -25 lies outside the new ground, which ends at 20, but inside the old one, which reached
  // 50.
  EXPECT_FALSE(nav().samplePosition({0, 0, -25}, hit, 0.5f)) << "the old scene's ground went";
  rt->loadScene("Empty");
  EXPECT_FALSE(nav().samplePosition({0, 0, 15}, hit, 0.5f));
  EXPECT_TRUE(nav().empty());
  NavMeshPath path;
  // On an empty mesh a query fails like one whose ends are off the mesh.
  EXPECT_FALSE(nav().calculatePath({0, 0, 0}, {1, 0, 0}, path));

  // Ground wholly under a tent: no polygon until the tent is switched off.
  rt->registerScene("Tent", [](Scene& s) {
    // The tent is 2 m wider than the ground, so it covers the ground up to its edges and beyond.
    s.createObject("Ground").addComponent<NavMeshSurface>().size = {10, 0, 10};
    s.createObject("Tent").addComponent<NavMeshObstacle>().size = {12, 3, 12};
  });
  rt->loadScene("Tent");
  // A build that yields no polygon reports false.
  EXPECT_FALSE(nav().build());
  EXPECT_FALSE(nav().samplePosition({0, 0, 0}, hit, 1));
  rt->find("Tent")->getComponent<NavMeshObstacle>()->setEnabled(false);
  // No build is asked for: switching the tent off has to bring a mesh about even though there was
  // none to update.
  EXPECT_TRUE(nav().samplePosition({0, 0, 0}, hit, 1));
  EXPECT_FALSE(nav().empty());
}

TEST_F(NavTest, OutlineRunsRoundTheGroundAndTheBuildingAndNowhereElse) {
  std::vector<Vec3> edges;
  nav().outline(edges);
  ASSERT_FALSE(edges.empty());
  // The points come in pairs, two for each segment, and not as a closed chain.
  ASSERT_EQ(edges.size() % 2, 0u);
  // Every segment hugs the ground's edge (|x| or |z| near 50) or the building's, widened by
  // the agent radius (near 10); none crosses the open ground between them, and tile borders
  // inside the mesh are not outline. Both loops are closed: their lengths are the perimeters.
  float outer = 0, inner = 0;
  for (size_t i = 0; i < edges.size(); i += 2) {
    const Vec3 a = edges[i], b = edges[i + 1];
    const Vec3 mid = (a + b) * 0.5f;
    // The larger of |x| and |z| is the same all along a square round the centre, so one number
    // tells which loop a segment belongs to.
    const float ring = std::max(std::abs(mid.x), std::abs(mid.z));
    const float length = glm::length(b - a);
    if (ring > 45)
      outer += length;
    else if (ring > 9 && ring < 12.5f)
      inner += length;
    else
      ADD_FAILURE() << "segment in the open at (" << mid.x << ", " << mid.z << ")";
  }
  EXPECT_NEAR(outer, 400, 12);
  // The building's loop is a square of 21 m: 20 m of wall and the agent radius on both sides.
  EXPECT_NEAR(inner, 4 * 21, 12);

  // No mesh, no outline.
  rt->destroy(*scene().find("Ground"));
  std::vector<Vec3> none;
  // Asked for right after the ground is destroyed, with no frame or build in between.
  nav().outline(none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace citywide::testing
