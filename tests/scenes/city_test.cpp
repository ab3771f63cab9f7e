/*
 * Checks the generated city twice over: as a plan, which is plain data and needs no scene, and as
 * the objects built from it. Small helpers answer questions about a plan, such as whether a point
 * lies in a block or on a road, and the tests hold lanes, pads and spawn points against them. The
 * scene tests call planCity and buildCity with the same settings and seed, so the plan is the
 * reference for what stands in the scene; changing the seed in one call alone breaks them. The
 * last test writes faulty settings to a file and compares the loader's error text.
 */
#include "scenes/city.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "scenes/assets.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using scenes::CityConfig;
using scenes::CityPlan;

// Fields not set here keep their defaults, lanePointSpacing and the props among them. Some
// configuration cases further down repeat 300, 80 and 4 as text and count on the same nine blocks,
// so a change here does not reach them.
CityConfig smallCity() {
  CityConfig c;
  c.citySize = 300;  // four streets each way, nine blocks
  c.blockSize = 80;
  c.avenueEvery = 4;
  c.plazaCount = 2;
  c.policeSpawnPoints = 6;
  c.playerVehicleSpawnPoints = 3;
  c.jetPackSpawnPoints = 2;
  c.heliSpawnPoints = 2;
  return c;
}

// Positions and heights are compared exactly, with no tolerance, because one seed must give the
// same numbers every time. Streets and block bounds are not compared.
bool sameCity(const CityPlan& a, const CityPlan& b) {
  auto slots = [](const std::vector<scenes::SpawnSlot>& x,
                  const std::vector<scenes::SpawnSlot>& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (x[i].position != y[i].position || x[i].yaw != y[i].yaw) return false;
    return true;
  };
  if (a.blocks.size() != b.blocks.size() || a.lanes.size() != b.lanes.size()) return false;
  for (size_t i = 0; i < a.blocks.size(); ++i)
    if (a.blocks[i].plaza != b.blocks[i].plaza || a.blocks[i].height != b.blocks[i].height)
      return false;
  for (size_t i = 0; i < a.lanes.size(); ++i) {
    if (a.lanes[i].next != b.lanes[i].next || a.lanes[i].points.size() != b.lanes[i].points.size())
      return false;
    for (size_t k = 0; k < a.lanes[i].points.size(); ++k)
      if (a.lanes[i].points[k].position != b.lanes[i].points[k].position) return false;
  }
  return a.playerSpawn == b.playerSpawn && slots(a.police, b.police) &&
         slots(a.playerVehicle, b.playerVehicle) && slots(a.jetPack, b.jetPack) &&
         slots(a.heli, b.heli);
}

// Blocks are flat boxes whose y holds the world's z. The comparisons are strict, so a point on the
// edge counts as outside; a margin above zero widens the block on all sides.
bool insideBlock(const CityPlan& plan, const Vec3& p, float margin = 0) {
  for (const auto& b : plan.blocks)
    if (p.x > b.min.x - margin && p.x < b.max.x + margin && p.z > b.min.y - margin &&
        p.z < b.max.y + margin)
      return true;
  return false;
}

// A street along x lies at a fixed z and the others at a fixed x, so one coordinate decides.
// Streets count as endless here and the road's edges belong to it: at 50 with a 10 m road, 45 to
// 55 is carriageway.
bool onCarriageway(const CityPlan& plan, const Vec3& p) {
  for (const auto& s : plan.streets)
    if (std::abs((s.alongX ? p.z : p.x) - s.at) <= s.roadWidth / 2) return true;
  return false;
}

// The plaza `p` stands on at least `margin` in from its edges, or -1.
int plazaUnder(const CityPlan& plan, const Vec3& p, float margin) {
  for (int i = 0; i < static_cast<int>(plan.blocks.size()); ++i) {
    const auto& b = plan.blocks[i];
    // A block exactly twice the margin wide leaves just its middle, which rounding can miss, so
    // the callers pass a margin 1 mm smaller.
    if (b.plaza && p.x >= b.min.x + margin && p.x <= b.max.x - margin && p.z >= b.min.y + margin &&
        p.z <= b.max.y - margin)
      return i;
  }
  return -1;
}

// How many walking lanes a walker starting on `from` can reach by following next (or, with
// `backwards`, can reach `from`); 0 when a next lane is not a walking lane.
size_t walkingLanesReached(const CityPlan& plan, int from, bool backwards) {
  // The list is indexed by lane id, so ids must equal positions in plan.lanes. Backwards, a link
  // from 3 to 5 is stored as 5 to 3, and the same walk then finds the lanes that lead to the
  // start.
  std::vector<std::vector<int>> edges(plan.lanes.size());
  for (const auto& lane : plan.lanes)
    for (int n : lane.next) backwards ? edges[n].push_back(lane.id) : edges[lane.id].push_back(n);
  std::vector<bool> seen(plan.lanes.size());
  std::vector<int> todo{from};
  // A lane is marked when it is queued, not when it is taken out, so it enters the list once and
  // the count holds distinct lanes even where rings and crossings form loops.
  seen[from] = true;
  size_t count = 0;
  while (!todo.empty()) {
    const int at = todo.back();
    todo.pop_back();
    if (!plan.lanes[at].isSidewalk) return 0;
    ++count;
    for (int n : edges[at])
      if (!seen[n]) seen[n] = true, todo.push_back(n);
  }
  return count;
}

TEST(CityPlan, SameSeedGivesTheSameCityAndAnotherSeedAnother) {
  const CityConfig c;
  const CityPlan a = scenes::planCity(c, 1), b = scenes::planCity(c, 1), d = scenes::planCity(c, 2);
  EXPECT_TRUE(sameCity(a, b));
  EXPECT_FALSE(sameCity(a, d));
  // About 1 km across, with the player's plaza in the middle on the origin.
  EXPECT_GT(a.max.x - a.min.x, 950);
  EXPECT_LE(a.max.x - a.min.x, c.citySize);
  // The sum of both ends is twice the centre's offset from the origin. With 64 m blocks the limit
  // is 104, so the centre may lie just under 52 m away.
  EXPECT_LT(std::abs(a.min.x + a.max.x), c.blockSize + 40);
  EXPECT_EQ(a.playerSpawn, Vec3(0, 0, 0));
  ASSERT_GE(a.playerPlaza, 0);
  EXPECT_TRUE(a.blocks[a.playerPlaza].plaza);
  EXPECT_EQ(std::count_if(a.blocks.begin(), a.blocks.end(), [](auto& b) { return b.plaza; }),
            c.plazaCount);
  for (const auto& b : a.blocks) {
    if (b.plaza) continue;
    EXPECT_GE(b.height, c.buildingMinHeight);
    EXPECT_LE(b.height, c.buildingMaxHeight);
  }
  // Avenues have two lanes each way, streets one.
  bool sawAvenue = false, sawStreet = false;
  for (const auto& s : a.streets) {
    (s.avenue ? sawAvenue : sawStreet) = true;
    EXPECT_EQ(s.lanesEachWay, s.avenue ? 2 : 1);
  }
  EXPECT_TRUE(sawAvenue && sawStreet);
}

TEST(CityPlan, EveryLaneLeadsOnIntoAnotherAtItsEnd) {
  for (const CityConfig& c : {CityConfig{}, smallCity()}) {
    SCOPED_TRACE(c.citySize);
    const CityPlan plan = scenes::planCity(c, 1);
    int roads = 0, junctions = 0, walks = 0, crossings = 0;
    float widestCorridor = 0;
    for (const auto& s : plan.streets) widestCorridor = std::max(widestCorridor, s.corridorWidth);
    for (const auto& lane : plan.lanes) {
      ASSERT_GE(lane.points.size(), 2u) << lane.id;
      ASSERT_FALSE(lane.next.empty()) << "lane " << lane.id << " is a dead end";
      for (int n : lane.next) {
        // An id outside the plan makes at() throw, where plain indexing would read past the end.
        const auto& next = plan.lanes.at(n);
        // Cars never turn onto a sidewalk or crossing; walkers never step onto a road lane.
        ASSERT_EQ(next.isSidewalk, lane.isSidewalk) << lane.id << " -> " << n;
        // Walking lanes are exempt from the alternation, as one side of a block's ring leads on
        // into the next side.
        if (!lane.isSidewalk) {
          EXPECT_NE(next.isJunction, lane.isJunction) << "road and junction lanes alternate";
        }
        EXPECT_LT(glm::distance(lane.points.back().position, next.points.front().position), 1e-4f)
            << lane.id << " -> " << n;
      }
      for (size_t k = 1; k < lane.points.size(); ++k)
        EXPECT_LE(glm::distance(lane.points[k - 1].position, lane.points[k].position),
                  c.lanePointSpacing + 1e-3f);
      bool crossesRoad = false;
      for (const auto& p : lane.points) {
        EXPECT_EQ(p.reservationId, 0);
        crossesRoad |= onCarriageway(plan, p.position);
        EXPECT_FALSE(insideBlock(plan, p.position)) << lane.id;
      }
      if (!lane.isSidewalk) {
        EXPECT_TRUE(std::all_of(lane.points.begin(), lane.points.end(), [&](auto& p) {
          return onCarriageway(plan, p.position);
        })) << lane.id;
      } else if (lane.isJunction) {
        // A crossing: from a sidewalk over one street to the facing sidewalk.
        EXPECT_TRUE(crossesRoad) << lane.id;
        EXPECT_FALSE(onCarriageway(plan, lane.points.front().position)) << lane.id;
        EXPECT_FALSE(onCarriageway(plan, lane.points.back().position)) << lane.id;
        // A crossing starts and ends on the sidewalks of one corridor, so it must be shorter than
        // the widest corridor; a longer one would span more than a street.
        EXPECT_LT(lane.length(), widestCorridor) << lane.id;
      } else {
        EXPECT_FALSE(crossesRoad) << lane.id;
      }
      lane.isSidewalk   ? (lane.isJunction ? ++crossings : ++walks)
      : lane.isJunction ? ++junctions
                        : ++roads;
    }
    EXPECT_GT(roads, 0);
    EXPECT_GT(junctions, roads);  // straight, left and right at most crossroads
    const int blocks = static_cast<int>(plan.blocks.size());
    // The grid is square. Rounding guards against a root such as 2.9999, and the next line fails
    // if the block count is no square.
    const int side = static_cast<int>(std::lround(std::sqrt(blocks)));
    ASSERT_EQ(side * side, blocks);
    // For the small city's nine blocks the side is 3. That gives 9 times 8, or 72 sidewalk lanes,
    // and 12 facing pairs of blocks with two crossings each in two directions, 48 in all.
    EXPECT_EQ(walks, blocks * 8);  // each block's rings, one lane a side each way
    // Each pair of facing blocks: a crossing at both ends of the street between them, each way.
    EXPECT_EQ(crossings, 2 * side * (side - 1) * 2 * 2);
  }
}

TEST(CityPlan, WalkersReachEverySidewalkFromEveryOther) {
  for (const CityConfig& c : {CityConfig{}, smallCity()}) {
    SCOPED_TRACE(c.citySize);
    const CityPlan plan = scenes::planCity(c, 1);
    const auto first =
        std::find_if(plan.lanes.begin(), plan.lanes.end(), [](auto& l) { return l.isSidewalk; });
    ASSERT_NE(first, plan.lanes.end());
    const size_t walking =
        std::count_if(first, plan.lanes.end(), [](auto& l) { return l.isSidewalk; });
    // Reaching every walking lane from one, and that one from every other, is strong
    // connection.
    EXPECT_EQ(walkingLanesReached(plan, first->id, false), walking);
    // One-way links could let walkers out of a ring and never back; the backwards walk catches
    // that, where the forward one would still count all lanes.
    EXPECT_EQ(walkingLanesReached(plan, first->id, true), walking);
  }
}

TEST(CityPlan, HelicopterPointsStandApartOnThePlazasClearOfThePlayer) {
  CityConfig full;  // every pad taken
  // The plan reports how many pads the plazas hold whatever number is asked for, so a first plan
  // supplies the count for a city filled to the last pad.
  full.heliSpawnPoints = static_cast<int>(scenes::planCity(full, 1).heliPads);
  CityConfig tight = smallCity();  // the centre of a small block: one pad a plaza
  tight.blockSize = 2 * scenes::kHeliPadMargin;
  tight.citySize = 120;
  // Two plazas of one pad each, less the player's, give one free pad. That is fewer than the two
  // points smallCity asks for, so none are requested.
  tight.heliSpawnPoints = 0;
  for (const CityConfig& c : {CityConfig{}, smallCity(), full}) {
    SCOPED_TRACE(c.heliSpawnPoints);
    const CityPlan plan = scenes::planCity(c, 7);
    ASSERT_EQ(static_cast<int>(plan.heli.size()), c.heliSpawnPoints);
    // A set counts a plaza once however many points it holds: 35 points on four plazas make 4.
    std::set<int> plazas;
    for (size_t i = 0; i < plan.heli.size(); ++i) {
      const Vec3 at = plan.heli[i].position;
      const int plaza = plazaUnder(plan, at, scenes::kHeliPadMargin - 1e-3f);
      EXPECT_GE(plaza, 0) << i;
      plazas.insert(plaza);
      EXPECT_GE(glm::distance(at, plan.playerSpawn), scenes::kHeliPadClearance) << i;
      for (size_t k = 0; k < i; ++k)
        EXPECT_GE(glm::distance(at, plan.heli[k].position), scenes::kHeliPadSpacing - 1e-3f);
    }
    // Spread: as many plazas hold a point as there are points, up to all of them.
    EXPECT_EQ(static_cast<int>(plazas.size()), std::min(c.heliSpawnPoints, c.plazaCount));
  }
  // 64 m plazas hold 3 × 3 pads; the middle one of the player's plaza is where the player
  // starts. A plaza no wider than its margins holds one pad, in its middle.
  EXPECT_EQ(full.heliSpawnPoints, 4 * 9 - 1);
  const CityPlan small = scenes::planCity(tight, 1);
  // One of the two plazas is the player's and its only pad is where he starts, which leaves one.
  EXPECT_EQ(small.heliPads, static_cast<size_t>(tight.plazaCount - 1));
}

TEST(RoadNetwork, NearestPointAndNextLanes) {
  platform::RoadNetwork net;
  auto lane = [&](std::vector<Vec3> pts, bool sidewalk, std::vector<int> next) {
    platform::Lane l;
    // The id is the lane's place in the list, so the next ids below refer to the order of these
    // calls; lane 0 names lane 1 before it exists.
    l.id = static_cast<int>(net.lanes.size());
    for (const auto& p : pts) l.points.push_back({p, 0});
    l.isSidewalk = sidewalk;
    l.next = std::move(next);
    net.lanes.push_back(std::move(l));
  };
  // Lanes 0 and 1 are a road that turns a corner at (10, 0, 0); lane 2 is a sidewalk 2 m beside
  // lane 0.
  lane({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, false, {1});
  lane({{10, 0, 0}, {10, 0, 5}}, false, {});
  lane({{5, 0, 2}, {100, 0, 2}}, true, {});
  for (bool indexed : {false, true}) {
    // The first pass searches without an index, the second with it, and both must give the same
    // answers. The index is built once the lanes are complete.
    if (indexed) net.indexPoints();
    SCOPED_TRACE(indexed ? "indexed" : "scanned");
    // The sidewalk's point is 0.5 m away and the road's 1.5 m, so the sidewalk wins until the kind
    // is limited to roads.
    auto r = net.nearestPoint({5, 0, 1.5f}, 3);
    EXPECT_EQ(r.lane, 2);
    EXPECT_FLOAT_EQ(r.distance, 0.5f);
    r = net.nearestPoint({5, 0, 1.5f}, 3, platform::LaneKind::Road);
    EXPECT_EQ(r.lane, 0);
    EXPECT_EQ(r.point, 1);
    // Lane 0's end and lane 1's start share a place: the lower lane wins.
    r = net.nearestPoint({10, 0, 0}, 1);
    EXPECT_EQ(r.lane, 0);
    EXPECT_EQ(r.point, 2);
    EXPECT_FALSE(net.nearestPoint({50, 0, 50}, 10).valid());
    EXPECT_FALSE(net.nearestPoint({100, 0, 2}, 1, platform::LaneKind::Road).valid());
  }
  EXPECT_EQ(net.nextLanes(0), std::vector<int>{1});
  // An id with no lane behind it gives an empty list, not a read out of range.
  EXPECT_TRUE(net.nextLanes(7).empty());
}

class CityScene : public RuntimeTest {};

TEST_F(CityScene, SpawnPointsAreTriggersOnTheirLayersOnTheStreets) {
  const CityConfig c = smallCity();
  const CityPlan plan = scenes::planCity(c, 3);
  const auto built = scenes::buildCity(scene(), c, 3);
  ASSERT_NE(built.roads, nullptr);
  EXPECT_EQ(built.roads->lanes.size(), plan.lanes.size());
  EXPECT_EQ(built.playerSpawn, plan.playerSpawn);
  EXPECT_TRUE(insideBlock(plan, built.playerSpawn));  // inside the plaza, not on a street

  // The columns are parent object, child name before its number, layer, expected count and whether
  // the points lie on streets; helicopter points stand on plazas instead.
  const std::tuple<const char*, const char*, int, int, bool> kinds[] = {
      {"PoliceSpawnPoints", "PoliceSpawnPoint", 20, c.policeSpawnPoints, true},
      {"PlayerVehicleSpawnPoints", "PlayerVehicleSpawnPoint", 21, c.playerVehicleSpawnPoints, true},
      {"JetPackSpawnPoints", "JetPackSpawnPoint", 22, c.jetPackSpawnPoints, true},
      {"HeliSpawnPoints", "HeliSpawnPoint", 23, c.heliSpawnPoints, false}};
  // Kept across all four kinds, so points of different kinds must be more than 3 m apart too.
  std::vector<Vec3> all;
  for (const auto& [parent, child, layer, count, onStreets] : kinds) {
    GameObject* p = rt->find(parent);
    ASSERT_NE(p, nullptr) << parent;
    EXPECT_EQ(static_cast<int>(p->transform().childCount()), count) << parent;
    for (int i = 0; i < count; ++i) {
      GameObject* o = rt->find(std::string(parent) + "/" + child + std::to_string(i));
      ASSERT_NE(o, nullptr) << child << i;
      EXPECT_EQ(o->layer(), layer);
      auto* sphere = o->getComponent<SphereCollider>();
      ASSERT_NE(sphere, nullptr);
      EXPECT_TRUE(sphere->isTrigger());
      const Vec3 at = o->transform().position();
      if (onStreets) {
        EXPECT_TRUE(onCarriageway(plan, at)) << child << i;
        EXPECT_FALSE(insideBlock(plan, at)) << child << i;
      } else {
        EXPECT_GE(plazaUnder(plan, at, scenes::kHeliPadMargin - 1e-3f), 0) << child << i;
      }
      for (const Vec3& other : all) EXPECT_GT(glm::distance(at, other), 3.0f);
      all.push_back(at);
    }
    // Found by a query on their layer only.
    const Vec3 first = rt->find(std::string(parent) + "/" + child + "0")->transform().position();
    // The mask holds one layer bit. Exactly one hit also shows that the query reports triggers and
    // that no second point of the kind reaches here.
    const auto hits = rt->system<PhysicsWorld>().overlapSphere(first, 0.5f, 1u << layer);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->gameObject().layer(), layer);
  }
}

TEST_F(CityScene, BuildingsStandInTheBlocksClearOfTheStreets) {
  const CityConfig c = smallCity();
  const CityPlan plan = scenes::planCity(c, 5);
  scenes::buildCity(scene(), c, 5);
  GameObject* buildings = rt->find("City/Buildings");
  ASSERT_NE(buildings, nullptr);
  // A block holds either a plaza or a building: nine less two plazas makes seven.
  EXPECT_EQ(static_cast<int>(buildings->transform().childCount()),
            static_cast<int>(plan.blocks.size()) - c.plazaCount);
  for (size_t i = 0; i < buildings->transform().childCount(); ++i) {
    GameObject& b = buildings->transform().child(i)->gameObject();
    auto* box = b.getComponent<BoxCollider>();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(b.getComponent<NavMeshObstacle>(), nullptr);
    const Bounds bounds = box->bounds();
    EXPECT_NEAR(bounds.min().y, 0, 1e-3f);
    for (const auto& s : plan.streets) {
      // Only the extent across the street matters: z for a street along x, x for the others. The
      // building must lie wholly to one side of the corridor, which takes in the sidewalks as well
      // as the carriageway.
      const float lo = (s.alongX ? bounds.min().z : bounds.min().x);
      const float hi = (s.alongX ? bounds.max().z : bounds.max().x);
      EXPECT_TRUE(hi <= s.at - s.corridorWidth / 2 + 1e-3f ||
                  lo >= s.at + s.corridorWidth / 2 - 1e-3f)
          << b.name() << " overlaps the street at " << s.at;
    }
  }
}

TEST_F(CityScene, TheNavigationMeshCrossesTheDefaultCityAroundTheBuildings) {
  const CityConfig c;
  const CityPlan plan = scenes::planCity(c, 1);
  const auto built = scenes::buildCity(scene(), c, 1);
  NavMesh& nav = rt->system<NavMesh>();
  const auto& first = plan.streets.front();  // along x, the low edge
  const Vec3 from{plan.min.x + 2, 0, first.at};
  // The far street's z is taken as the first one's negated, which relies on the streets lying
  // evenly about z = 0.
  const Vec3 to{plan.max.x - 2, 0, -first.at};  // the opposite corner
  NavMeshPath path;
  ASSERT_TRUE(nav.calculatePath(from, to, path));
  EXPECT_EQ(path.status, PathStatus::Complete);
  EXPECT_LT(distance(path.corners.back(), to), 0.5f);
  for (const Vec3& corner : path.corners) EXPECT_FALSE(insideBlock(plan, corner)) << corner.x;
  // The spawn plaza is walkable and joined to the streets; a building's inside is not.
  ASSERT_TRUE(nav.calculatePath(built.playerSpawn, from, path));
  EXPECT_EQ(path.status, PathStatus::Complete);
  for (const auto& b : plan.blocks) {
    if (b.plaza) continue;
    const Vec2 mid = (b.min + b.max) * 0.5f;
    NavMeshHit hit;
    // The 2 m search radius is small beside the block, so a hit would mean mesh inside the
    // building and not the sidewalk outside.
    EXPECT_FALSE(nav.samplePosition({mid.x, 0, mid.y}, hit, 2));
    break;
  }
}

// The largest city the configuration allows has a navigation mesh from corner to corner.
TEST_F(CityScene, TheLargestCityIsWalkableCornerToCorner) {
  CityConfig c;
  c.citySize = scenes::kMaxCitySize;
  ASSERT_FALSE(scenes::checkCityConfig(c));
  const CityPlan plan = scenes::planCity(c, 1);
  scenes::buildCity(scene(), c, 1);
  NavMesh& nav = rt->system<NavMesh>();
  const auto& first = plan.streets.front();
  NavMeshPath path;
  ASSERT_TRUE(
      nav.calculatePath({plan.min.x + 2, 0, first.at}, {plan.max.x - 2, 0, -first.at}, path));
  EXPECT_EQ(path.status, PathStatus::Complete);
}

struct BadConfig {
  const char* city;     // the "city" object's text
  const char* message;  // after "<file>:2: "
};

TEST(CityConfigFile, BadValuesNameTheFileTheKeyAndTheReason) {
  // Counts in the messages include keys left at their defaults. 330 police points and the default
  // 18 for vehicles and jet packs make 348, with helicopters apart since they use no street; 400
  // trees and 56 other props make 456.
  const BadConfig cases[] = {
      {R"({"blocksize": 80})", "city.blocksize: unknown key"},
      {R"({"blockSize": "80"})", "city.blockSize: expected a number"},
      {R"({"laneWidth": 1})", "city.laneWidth: 1 is outside 2..10"},
      {R"({"plazaCount": 2.5})", "city.plazaCount: 2.5 is not a whole number"},
      {R"({"seed": -1})", "city.seed: expected a whole number from 0 to 18446744073709551615"},
      {R"({"spawnPoints": {"tank": 1}})", "city.spawnPoints.tank: unknown key"},
      {R"({"spawnPoints": 4})", "city.spawnPoints: expected an object"},
      {R"({"citySize": 90})",
       "city.citySize: 90 m does not fit two streets and a block between them (97 m)"},
      {R"({"buildingMinHeight": 90})",
       "city.buildingMinHeight: 90 m is above buildingMaxHeight 80 m"},
      {R"({"lanePointSpacing": 40})",
       "city.lanePointSpacing: 40 m is more than half of blockSize 64 m"},
      {R"({"citySize": 300, "blockSize": 80, "avenueEvery": 4, "plazaCount": 10})",
       "city.plazaCount: 10 plazas do not fit in the city's 9 blocks"},
      {R"({"citySize": 300, "blockSize": 80, "avenueEvery": 4, "spawnPoints": {"police": 330, "heli": 2}})",
       "city.spawnPoints: 348 spawn points do not fit: the streets have 336 places"},
      {R"({"spawnPoints": {"heli": 36}})",
       "city.spawnPoints.heli: 36 helicopter points do not fit: the plazas have 35 pads"},
      {R"({"blockSize": 15, "spawnPoints": {"police": 0, "playerVehicle": 0, "jetPack": 0, "heli": 3}})",
       "city.spawnPoints.heli: 3 helicopter points do not fit: the plazas have 0 pads"},
      {R"({"props": {"benches": 1}})", "city.props.benches: unknown key"},
      {R"({"props": 4})", "city.props: expected an object"},
      {R"({"props": {"cones": -1}})", "city.props.cones: -1 is outside 0..10000"},
      {R"({"citySize": 300, "blockSize": 80, "avenueEvery": 4, "props": {"trees": 400}})",
       "city.props: 456 street props do not fit: the sidewalks have 360 places"},
      {"3", "city: expected an object"},
      {R"({"citySize": 1e400})", "1e400 is too large a number"},
      // The navigation mesh's reach is the range's end; blocks too short to hold a spawn point
      // are named as such before the city is laid out.
      {R"({"citySize": 10000})", "city.citySize: 10000 is outside 50..2400"},
      {R"({"blockSize": 10})",
       "city.blockSize: 10 m leaves no place for the 178 street spawn points: a stretch of "
       "street between crossroads is as long as a block, and a point keeps 10 m from both ends "
       "(with lanePointSpacing 5 m, blocks of at least 20 m)"},
      {R"({"blockSize": 20, "lanePointSpacing": 3, "spawnPoints": {"police": 1, "playerVehicle": 0, "jetPack": 0}})",
       "city.blockSize: 20 m leaves no place for the 1 street spawn points: a stretch of street "
       "between crossroads is as long as a block, and a point keeps 10 m from both ends (with "
       "lanePointSpacing 3 m, blocks of at least 21.5 m)"},
  };
  const std::string path = std::string(CITYWIDE_BINARY_DIR) + "/city_test_config.json";
  for (const auto& [city, message] : cases) {
    // The city object is put on the second line, which is the 2 in the expected text. The unnamed
    // stream closes at the end of the statement, so the file is complete before it is loaded.
    std::ofstream(path) << "{\n  \"city\": " << city << "\n}\n";
    scenes::GameAssets out;
    std::string error;
    EXPECT_FALSE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, out, error, path)) << city;
    // The whole text is compared, so rewording a message in the loader means changing it here.
    EXPECT_EQ(error, path + ":2: " + message) << city;
  }
  // The shipped file reads, with the defaults it spells out.
  scenes::GameAssets out;
  std::string error;
  ASSERT_TRUE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, out, error)) << error;
  EXPECT_EQ(out.openWorld.city.citySize, 1000);
  EXPECT_EQ(out.openWorld.city.policeSpawnPoints, 160);
  EXPECT_EQ(out.openWorld.city.treeProps, 24);
  EXPECT_EQ(out.openWorld.city.looseProps, 10);
}

}  // namespace
}  // namespace citywide::testing
