#pragma once
// Navigation: a tiled Recast mesh built from the scene's walkable ground minus its obstacles,
// Detour queries over it (nearest point, path with corners, closest edge, ray along the mesh),
// agents that follow path corners, and a line renderer to draw a path with.
//
// The mesh is (re)built lazily: enabling or disabling a surface marks the whole mesh dirty,
// enabling or disabling a carving obstacle the tiles under it. Moving or resizing either (or
// switching `carve`) is noticed at the start of the next frame. Dirty work is done at the start
// of the next frame or by the first query or agent step that needs the mesh, whichever comes
// first, so a scene load (whose surfaces and obstacles enable one by one) costs one build and
// fields set right after addComponent count. Everything runs on the game thread, except that a
// full build shares its tiles out to short-lived worker threads (NavMeshSettings::buildThreads)
// and waits for them; the mesh comes out the same for any number of threads.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

class dtNavMesh;
struct dtMeshTile;
struct dtPoly;
class dtNavMeshQuery;
class dtQueryFilter;

namespace citywide::platform {

// Area masks: bit i lets a query or agent use polygons of area i (0..15; Detour keeps polygon
// flags in 16 bits).
inline constexpr int kAllAreas = -1;
inline constexpr int kWalkableArea = 0;
inline constexpr int kMaxAreas = 16;

class NavMesh;
class NavMeshAgent;

struct NavMeshHit {
  Vec3 position{0, 0, 0};
  Vec3 normal{0, 0, 0};  // edge and ray hits: horizontal, away from the edge; else zero
  float distance = 0;    // metres from the query point to `position`
  bool hit = false;
  int area = 0;  // area of the polygon at `position`
};

enum class PathStatus { Complete, Partial, Invalid };

struct NavMeshPath {
  // From the start (on the mesh) to the goal, or for a partial path to the reachable point
  // closest to it. Empty when invalid.
  std::vector<Vec3> corners;
  PathStatus status = PathStatus::Invalid;
  void clear() {
    corners.clear();
    status = PathStatus::Invalid;
  }
  // Length along the corners, metres.
  float length() const;
};

// Marks the top of a box as walkable ground. The box is centred on the transform, `size` in
// the transform's local units (x and z the extent, y the thickness), so the walkable face is
// at local y = size.y / 2.
class NavMeshSurface : public Component {
 public:
  CITYWIDE_FIELDS(NavMeshSurface);
  ~NavMeshSurface() override;
  Vec3 size{10, 0, 10};
  int area = kWalkableArea;  // 0..15; others are a configuration fault and the surface is skipped

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  friend class NavMesh;
  NavMesh* mesh_ = nullptr;  // set while registered
  uint64_t seenVersion_ = 0;
  Vec3 seenSize_{0, 0, 0};
  bool reported_ = false;
};

// A box (centred on the transform, `size` in local units) that agents cannot stand in. A
// carving obstacle cuts the mesh, widened by the agent radius; switching it on or off or moving
// it rebuilds the tiles it covers (about 1 ms a tile). A non-carving obstacle is kept out of
// the mesh: with no local avoidance it has no effect on agents.
class NavMeshObstacle : public Component {
 public:
  CITYWIDE_FIELDS(NavMeshObstacle);
  ~NavMeshObstacle() override;
  Vec3 size{1, 1, 1};
  bool carve = true;

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  friend class NavMesh;
  // The footprint cut into the mesh (convex hull of the box in world x, z; its height range),
  // kept so the tiles it covered are rebuilt when it moves or goes.
  std::array<Vec2, 8> hull_{};
  int hullCount_ = 0;
  float bottom_ = 0, top_ = 0;
  Vec2 cutMin_{0, 0}, cutMax_{0, 0};
  bool cut_ = false;
  NavMesh* mesh_ = nullptr;  // set while registered
  uint64_t seenVersion_ = 0;
  Vec3 seenSize_{0, 0, 0};
  bool seenCarve_ = true;
};

struct NavMeshSettings {
  // How walkable cells are grouped into regions before polygons are made. Watershed makes the
  // best polygons and is the slowest; monotone is the fastest and makes long thin polygons
  // (paths still come out straight, the corner search does not depend on polygon shape);
  // layers lies between.
  enum class Partition { Watershed, Monotone, Layers };

  float agentRadius = 0.5f;             // metres of clearance from walls and obstacles
  float agentHeight = 2.0f;             // metres of head room
  float maxClimb = 0.4f;                // metres of step an agent walks up
  float maxSlope = 45.0f;               // degrees
  float cellSize = 0.3f;                // metres, horizontal voxel size
  float cellHeight = 0.2f;              // metres, vertical voxel size
  int tileSize = 64;                    // cells along a tile's side
  int minRegionArea = 64;               // cells²; smaller islands are dropped
  int mergeRegionArea = 400;            // cells²; smaller regions merge into neighbours
  float maxEdgeLength = 12;             // metres
  float maxSimplificationError = 1.3f;  // cells
  Partition partition = Partition::Watershed;
  // Metres between the height samples that fit the detail mesh to the ground; 0 keeps the
  // polygons' own heights, enough for the flat and box-topped ground scenes are made of.
  float detailSampleDistance = 1.8f;
  // Threads a full build uses (0: one per core, at most 8). They build tiles side by side from
  // a copy of the scene's geometry and end with the build; the mesh is the same for any count.
  int buildThreads = 0;
  // Half size of the box in which a path's ends and an agent's position are looked up on the
  // mesh, metres (x and z, then y).
  float queryHorizontal = 2.0f;
  float queryVertical = 4.0f;
  // The widest circle closest-edge searches, metres.
  float maxEdgeSearch = 256;
  // Agent re-plans that a mesh change may cause in one frame (a path query is about 5 µs on
  // a 30..80 m trip, 15 µs in the slow tail). Agents past it keep following their old corners,
  // pathPending() true, and are served oldest request first in the next frames, so N agents
  // have all re-planned within ceil(N / budget) frames. Below 1 is a configuration fault:
  // logged once, 1 is used.
  int replanBudgetPerFrame = 32;
  // New paths (a new destination, a warp) planned in one frame, the same way: agents past it
  // wait with pathPending() true, keeping what corners they have, and are served oldest request
  // first in the next frames. A wanted-level patch lands 40-odd officers in one frame, each
  // asking for its first path at once. Below 1 is a configuration fault: logged once, 1 is used.
  int pathBudgetPerFrame = 16;
};

class NavMesh : public FrameSystem {
 public:
  explicit NavMesh(Runtime& runtime);
  ~NavMesh() override;
  Runtime& runtime() const { return runtime_; }

  NavMeshSettings settings;

  // Builds the whole mesh from the enabled surfaces and carving obstacles of every loaded
  // scene. False when no polygon came out: no walkable ground (no mesh at all), ground all
  // under obstacles (an empty mesh that switching an obstacle off can patch), or a world too
  // large for the tile grid. Called by itself when the mesh is dirty.
  bool build();
  // Builds or rebuilds what is dirty; queries call it. False when there is no mesh.
  bool ensureBuilt();
  bool empty() const { return tileCount_ == 0; }
  // Increments whenever the mesh changes, so agents know to re-plan.
  uint64_t version() const { return version_; }
  int tileCount() const { return tileCount_; }
  int polygonCount() const;

  // The mesh point nearest to `p` within `maxDistance` metres.
  bool samplePosition(const Vec3& p, NavMeshHit& hit, float maxDistance, int areaMask = kAllAreas);
  // A path between the mesh points near `from` and `to` (within queryHorizontal/Vertical).
  // Partial when `to` cannot be reached: the path ends at the reachable point closest to it.
  // Invalid (and false) when either end is off the mesh.
  bool calculatePath(const Vec3& from, const Vec3& to, NavMeshPath& path, int areaMask = kAllAreas);
  // The mesh boundary nearest to `p` (which must be on the mesh), within maxEdgeSearch.
  bool findClosestEdge(const Vec3& p, NavMeshHit& hit, int areaMask = kAllAreas);
  // Traces along the mesh surface from `from` towards `to`: true when an edge blocks the way,
  // with `hit` where; false with `hit.position` at `to` when the line is clear.
  bool raycast(const Vec3& from, const Vec3& to, NavMeshHit& hit, int areaMask = kAllAreas);

  // The mesh's outline seen from above: every polygon edge with no walkable polygon on its
  // other side, as segments (two points each, in order) appended to `out`. Builds what is
  // dirty first; nothing is appended when there is no mesh.
  void outline(std::vector<Vec3>& out);

  // Starts the frame: notices moved surfaces and obstacles, rebuilds what is dirty, and hands
  // this frame's re-plan budget to the agents that have waited longest.
  void beginFrame() override;

  // For agents and benchmarks: the raw Detour objects (null while the mesh is empty).
  const dtNavMesh* detourMesh() const { return mesh_.get(); }
  dtNavMeshQuery* detourQuery() { return query_.get(); }
  const dtQueryFilter& filter(int areaMask);
  // Half size of the box the path ends and agents are looked up in.
  Vec3 queryExtents() const {
    return {settings.queryHorizontal, settings.queryVertical, settings.queryHorizontal};
  }

 private:
  Runtime& runtime_;
  friend class NavMeshSurface;
  friend class NavMeshObstacle;
  friend class NavMeshAgent;
  struct Impl;

  void add(NavMeshSurface& s);
  void remove(NavMeshSurface& s);
  void add(NavMeshObstacle& o);
  void remove(NavMeshObstacle& o);
  void dirtyFootprint(const Vec2& mn, const Vec2& mx);
  // True when `agent` may plan now (its new destination, or a re-plan for a mesh change, within
  // that kind's budget); otherwise it is queued (once) and waits its turn.
  bool takePlan(NavMeshAgent& agent);
  void dropPlan(NavMeshAgent& agent);
  // Counts `agent`'s plan against this frame's budget of its kind; false when that is spent.
  bool grant(const NavMeshAgent& agent);
  int replanBudget();
  int pathBudget();
  // Detour's getPolyHeight for polygon `ref` at `p`, without searching the detail triangles of
  // a polygon whose every vertex lies at one height (the flat ground most of a city is).
  // `over`: `p` is known to be finite and to lie over the polygon.
  bool polyHeight(uint64_t ref, const Vec3& p, float& y, bool over = false);
  // A polygon's outline seen from above and, when it is flat, its height: what an agent keeps
  // of the polygon it stands on, for as long as it stands there and the mesh is unchanged.
  struct PolyOutline {
    uint64_t ref = 0;
    uint64_t version = ~uint64_t{0};  // the mesh's when looked up
    int count = 0;                    // vertices; 0 for a polygon not in the mesh
    bool flat = false;
    float height = 0;
    float verts[6 * 3] = {};  // Detour's polygons have at most six vertices
  };
  void polyOutline(uint64_t ref, PolyOutline& out);
  // Whether polygon `ref` of `tile` is flat, and at what height (kept per polygon).
  bool flatAt(unsigned int ref, const dtMeshTile& tile, const dtPoly& poly, float& height);
  void checkMoved();
  void updateFootprint(NavMeshObstacle& o);

  struct MeshDeleter {
    void operator()(dtNavMesh* m) const;
  };
  struct QueryDeleter {
    void operator()(dtNavMeshQuery* q) const;
  };
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<dtNavMesh, MeshDeleter> mesh_;
  std::unique_ptr<dtNavMeshQuery, QueryDeleter> query_;
  // The same mesh with a small node pool, tried first by path searches: Detour clears a
  // pool's whole lookup table at every search, 32 KB for the full one (kMaxNodes), and most
  // searches visit a few hundred polygons.
  std::unique_ptr<dtNavMeshQuery, QueryDeleter> quickQuery_;
  std::vector<NavMeshSurface*> surfaces_;
  std::vector<NavMeshObstacle*> obstacles_;
  std::vector<NavMeshObstacle*> newObstacles_;  // enabled since the last build: not yet cut
  bool fullDirty_ = true;
  bool tilesDirty_ = false;
  uint64_t version_ = 0;
  int tileCount_ = 0;
  // Agents waiting to plan (a new destination or a re-plan after a mesh change), oldest request
  // first; the first ones of each kind hold this frame's grants. Grows to the number of agents
  // once, then is reused.
  std::vector<NavMeshAgent*> planQueue_;
  int replansThisFrame_ = 0;  // grants handed out plus re-plans made at once, this frame
  int pathsThisFrame_ = 0;    // the same for new paths
  bool budgetReported_ = false;
  bool pathBudgetReported_ = false;
};

// Moves its object along path corners on the mesh: accelerates to `speed`, turns its facing
// at `angularSpeed`, and brakes to halt within `stoppingDistance` of the destination. Paths
// are planned at the agent's next frame step after setDestination (pathPending() is true until
// then) and again whenever the mesh changes, within the mesh's per-frame budgets
// (NavMeshSettings::pathBudgetPerFrame, replanBudgetPerFrame): an agent past them keeps its
// old corners, with pathPending() true, until its turn. There is no local avoidance. The
// agent's radius and height do not change the mesh, which is built for NavMeshSettings' agent.
class NavMeshAgent final : public Component {
 public:
  CITYWIDE_FIELDS(NavMeshAgent);
  ~NavMeshAgent() override;

  float speed = 3.5f;          // metres per second
  float acceleration = 8;      // metres per second²
  float angularSpeed = 120;    // degrees per second
  float stoppingDistance = 0;  // metres
  float radius = 0.5f;
  float height = 2;
  float baseOffset = 0;  // metres from the mesh surface up to the transform's position
  bool autoBraking = true;
  bool isStopped = false;  // keeps the path but brakes to a halt
  bool updatePosition = true;
  bool updateRotation = true;
  int areaMask = kAllAreas;

  // Asks for a path to `target`; false when the agent is not active and enabled. A target
  // within kSameDestination of the one the current path was planned for keeps that path, no
  // plan made, while the path holds: it is complete (a partial one is planned again), the
  // agent has not been moved by other code since, and its areaMask is the same. A mesh change
  // is re-planned as usual, within the budget.
  bool setDestination(const Vec3& target);
  // Metres: a third of the default mesh cell, below what the mesh's edges are good to.
  static constexpr float kSameDestination = 0.1f;
  Vec3 destination() const { return destination_; }
  // Metres along the path still to go; 0 with no path.
  float remainingDistance() const;
  bool hasPath() const { return !path_.corners.empty(); }
  // A path is asked for and not planned yet: a new destination until the next step (or, past
  // the frame's budget, its turn), or a re-plan after a mesh change while it waits for its turn.
  bool pathPending() const { return pending_ || queued_ != Queued::None; }
  PathStatus pathStatus() const { return path_.status; }
  const NavMeshPath& path() const { return path_; }
  // Follows `path` from now (its corners as given). False when it is invalid or empty.
  bool setPath(const NavMeshPath& path);
  Vec3 velocity() const { return velocity_; }
  void setVelocity(const Vec3& v) { velocity_ = v; }
  // The corner the agent is heading for (its position when it has no path).
  Vec3 steeringTarget() const;
  bool isOnNavMesh() const;
  // The agent's position on the mesh (its transform's less baseOffset when it follows it).
  Vec3 nextPosition() const { return navPosition_; }
  void resetPath();
  // Moves the agent to the mesh point nearest `position`; false when none is near. The
  // destination is kept and planned again from there.
  bool warp(const Vec3& position);

  // Paths this agent has planned (new destinations, warps, re-plans); for tests and profiles.
  uint64_t planCount() const { return planCount_; }
  // Times this agent has been looked up on the mesh; for tests and profiles.
  uint64_t placeCount() const { return placeCount_; }

 protected:
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  friend class NavMesh;
  enum class Queued : uint8_t { None, Waiting, Granted };
  bool place(const Vec3& p) const;  // finds the mesh polygon under p
  bool onMesh(NavMesh& nav) const;  // isOnNavMesh, once the mesh is known to be built
  void plan();
  // Moves along the path by one frame; gives the turn toward the way it went, if any.
  std::optional<Quat> step(NavMesh& nav, float dt);
  // Puts the transform where the agent stands, turned by `turn`.
  void writeTransform(const std::optional<Quat>& turn = std::nullopt);

  // What every frame's update reads, even of an agent standing still, comes first, after the
  // public settings: a crowd's agents are read each frame and their lines are seldom cached.
  NavMesh* mesh_ = nullptr;  // the runtime's, from the first enable
  NavMeshPath path_;
  Vec3 velocity_{0, 0, 0};
  Vec3 written_{0, 0, 0};  // the transform position last written
  bool hasWritten_ = false;
  bool pending_ = false;
  bool wantsPath_ = false;  // a destination is set: re-plan when the mesh changes
  bool movedSincePlan_ = false;
  uint64_t planVersion_ = 0;
  // Lazily placed on the mesh, so const queries may place it.
  mutable uint64_t placedVersion_ = ~uint64_t{0};
  mutable uint64_t polyRef_ = 0;
  mutable Vec3 navPosition_{0, 0, 0};
  size_t corner_ = 0;  // index of the corner being steered for

  Vec3 destination_{0, 0, 0};
  uint64_t planCount_ = 0;
  mutable Vec3 placedFrom_{0, 0, 0};  // the point the last placement looked from
  mutable uint64_t placeCount_ = 0;
  // What the current path was planned for and with, and whether other code has moved the agent
  // off it since (movedSincePlan_): a re-given destination keeps the path only while these
  // still hold.
  Vec3 planTarget_{0, 0, 0};
  int planMask_ = kAllAreas;
  Queued queued_ = Queued::None;       // in the mesh's plan queue unless None
  NavMesh* queueMesh_ = nullptr;       // the mesh whose queue holds it
  std::vector<unsigned int> visited_;  // polygons crossed by one step (Detour's refs)
  NavMesh::PolyOutline standing_;      // the polygon at polyRef_, as last looked up
};

}  // namespace citywide::platform
