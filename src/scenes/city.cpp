#include "scenes/city.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/random.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::scenes {

using namespace platform;

namespace {

constexpr float kWalkingSpeed = 1.5f;  // metres per second, sidewalk lanes
constexpr float kGroundThickness = 0.2f;

// Streets of one axis, from the low end up, their centre lines not yet centred on the origin.
std::vector<CityStreet> streetsOfAxis(const CityConfig& c, bool alongX) {
  std::vector<CityStreet> out;
  float edge = 0;  // far side of the last street's corridor
  for (int i = 0;; ++i) {
    CityStreet s;
    s.alongX = alongX;
    s.avenue = c.avenueEvery > 0 && i % c.avenueEvery == 0;
    s.lanesEachWay = s.avenue ? 2 : 1;
    s.roadWidth = 2.0f * s.lanesEachWay * c.laneWidth;
    s.corridorWidth = s.roadWidth + 2 * c.sidewalkWidth;
    const float start = i == 0 ? 0 : edge + c.blockSize;
    if (start + s.corridorWidth > c.citySize) break;
    s.at = start + s.corridorWidth / 2;
    edge = start + s.corridorWidth;
    out.push_back(s);
  }
  return out;
}

// The pieces a straight lane of `length` is cut into, none longer than `spacing`.
int segmentsOf(float length, float spacing) {
  return std::max(1, static_cast<int>(std::ceil(length / spacing - 1e-4f)));
}

// Spawn places on one kerbside lane of a stretch `length` long cut into `segments`: every
// stride-th point, kept kSpawnPointSpacing clear of the junctions at both ends.
int spawnStride(float length, int segments) {
  const float step = length / static_cast<float>(segments);
  return std::max(1, static_cast<int>(std::ceil(kSpawnPointSpacing / step)));
}
int spawnPlaces(float length, float spacing) {
  const int segments = segmentsOf(length, spacing);
  const int stride = spawnStride(length, segments);
  return segments >= 2 * stride ? (segments - 2 * stride) / stride + 1 : 0;
}

// Evenly spaced points from a to b, no further apart than `spacing`, both ends included.
void straightPoints(const Vec3& a, const Vec3& b, float spacing, std::vector<LanePoint>& out) {
  const int n = segmentsOf(glm::distance(a, b), spacing);
  for (int i = 0; i <= n; ++i)
    out.push_back({i == n ? b : glm::mix(a, b, static_cast<float>(i) / n), 0});
}

// A turn from a (heading `inDir`) to b, as a quadratic curve through the corner where the two
// headings' lines meet.
void turnPoints(const Vec3& a, const Vec3& inDir, const Vec3& b, float spacing,
                std::vector<LanePoint>& out) {
  const Vec3 corner = a + inDir * glm::dot(b - a, inDir);
  // The curve moves fastest at an end, 2 × that end's leg per unit of t: steps of t sized for
  // that speed keep every gap within `spacing`.
  const float fastest = 2 * std::max(glm::distance(a, corner), glm::distance(corner, b));
  const int n = std::max(1, static_cast<int>(std::ceil(fastest / spacing - 1e-4f)));
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / n;
    const Vec3 p = (1 - t) * (1 - t) * a + 2 * (1 - t) * t * corner + t * t * b;
    out.push_back({i == 0 ? a : i == n ? b : p, 0});
  }
}

// Where helicopter pads go across one side of a plaza, metres from its low edge: as many as fit
// kHeliPadSpacing apart inside kHeliPadMargin, spread evenly (one in the middle when only one
// fits); none when the margins leave no room.
void padOffsets(float size, std::vector<float>& out) {
  const float span = size - 2 * kHeliPadMargin;
  if (span < 0) return;
  const int n = static_cast<int>(std::floor(span / kHeliPadSpacing + 1e-4f)) + 1;
  for (int k = 0; k < n; ++k)
    out.push_back(n == 1 ? size / 2 : kHeliPadMargin + span * static_cast<float>(k) / (n - 1));
}

template <class T>
void shuffle(std::vector<T>& v, Random& random) {
  for (int i = static_cast<int>(v.size()) - 1; i > 0; --i)
    std::swap(v[i], v[random.range(0, i + 1)]);
}

float yawOf(const Vec3& dir) {
  return glm::degrees(std::atan2(dir.x, dir.z));
}

// Street props: places along the kerb side of every block's sidewalk, each side from one
// corner's clearance to the other's, drawn at random without repeats, trees first. Their own
// generator, seeded from the city's seed, keeps the rest of the city as it was whatever the
// prop counts.
void placeProps(const CityConfig& c, uint64_t seed, CityPlan& plan) {
  const float out = c.sidewalkWidth - std::min(kPropKerbInset, c.sidewalkWidth / 4);
  std::vector<traffic::StreetPropSpot> places;
  for (const CityBlock& b : plan.blocks) {
    const Vec3 corner[4] = {{b.min.x - out, 0, b.min.y - out},
                            {b.max.x + out, 0, b.min.y - out},
                            {b.max.x + out, 0, b.max.y + out},
                            {b.min.x - out, 0, b.max.y + out}};
    for (int side = 0; side < 4; ++side) {
      const Vec3 a = corner[side], z = corner[(side + 1) % 4];
      const float length = glm::distance(a, z);
      const Vec3 along = (z - a) / length;
      const float span = length - 2 * kPropCornerClearance;
      if (span < 0) continue;
      const int n = static_cast<int>(std::floor(span / kPropSpacing + 1e-4f)) + 1;
      for (int k = 0; k < n; ++k) {
        const float at =
            n == 1 ? length / 2 : kPropCornerClearance + span * static_cast<float>(k) / (n - 1);
        places.push_back({a + along * at, yawOf(along), traffic::StreetPropKind::Other});
      }
    }
  }
  plan.propPlaces = places.size();
  Random random(seed ^ 0x5712ee7f00d5ull);
  shuffle(places, random);
  size_t next = 0;
  using K = traffic::StreetPropKind;
  for (auto [count, kind] :
       {std::pair{c.treeProps, K::Tree}, std::pair{c.poleProps, K::Pole},
        std::pair{c.coneProps, K::Cone}, std::pair{c.roadBlockProps, K::RoadBlock},
        std::pair{c.otherProps, K::Other}, std::pair{c.looseProps, K::Loose}})
    for (int k = 0; k < count && next < places.size(); ++k) {
      places[next].kind = kind;
      plan.props.push_back(places[next++]);
    }
}

}  // namespace

CityPlan planCity(const CityConfig& c, uint64_t seed) {
  CityPlan plan;
  Random random(seed);
  std::vector<CityStreet> rows = streetsOfAxis(c, true);   // along x, at fixed z
  std::vector<CityStreet> cols = streetsOfAxis(c, false);  // along z, at fixed x
  if (rows.size() < 2 || cols.size() < 2) return plan;
  // Centre the built area on the origin (then shifted by less than a block, below).
  const float extent = rows.back().at + rows.back().corridorWidth / 2;
  for (auto* axis : {&rows, &cols})
    for (CityStreet& s : *axis) s.at -= extent / 2;
  plan.min = {-extent / 2, -extent / 2};
  plan.max = {extent / 2, extent / 2};
  const int nr = static_cast<int>(rows.size()), nc = static_cast<int>(cols.size());

  // Blocks, row-major from the low corner; then plazas: the one nearest the centre, and others
  // drawn at random.
  for (int j = 0; j + 1 < nr; ++j)
    for (int i = 0; i + 1 < nc; ++i) {
      CityBlock b;
      b.min = {cols[i].at + cols[i].corridorWidth / 2, rows[j].at + rows[j].corridorWidth / 2};
      b.max = {cols[i + 1].at - cols[i + 1].corridorWidth / 2,
               rows[j + 1].at - rows[j + 1].corridorWidth / 2};
      plan.blocks.push_back(b);
    }
  float nearest = INFINITY;
  for (int b = 0; b < static_cast<int>(plan.blocks.size()); ++b) {
    const float d = glm::length((plan.blocks[b].min + plan.blocks[b].max) * 0.5f);
    if (d < nearest - 1e-3f) nearest = d, plan.playerPlaza = b;
  }
  std::vector<int> others;
  for (int b = 0; b < static_cast<int>(plan.blocks.size()); ++b)
    if (b != plan.playerPlaza) others.push_back(b);
  shuffle(others, random);
  plan.blocks[plan.playerPlaza].plaza = true;
  for (int k = 0; k + 1 < c.plazaCount && k < static_cast<int>(others.size()); ++k)
    plan.blocks[others[k]].plaza = true;
  for (CityBlock& b : plan.blocks)
    if (!b.plaza) b.height = random.range(c.buildingMinHeight, c.buildingMaxHeight);
  // The player's plaza is put on the origin, where the open world's scripts and cameras
  // expect the player to start.
  const CityBlock& spawnPlaza = plan.blocks[plan.playerPlaza];
  const Vec2 mid = (spawnPlaza.min + spawnPlaza.max) * 0.5f;
  for (CityStreet& s : rows) s.at -= mid.y;
  for (CityStreet& s : cols) s.at -= mid.x;
  for (CityBlock& b : plan.blocks) b.min -= mid, b.max -= mid;
  plan.min -= mid;
  plan.max -= mid;
  plan.playerSpawn = {0, 0, 0};

  plan.streets = rows;
  plan.streets.insert(plan.streets.end(), cols.begin(), cols.end());

  // Road lanes: every street between each pair of neighbouring cross streets, both ways.
  // roadLane(row or column, street, segment, way, lane from the centre line) -> lane id.
  auto& lanes = plan.lanes;
  std::vector<int> rowLanes(static_cast<size_t>(nr) * (nc - 1) * 2 * 2, -1);
  std::vector<int> colLanes(static_cast<size_t>(nc) * (nr - 1) * 2 * 2, -1);
  auto roadLane = [&](bool row, int street, int segment, int way, int fromCentre) -> int& {
    const int segments = row ? nc - 1 : nr - 1;
    auto& table = row ? rowLanes : colLanes;
    return table[((static_cast<size_t>(street) * segments + segment) * 2 + way) * 2 + fromCentre];
  };
  std::vector<SpawnSlot> slots;
  for (bool row : {true, false}) {
    const auto& along = row ? rows : cols;
    const auto& across = row ? cols : rows;
    const Vec3 axis = row ? Vec3(1, 0, 0) : Vec3(0, 0, 1);
    const Vec3 rightOfAxis = row ? Vec3(0, 0, -1) : Vec3(1, 0, 0);
    for (int s = 0; s < static_cast<int>(along.size()); ++s) {
      const CityStreet& st = along[s];
      const Vec3 centre = row ? Vec3(0, 0, st.at) : Vec3(st.at, 0, 0);
      for (int k = 0; k + 1 < static_cast<int>(across.size()); ++k) {
        const float from = across[k].at + across[k].corridorWidth / 2;
        const float to = across[k + 1].at - across[k + 1].corridorWidth / 2;
        for (int way = 0; way < 2; ++way) {
          const float sign = way == 0 ? 1.0f : -1.0f;
          for (int lc = 0; lc < st.lanesEachWay; ++lc) {
            Lane lane;
            lane.id = static_cast<int>(lanes.size());
            lane.speedLimit = st.avenue ? c.avenueSpeedLimit : c.streetSpeedLimit;
            const Vec3 side = rightOfAxis * sign * (c.laneWidth * (lc + 0.5f));
            const Vec3 a = centre + side + axis * (way == 0 ? from : to);
            const Vec3 b = centre + side + axis * (way == 0 ? to : from);
            straightPoints(a, b, c.lanePointSpacing, lane.points);
            // Spawn places on the kerbside lane, kept clear of the junctions at both ends.
            if (lc == st.lanesEachWay - 1) {
              const int n = static_cast<int>(lane.points.size());
              const int stride = spawnStride(glm::distance(a, b), n - 1);
              for (int p = stride; p <= n - 1 - stride; p += stride)
                slots.push_back({lane.points[p].position, yawOf(axis * sign)});
            }
            roadLane(row, s, k, way, lc) = lane.id;
            lanes.push_back(std::move(lane));
          }
        }
      }
    }
  }

  // Junctions: each lane arriving at a crossing carries on straight, left or right (never
  // back) through a junction lane into the leaving lane of the same rank from the centre, or
  // the nearest one the leaving street has.
  struct Arm {
    bool row;
    int street, segment, way;
    Vec3 dir;
  };
  for (int j = 0; j < nr; ++j)
    for (int i = 0; i < nc; ++i) {
      std::vector<Arm> in, out;
      if (i > 0) in.push_back({true, j, i - 1, 0, {1, 0, 0}});
      if (i < nc - 1) in.push_back({true, j, i, 1, {-1, 0, 0}});
      if (j > 0) in.push_back({false, i, j - 1, 0, {0, 0, 1}});
      if (j < nr - 1) in.push_back({false, i, j, 1, {0, 0, -1}});
      if (i < nc - 1) out.push_back({true, j, i, 0, {1, 0, 0}});
      if (i > 0) out.push_back({true, j, i - 1, 1, {-1, 0, 0}});
      if (j < nr - 1) out.push_back({false, i, j, 0, {0, 0, 1}});
      if (j > 0) out.push_back({false, i, j - 1, 1, {0, 0, -1}});
      for (const Arm& a : in) {
        const CityStreet& sa = (a.row ? rows : cols)[a.street];
        for (const Arm& b : out) {
          if (glm::dot(a.dir, b.dir) < -0.5f) continue;
          const CityStreet& sb = (b.row ? rows : cols)[b.street];
          for (int lc = 0; lc < sa.lanesEachWay; ++lc) {
            const int fromId = roadLane(a.row, a.street, a.segment, a.way, lc);
            const int toId =
                roadLane(b.row, b.street, b.segment, b.way, std::min(lc, sb.lanesEachWay - 1));
            Lane link;
            link.id = static_cast<int>(lanes.size());
            link.isJunction = true;
            link.speedLimit = std::min(lanes[fromId].speedLimit, lanes[toId].speedLimit);
            const Vec3 p0 = lanes[fromId].points.back().position;
            const Vec3 p1 = lanes[toId].points.front().position;
            if (glm::dot(a.dir, b.dir) > 0.5f)
              straightPoints(p0, p1, c.lanePointSpacing, link.points);
            else
              turnPoints(p0, a.dir, p1, c.lanePointSpacing, link.points);
            link.next.push_back(toId);
            lanes[fromId].next.push_back(link.id);
            lanes.push_back(std::move(link));
          }
        }
      }
    }

  // Sidewalks: a walking lane each way around every block, half a sidewalk out from its edge,
  // the four sides of a ring joined at the corners. Corners: 0 low x and z, 1 high x low z,
  // 2 high x and z, 3 low x high z; way 0 walks 0 → 1 → 2 → 3, way 1 the other way round.
  const float o = c.sidewalkWidth / 2;
  const int blockCount = static_cast<int>(plan.blocks.size());
  const int firstWalk = static_cast<int>(lanes.size());
  std::vector<std::array<Vec3, 4>> corners(plan.blocks.size());
  for (int bi = 0; bi < blockCount; ++bi) {
    const CityBlock& b = plan.blocks[bi];
    corners[bi] = {Vec3{b.min.x - o, 0, b.min.y - o}, Vec3{b.max.x + o, 0, b.min.y - o},
                   Vec3{b.max.x + o, 0, b.max.y + o}, Vec3{b.min.x - o, 0, b.max.y + o}};
    for (int way = 0; way < 2; ++way) {
      const int first = static_cast<int>(lanes.size());
      for (int side = 0; side < 4; ++side) {
        Lane walk;
        walk.id = first + side;
        walk.isSidewalk = true;
        walk.speedLimit = kWalkingSpeed;
        const int from = way == 0 ? side : (4 - side) % 4;
        const int to = way == 0 ? (side + 1) % 4 : (7 - side) % 4;
        straightPoints(corners[bi][from], corners[bi][to], c.lanePointSpacing, walk.points);
        walk.next.push_back(first + (side + 1) % 4);
        lanes.push_back(std::move(walk));
      }
    }
  }
  // The side of a block's ring that leaves corner k, and the one that arrives at it.
  auto sideFrom = [&](int block, int way, int k) {
    return firstWalk + block * 8 + (way == 0 ? k : 4 + (4 - k) % 4);
  };
  auto sideInto = [&](int block, int way, int k) {
    return firstWalk + block * 8 + (way == 0 ? (k + 3) % 4 : 4 + (7 - k) % 4);
  };

  // Crossings: where two blocks face each other across a street, a walking lane over the
  // carriageway at each end of that stretch, both ways, from one ring's corner straight to the
  // facing ring's corner (in line with the cross street's sidewalk). The rings' sides arriving
  // at a corner carry on into the crossings leaving it; a crossing carries on into either
  // ring's side leaving its far corner, or over the other street there (never straight back).
  // A corner (block × 4 + corner) has at most two crossings leaving it, one over each street.
  struct Crossing {
    int lane, from, to;  // corners
  };
  std::vector<Crossing> crossings;  // in lane order, from firstCrossing on
  const int firstCrossing = static_cast<int>(lanes.size());
  std::vector<std::array<int, 2>> leaving(plan.blocks.size() * 4, {-1, -1});
  auto cross = [&](int a, int b) {
    for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
      Lane walk;
      walk.id = static_cast<int>(lanes.size());
      walk.isSidewalk = walk.isJunction = true;
      walk.speedLimit = kWalkingSpeed;
      straightPoints(corners[from / 4][from % 4], corners[to / 4][to % 4], c.lanePointSpacing,
                     walk.points);
      crossings.push_back({walk.id, from, to});
      leaving[from][leaving[from][0] < 0 ? 0 : 1] = walk.id;
      lanes.push_back(std::move(walk));
    }
  };
  const int blocksX = nc - 1, blocksZ = nr - 1;
  for (int j = 0; j < blocksZ; ++j)
    for (int i = 0; i < blocksX; ++i) {
      const int b = j * blocksX + i;
      if (i + 1 < blocksX) {  // over the street between this block and the one at higher x
        cross(b * 4 + 1, (b + 1) * 4 + 0);
        cross(b * 4 + 2, (b + 1) * 4 + 3);
      }
      if (j + 1 < blocksZ) {  // over the street between this block and the one at higher z
        cross(b * 4 + 3, (b + blocksX) * 4 + 0);
        cross(b * 4 + 2, (b + blocksX) * 4 + 1);
      }
    }
  for (const Crossing& x : crossings) {
    std::vector<int>& next = lanes[x.lane].next;
    next = {sideFrom(x.to / 4, 0, x.to % 4), sideFrom(x.to / 4, 1, x.to % 4)};
    for (int onward : leaving[x.to])
      if (onward >= 0 && crossings[onward - firstCrossing].to != x.from) next.push_back(onward);
  }
  for (int k = 0; k < blockCount * 4; ++k)
    for (int x : leaving[k])
      if (x >= 0)
        for (int way = 0; way < 2; ++way) lanes[sideInto(k / 4, way, k % 4)].next.push_back(x);

  // Street spawn points: places drawn at random without repeats, police first.
  plan.spawnSlots = slots.size();
  shuffle(slots, random);
  size_t next = 0;
  for (auto [count, list] : {std::pair{c.policeSpawnPoints, &plan.police},
                             std::pair{c.playerVehicleSpawnPoints, &plan.playerVehicle},
                             std::pair{c.jetPackSpawnPoints, &plan.jetPack}})
    for (int k = 0; k < count && next < slots.size(); ++k) list->push_back(slots[next++]);

  // Helicopter points: the pads of each plaza in random order, the plazas (also in random
  // order) taking turns, so that the points spread over all of them.
  std::vector<std::vector<SpawnSlot>> pads;
  std::vector<float> alongX, alongZ;
  for (const CityBlock& b : plan.blocks) {
    if (!b.plaza) continue;
    alongX.clear();
    alongZ.clear();
    padOffsets(b.max.x - b.min.x, alongX);
    padOffsets(b.max.y - b.min.y, alongZ);
    std::vector<SpawnSlot> here;
    for (float dz : alongZ)
      for (float dx : alongX) {
        const Vec3 at{b.min.x + dx, 0, b.min.y + dz};
        if (glm::distance(at, plan.playerSpawn) >= kHeliPadClearance) here.push_back({at, 0});
      }
    plan.heliPads += here.size();
    shuffle(here, random);
    if (!here.empty()) pads.push_back(std::move(here));
  }
  shuffle(pads, random);
  for (size_t round = 0; static_cast<int>(plan.heli.size()) < c.heliSpawnPoints; ++round) {
    bool any = false;
    for (const auto& plaza : pads)
      if (round < plaza.size() && static_cast<int>(plan.heli.size()) < c.heliSpawnPoints) {
        plan.heli.push_back(plaza[round]);
        any = true;
      }
    if (!any) break;
  }
  placeProps(c, seed, plan);
  return plan;
}

namespace {

// The counts of spawn points, by kind.
bool readSpawnPoints(CityConfig& c, const nlohmann::json& v, const platform::ConfigSection& at,
                     const std::string& key, std::string& error) {
  if (!v.is_object()) {
    error = at.fail(key, "expected an object");
    return false;
  }
  const platform::ConfigSection points = at.child(key, v);
  if (!points.onlyKeys({"police", "playerVehicle", "jetPack", "heli"}, error)) return false;
  const platform::FieldTraits count{.min = 0, .max = 10000};
  for (auto [name, member] : {std::pair{"police", &CityConfig::policeSpawnPoints},
                              std::pair{"playerVehicle", &CityConfig::playerVehicleSpawnPoints},
                              std::pair{"jetPack", &CityConfig::jetPackSpawnPoints},
                              std::pair{"heli", &CityConfig::heliSpawnPoints}}) {
    const auto it = v.find(name);
    if (it != v.end() && !platform::readValue(c.*member, *it, points, name, count, error))
      return false;
  }
  return true;
}

// The counts of street props, by kind.
bool readProps(CityConfig& c, const nlohmann::json& v, const platform::ConfigSection& at,
               const std::string& key, std::string& error) {
  if (!v.is_object()) {
    error = at.fail(key, "expected an object");
    return false;
  }
  const platform::ConfigSection props = at.child(key, v);
  if (!props.onlyKeys({"trees", "poles", "cones", "roadBlocks", "others", "loose"}, error))
    return false;
  const platform::FieldTraits count{.min = 0, .max = 10000};
  for (auto [name, member] :
       {std::pair{"trees", &CityConfig::treeProps}, std::pair{"poles", &CityConfig::poleProps},
        std::pair{"cones", &CityConfig::coneProps},
        std::pair{"roadBlocks", &CityConfig::roadBlockProps},
        std::pair{"others", &CityConfig::otherProps},
        std::pair{"loose", &CityConfig::looseProps}}) {
    const auto it = v.find(name);
    if (it != v.end() && !platform::readValue(c.*member, *it, props, name, count, error))
      return false;
  }
  return true;
}

bool readSeed(CityConfig& c, const nlohmann::json& v, const platform::ConfigSection& at,
              const std::string& key, std::string& error) {
  if (!v.is_number_unsigned()) {
    error = at.fail(key, "expected a whole number from 0 to 18446744073709551615");
    return false;
  }
  c.seed = v.get<uint64_t>();
  return true;
}

}  // namespace

const platform::Fields<CityConfig>& CityConfig::fields() {
  using C = CityConfig;
  using platform::FieldTraits;
  auto metres = [](double lo, double hi) {
    return FieldTraits{.unit = "m", .min = lo, .max = hi, .config = true};
  };
  static const auto table =
      platform::Fields<C>()
          .field("citySize", &C::citySize, metres(50, kMaxCitySize))
          .field("blockSize", &C::blockSize, metres(10, 1000))
          .field("laneWidth", &C::laneWidth, metres(2, 10))
          .field("sidewalkWidth", &C::sidewalkWidth, metres(1, 20))
          .field("avenueEvery", &C::avenueEvery, {.min = 0, .max = 1000, .config = true})
          .field("lanePointSpacing", &C::lanePointSpacing, metres(0.5, 100))
          .field("buildingMinHeight", &C::buildingMinHeight, metres(1, 1000))
          .field("buildingMaxHeight", &C::buildingMaxHeight, metres(1, 1000))
          .field("plazaCount", &C::plazaCount, {.min = 1, .max = 10000, .config = true})
          .field("spawnPoints", &C::policeSpawnPoints, {.dump = false}, readSpawnPoints)
          .field("props", &C::treeProps, {.dump = false}, readProps)
          .field("streetSpeedLimit", &C::streetSpeedLimit,
                 {.unit = "m/s", .min = 0.1, .max = 100, .config = true})
          .field("avenueSpeedLimit", &C::avenueSpeedLimit,
                 {.unit = "m/s", .min = 0.1, .max = 100, .config = true})
          .field("seed", &C::seed, {}, readSeed)
          .check(checkCityConfig);
  return table;
}

std::optional<platform::FieldFault> checkCityConfig(const CityConfig& c) {
  if (c.buildingMinHeight > c.buildingMaxHeight)
    return platform::FieldFault{"buildingMinHeight",
                                fmt::format("{} m is above buildingMaxHeight {} m",
                                            c.buildingMinHeight, c.buildingMaxHeight)};
  if (c.lanePointSpacing > c.blockSize / 2)
    return platform::FieldFault{
        "lanePointSpacing",
        fmt::format("{} m is more than half of blockSize {} m", c.lanePointSpacing, c.blockSize)};
  // A stretch of street between two crossroads is as long as a block.
  const int streetPoints = c.policeSpawnPoints + c.playerVehicleSpawnPoints + c.jetPackSpawnPoints;
  if (streetPoints > 0 && spawnPlaces(c.blockSize, c.lanePointSpacing) == 0) {
    float need = c.blockSize;
    while (need < 1000 && spawnPlaces(need, c.lanePointSpacing) == 0) need += 0.5f;
    return platform::FieldFault{
        "blockSize",
        fmt::format("{} m leaves no place for the {} street spawn points: a stretch of street "
                    "between crossroads is as long as a block, and a point keeps {} m from both "
                    "ends (with lanePointSpacing {} m, blocks of at least {} m)",
                    c.blockSize, streetPoints, kSpawnPointSpacing, c.lanePointSpacing, need)};
  }
  const auto rows = streetsOfAxis(c, true);
  if (rows.size() < 2) {
    auto corridor = [&](int i) {
      const bool avenue = c.avenueEvery > 0 && i % c.avenueEvery == 0;
      return 2.0f * (avenue ? 2 : 1) * c.laneWidth + 2 * c.sidewalkWidth;
    };
    const float need = corridor(0) + c.blockSize + corridor(1);
    return platform::FieldFault{
        "citySize", fmt::format("{} m does not fit two streets and a block between them "
                                "({} m)",
                                c.citySize, need)};
  }
  const size_t blocks = (rows.size() - 1) * (rows.size() - 1);
  if (static_cast<size_t>(c.plazaCount) > blocks)
    return platform::FieldFault{
        "plazaCount",
        fmt::format("{} plazas do not fit in the city's {} blocks", c.plazaCount, blocks)};
  CityConfig counted = c;
  counted.policeSpawnPoints = counted.playerVehicleSpawnPoints = 0;
  counted.jetPackSpawnPoints = counted.heliSpawnPoints = 0;
  counted.treeProps = counted.poleProps = counted.coneProps = 0;
  counted.roadBlockProps = counted.otherProps = counted.looseProps = 0;
  const CityPlan plan = planCity(counted, c.seed);
  const size_t wanted =
      static_cast<size_t>(c.policeSpawnPoints) + c.playerVehicleSpawnPoints + c.jetPackSpawnPoints;
  if (wanted > plan.spawnSlots)
    return platform::FieldFault{
        "spawnPoints", fmt::format("{} spawn points do not fit: the streets have {} places", wanted,
                                   plan.spawnSlots)};
  const size_t props = static_cast<size_t>(c.treeProps) + c.poleProps + c.coneProps +
                       c.roadBlockProps + c.otherProps + c.looseProps;
  if (props > plan.propPlaces)
    return platform::FieldFault{
        "props", fmt::format("{} street props do not fit: the sidewalks have {} places", props,
                             plan.propPlaces)};
  if (static_cast<size_t>(c.heliSpawnPoints) > plan.heliPads)
    return platform::FieldFault{
        "spawnPoints.heli", fmt::format("{} helicopter points do not fit: the plazas have {} pads",
                                        c.heliSpawnPoints, plan.heliPads)};
  return std::nullopt;
}

const platform::Fields<CityMap>& CityMap::fields() {
  using C = CityMap;
  static const auto table = platform::Fields<C>()
                                .field("min", &C::min, {.unit = "m"})
                                .field("max", &C::max, {.unit = "m"})
                                .computed("streets", [](const C& c) { return c.streets.size(); })
                                .computed("blocks", [](const C& c) { return c.blocks.size(); });
  return table;
}

BuiltCity buildCity(Scene& scene, const CityConfig& config, uint64_t seed) {
  BuiltCity built;
  CityPlan plan = planCity(config, seed);
  if (plan.blocks.empty()) return built;  // checkCityConfig reports why
  const float extent = plan.max.x - plan.min.x;
  const Vec2 middle = (plan.min + plan.max) * 0.5f;

  GameObject& city = scene.createObject("City");
  auto& roads = city.addComponent<RoadNetwork>();
  roads.lanes = std::move(plan.lanes);
  roads.indexPoints();
  built.roads = &roads;
  auto& map = city.addComponent<CityMap>();
  map.min = plan.min;
  map.max = plan.max;
  map.streets = plan.streets;
  map.blocks = plan.blocks;
  built.playerSpawn = plan.playerSpawn;
  built.props = std::move(plan.props);

  auto child = [&](GameObject& parent, std::string name) -> GameObject& {
    return scene.createObject(std::move(name), &parent.transform());
  };
  // One solid slab under the whole city for bodies to rest on; its top is the street level.
  GameObject& ground = child(city, "Ground");
  ground.transform().setPosition({middle.x, -0.5f, middle.y});
  ground.addComponent<BoxCollider>().setSize({extent, 1, extent});

  // Walkable ground: the street corridors (carriageway and sidewalks) and the plazas.
  GameObject& streets = child(city, "Streets");
  for (size_t i = 0; i < plan.streets.size(); ++i) {
    const CityStreet& s = plan.streets[i];
    GameObject& o = child(streets, fmt::format("{}{}", s.avenue ? "Avenue" : "Street", i));
    o.transform().setPosition(s.alongX ? Vec3(middle.x, -kGroundThickness / 2, s.at)
                                       : Vec3(s.at, -kGroundThickness / 2, middle.y));
    o.addComponent<NavMeshSurface>().size = s.alongX
                                                ? Vec3(extent, kGroundThickness, s.corridorWidth)
                                                : Vec3(s.corridorWidth, kGroundThickness, extent);
  }
  GameObject& plazas = child(city, "Plazas");
  GameObject& buildings = child(city, "Buildings");
  for (size_t i = 0; i < plan.blocks.size(); ++i) {
    const CityBlock& b = plan.blocks[i];
    const Vec2 mid = (b.min + b.max) * 0.5f;
    const Vec2 size = b.max - b.min;
    if (b.plaza) {
      GameObject& o = child(plazas, fmt::format("Plaza{}", i));
      o.transform().setPosition({mid.x, -kGroundThickness / 2, mid.y});
      o.addComponent<NavMeshSurface>().size = {size.x, kGroundThickness, size.y};
      continue;
    }
    GameObject& o = child(buildings, fmt::format("Building{}", i));
    o.transform().setPosition({mid.x, b.height / 2, mid.y});
    const Vec3 box{size.x, b.height, size.y};
    o.addComponent<BoxCollider>().setSize(box);
    o.addComponent<NavMeshObstacle>().size = box;
  }

  struct Kind {
    const char* parent;
    const char* child;
    int layer;
    const std::vector<SpawnSlot>* slots;
  };
  const Kind kinds[] = {
      {kPoliceSpawnPoints, "PoliceSpawnPoint", layers::PoliceSpawnPoint, &plan.police},
      {kPlayerVehicleSpawnPoints, "PlayerVehicleSpawnPoint", layers::PlayerVehicleSpawnPoint,
       &plan.playerVehicle},
      {kJetPackSpawnPoints, "JetPackSpawnPoint", layers::JetPackSpawnPoint, &plan.jetPack},
      {kHeliSpawnPoints, "HeliSpawnPoint", layers::HeliSpawnPoint, &plan.heli}};
  for (const Kind& k : kinds) {
    GameObject& parent = scene.createObject(k.parent);
    for (size_t i = 0; i < k.slots->size(); ++i) {
      const SpawnSlot& s = (*k.slots)[i];
      GameObject& o = child(parent, fmt::format("{}{}", k.child, i));
      o.setLayer(k.layer);
      o.transform().setPositionAndRotation(s.position, euler(0, s.yaw, 0));
      auto& sphere = o.addComponent<SphereCollider>();
      sphere.setRadius(kSpawnPointRadius);
      sphere.setTrigger(true);
    }
  }
  return built;
}

}  // namespace citywide::scenes
