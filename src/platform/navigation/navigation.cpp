#include "platform/navigation/navigation.hpp"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <type_traits>

#include "platform/runtime/log.hpp"

namespace citywide::platform {

namespace {

// Detour's A* node pool (its node index is 16 bits) and the longest paths kept. A path that
// needs more is returned partial, as far as the search got.
constexpr int kMaxNodes = 65535;
// The quick search's pool. A search that runs out of it is made again with the full pool; one
// that does not finds what the full pool would (the pool's size changes only how fast a node
// is looked up, never which nodes are made or the order they are opened in).
constexpr int kQuickNodes = 2048;
constexpr int kMaxPathPolys = 4096;
constexpr int kMaxCorners = 1024;
constexpr int kMaxVisited = 16;
constexpr int kVertsPerPoly = 6;
// dtPolyRef is 32 bits: tile and polygon indices share 22 of them, the rest is the salt.
constexpr int kRefIndexBits = 22;

inline const float* fp(const Vec3& v) {
  return &v.x;
}
inline float* fp(Vec3& v) {
  return &v.x;
}

bool overlaps(const Vec2& amin, const Vec2& amax, const Vec2& bmin, const Vec2& bmax) {
  return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y;
}

// The four corners of a surface's top face, in world space, counter-clockwise seen from above
// as Recast's walkable-slope test expects.
std::array<Vec3, 4> surfaceTop(const NavMeshSurface& s) {
  const Transform& t = s.transform();
  const Vec3 h = s.size * 0.5f;
  return {t.transformPoint({-h.x, h.y, -h.z}), t.transformPoint({-h.x, h.y, h.z}),
          t.transformPoint({h.x, h.y, h.z}), t.transformPoint({h.x, h.y, -h.z})};
}

float cross2(const Vec2& o, const Vec2& a, const Vec2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

}  // namespace

float NavMeshPath::length() const {
  float sum = 0;
  for (size_t i = 1; i < corners.size(); ++i) sum += distance(corners[i - 1], corners[i]);
  return sum;
}

// --- the builder ------------------------------------------------------------------------------

struct NavMesh::Impl {
  rcContext ctx{false};
  dtQueryFilter filter;
  // The tile grid, fixed by the surfaces at the last full build.
  Vec3 origin{0, 0, 0};
  float minY = 0, maxY = 0;
  float tileWorld = 0;
  int tilesX = 0, tilesZ = 0;
  std::vector<char> dirtyTiles;
  // Query scratch, sized once.
  std::vector<dtPolyRef> polys = std::vector<dtPolyRef>(kMaxPathPolys);
  std::vector<float> straight = std::vector<float>(kMaxCorners * 3);
  // The last path's goal as found on the mesh: a crowd sent at the player plans to the same
  // point many times in a frame (a patch of officers landing, hunters closing in).
  struct Goal {
    bool known = false;
    Vec3 point{0, 0, 0}, extents{0, 0, 0};
    int areaMask = 0;
    uint64_t version = 0;
    dtPolyRef ref = 0;
    Vec3 nearest{0, 0, 0};
  };
  Goal goal;

  // What tiles are built from, copied out of the components on the game thread so tiles can
  // be built on several threads.
  struct SurfaceInput {
    std::array<Vec3, 4> top;
    Vec2 min, max;
    unsigned char area;  // Recast's: ours + 1
  };
  struct ObstacleInput {
    float verts[8 * 3];
    int count;
    float bottom, top;
    Vec2 min, max;
  };
  // Per tile (by Detour's tile index) and polygon: whether the polygon is flat, and at what
  // height. Cleared whenever the mesh changes.
  struct TileHeights {
    unsigned int salt = 0;
    std::vector<uint8_t> state;  // kHeightUnknown, kHeightFlat, kHeightUneven
    std::vector<float> height;
  };
  static constexpr uint8_t kHeightUnknown = 0, kHeightFlat = 1, kHeightUneven = 2;
  std::vector<TileHeights> heights;
  uint64_t heightsVersion = ~uint64_t{0};

  NavMeshSettings settings;
  std::vector<SurfaceInput> surfaceInputs;
  std::vector<ObstacleInput> obstacleInputs;
  void snapshot(const NavMesh& nav);

  // Builds one tile's Detour data; null when the tile has no walkable polygon. Reads only the
  // snapshot and the grid.
  unsigned char* buildTile(rcContext& ctx, int tx, int tz, int& dataSize) const;
};

void NavMesh::Impl::snapshot(const NavMesh& nav) {
  settings = nav.settings;
  surfaceInputs.clear();
  for (const NavMeshSurface* surface : nav.surfaces_) {
    if (surface->area < 0 || surface->area >= kMaxAreas) continue;
    SurfaceInput in{surfaceTop(*surface),
                    {FLT_MAX, FLT_MAX},
                    {-FLT_MAX, -FLT_MAX},
                    static_cast<unsigned char>(surface->area + 1)};
    for (const Vec3& v : in.top) {
      in.min = glm::min(in.min, Vec2{v.x, v.z});
      in.max = glm::max(in.max, Vec2{v.x, v.z});
    }
    surfaceInputs.push_back(in);
  }
  obstacleInputs.clear();
  for (const NavMeshObstacle* ob : nav.obstacles_) {
    if (!ob->cut_) continue;
    ObstacleInput in{{}, ob->hullCount_, ob->bottom_, ob->top_, ob->cutMin_, ob->cutMax_};
    for (int i = 0; i < ob->hullCount_; ++i) {
      in.verts[i * 3 + 0] = ob->hull_[i].x;
      in.verts[i * 3 + 1] = ob->bottom_;
      in.verts[i * 3 + 2] = ob->hull_[i].y;
    }
    obstacleInputs.push_back(in);
  }
}

unsigned char* NavMesh::Impl::buildTile(rcContext& ctx, int tx, int tz, int& dataSize) const {
  const NavMeshSettings& s = settings;
  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.maxSlope;
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(s.maxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(s.maxEdgeLength / cfg.cs);
  cfg.maxSimplificationError = s.maxSimplificationError;
  cfg.minRegionArea = s.minRegionArea;
  cfg.mergeRegionArea = s.mergeRegionArea;
  cfg.maxVertsPerPoly = kVertsPerPoly;
  cfg.tileSize = s.tileSize;
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = cfg.tileSize + cfg.borderSize * 2;
  cfg.height = cfg.width;
  cfg.detailSampleDist = s.detailSampleDistance;
  cfg.detailSampleMaxError = cfg.ch;
  const float border = cfg.borderSize * cfg.cs;
  const Vec3 tmin{origin.x + tx * tileWorld, minY, origin.z + tz * tileWorld};
  const Vec3 tmax{tmin.x + tileWorld, maxY, tmin.z + tileWorld};
  cfg.bmin[0] = tmin.x - border;
  cfg.bmin[1] = tmin.y;
  cfg.bmin[2] = tmin.z - border;
  cfg.bmax[0] = tmax.x + border;
  cfg.bmax[1] = tmax.y;
  cfg.bmax[2] = tmax.z + border;
  const Vec2 bmin2{cfg.bmin[0], cfg.bmin[2]}, bmax2{cfg.bmax[0], cfg.bmax[2]};

  // Recast's objects, freed on every way out.
  struct Owned {
    rcHeightfield* hf = nullptr;
    rcCompactHeightfield* chf = nullptr;
    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;
    rcPolyMeshDetail* dmesh = nullptr;
    ~Owned() {
      rcFreeHeightField(hf);
      rcFreeCompactHeightfield(chf);
      rcFreeContourSet(cset);
      rcFreePolyMesh(pmesh);
      rcFreePolyMeshDetail(dmesh);
    }
  } o;

  o.hf = rcAllocHeightfield();
  if (!o.hf ||
      !rcCreateHeightfield(&ctx, *o.hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return nullptr;
  bool any = false;
  static constexpr int kTris[6] = {0, 1, 2, 0, 2, 3};
  for (const SurfaceInput& in : surfaceInputs) {
    if (!overlaps(in.min, in.max, bmin2, bmax2)) continue;
    unsigned char areas[2] = {0, 0};
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, fp(in.top[0]), 4, kTris, 2, areas);
    // Recast's area 0 means "not walkable", so our area i is stored as i + 1.
    for (unsigned char& a : areas)
      if (a) a = in.area;
    if (!rcRasterizeTriangles(&ctx, fp(in.top[0]), 4, kTris, areas, 2, *o.hf, cfg.walkableClimb))
      return nullptr;
    any = true;
  }
  if (!any) return nullptr;
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *o.hf);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *o.hf);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *o.hf);

  o.chf = rcAllocCompactHeightfield();
  if (!o.chf ||
      !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *o.hf, *o.chf))
    return nullptr;
  rcFreeHeightField(o.hf);
  o.hf = nullptr;

  // Obstacles are cut before erosion, so the agent radius keeps agents clear of them as it
  // does of the ground's edges. Ground under an obstacle is cut down to an agent's height
  // below it: nobody fits underneath.
  for (const ObstacleInput& in : obstacleInputs) {
    if (!overlaps(in.min, in.max, bmin2, bmax2)) continue;
    rcMarkConvexPolyArea(&ctx, in.verts, in.count, in.bottom - s.agentHeight, in.top, RC_NULL_AREA,
                         *o.chf);
  }
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *o.chf)) return nullptr;
  switch (s.partition) {
    case NavMeshSettings::Partition::Watershed:
      if (!rcBuildDistanceField(&ctx, *o.chf) ||
          !rcBuildRegions(&ctx, *o.chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea))
        return nullptr;
      break;
    case NavMeshSettings::Partition::Monotone:
      if (!rcBuildRegionsMonotone(&ctx, *o.chf, cfg.borderSize, cfg.minRegionArea,
                                  cfg.mergeRegionArea))
        return nullptr;
      break;
    case NavMeshSettings::Partition::Layers:
      if (!rcBuildLayerRegions(&ctx, *o.chf, cfg.borderSize, cfg.minRegionArea)) return nullptr;
      break;
  }

  o.cset = rcAllocContourSet();
  if (!o.cset ||
      !rcBuildContours(&ctx, *o.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *o.cset))
    return nullptr;
  if (o.cset->nconts == 0) return nullptr;
  o.pmesh = rcAllocPolyMesh();
  if (!o.pmesh || !rcBuildPolyMesh(&ctx, *o.cset, cfg.maxVertsPerPoly, *o.pmesh)) return nullptr;
  o.dmesh = rcAllocPolyMeshDetail();
  if (!o.dmesh || !rcBuildPolyMeshDetail(&ctx, *o.pmesh, *o.chf, cfg.detailSampleDist,
                                         cfg.detailSampleMaxError, *o.dmesh))
    return nullptr;
  if (o.pmesh->npolys == 0 || o.pmesh->nverts >= 0xffff) return nullptr;

  for (int i = 0; i < o.pmesh->npolys; ++i) {
    const int area = o.pmesh->areas[i] - 1;
    o.pmesh->areas[i] = static_cast<unsigned char>(area);
    o.pmesh->flags[i] = static_cast<unsigned short>(1u << area);
  }
  dtNavMeshCreateParams p{};
  p.verts = o.pmesh->verts;
  p.vertCount = o.pmesh->nverts;
  p.polys = o.pmesh->polys;
  p.polyAreas = o.pmesh->areas;
  p.polyFlags = o.pmesh->flags;
  p.polyCount = o.pmesh->npolys;
  p.nvp = o.pmesh->nvp;
  p.detailMeshes = o.dmesh->meshes;
  p.detailVerts = o.dmesh->verts;
  p.detailVertsCount = o.dmesh->nverts;
  p.detailTris = o.dmesh->tris;
  p.detailTriCount = o.dmesh->ntris;
  p.walkableHeight = s.agentHeight;
  p.walkableRadius = s.agentRadius;
  p.walkableClimb = s.maxClimb;
  p.tileX = tx;
  p.tileY = tz;
  p.tileLayer = 0;
  rcVcopy(p.bmin, o.pmesh->bmin);
  rcVcopy(p.bmax, o.pmesh->bmax);
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  if (!dtCreateNavMeshData(&p, &data, &dataSize)) return nullptr;
  return data;
}

// --- the mesh ---------------------------------------------------------------------------------

void NavMesh::MeshDeleter::operator()(dtNavMesh* m) const {
  dtFreeNavMesh(m);
}
void NavMesh::QueryDeleter::operator()(dtNavMeshQuery* q) const {
  dtFreeNavMeshQuery(q);
}

NavMesh::NavMesh(Runtime& runtime) : runtime_(runtime), impl_(std::make_unique<Impl>()) {}

NavMesh::~NavMesh() {
  for (NavMeshSurface* s : surfaces_) s->mesh_ = nullptr;
  for (NavMeshObstacle* o : obstacles_) o->mesh_ = nullptr;
  for (NavMeshAgent* a : planQueue_) {
    a->queued_ = NavMeshAgent::Queued::None;
    a->queueMesh_ = nullptr;
  }
}

int NavMesh::polygonCount() const {
  if (!mesh_) return 0;
  int n = 0;
  const dtNavMesh& m = *mesh_;
  for (int i = 0; i < m.getMaxTiles(); ++i)
    if (const dtMeshTile* t = m.getTile(i); t && t->header) n += t->header->polyCount;
  return n;
}

bool NavMesh::build() {
  fullDirty_ = false;
  tilesDirty_ = false;
  ++version_;
  quickQuery_.reset();
  query_.reset();
  mesh_.reset();
  tileCount_ = 0;
  Impl& im = *impl_;
  im.tilesX = im.tilesZ = 0;
  im.dirtyTiles.clear();
  newObstacles_.clear();

  if (settings.cellSize <= 0 || settings.cellHeight <= 0 || settings.tileSize < 8) {
    log::error(
        "NavMesh: cell size {} m, cell height {} m and tile size {} cells must be positive "
        "(tile size at least 8); no navigation mesh built",
        settings.cellSize, settings.cellHeight, settings.tileSize);
    return false;
  }
  Vec3 mn{FLT_MAX, FLT_MAX, FLT_MAX}, mx{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  bool any = false;
  for (NavMeshSurface* s : surfaces_) {
    s->seenVersion_ = s->transform().version();
    s->seenSize_ = s->size;
    if (s->area < 0 || s->area >= kMaxAreas) {
      if (!s->reported_)
        log::error("{}: NavMeshSurface area {} is outside 0..{}; the surface is skipped",
                   s->gameObject().path(), s->area, kMaxAreas - 1);
      s->reported_ = true;
      continue;
    }
    for (const Vec3& v : surfaceTop(*s)) {
      mn = glm::min(mn, v);
      mx = glm::max(mx, v);
    }
    any = true;
  }
  if (!any) return false;

  im.origin = mn;
  // The lowest ground lies just below a cell boundary, so its voxel tops (rounded up to whole
  // cells) come out at its true height rather than a cell above it.
  im.minY = mn.y - 5 * settings.cellHeight + 0.01f * settings.cellHeight;
  im.maxY = mx.y + settings.agentHeight + 1;
  im.tileWorld = settings.tileSize * settings.cellSize;
  im.tilesX = std::max(1, static_cast<int>(std::ceil((mx.x - mn.x) / im.tileWorld)));
  im.tilesZ = std::max(1, static_cast<int>(std::ceil((mx.z - mn.z) / im.tileWorld)));
  const int tiles = im.tilesX * im.tilesZ;
  const int tileBits = static_cast<int>(dtIlog2(dtNextPow2(static_cast<unsigned>(tiles))));
  const int polyBits = std::min(16, kRefIndexBits - tileBits);
  if (polyBits < 8) {
    log::error("NavMesh: {} x {} tiles are too many for one mesh; raise the tile size", im.tilesX,
               im.tilesZ);
    im.tilesX = im.tilesZ = 0;
    return false;
  }
  dtNavMeshParams params{};
  rcVcopy(params.orig, fp(im.origin));
  params.tileWidth = im.tileWorld;
  params.tileHeight = im.tileWorld;
  params.maxTiles = tiles;
  params.maxPolys = 1 << polyBits;
  mesh_.reset(dtAllocNavMesh());
  query_.reset(dtAllocNavMeshQuery());
  quickQuery_.reset(dtAllocNavMeshQuery());
  if (!mesh_ || !query_ || !quickQuery_ || dtStatusFailed(mesh_->init(&params)) ||
      dtStatusFailed(query_->init(mesh_.get(), kMaxNodes)) ||
      dtStatusFailed(quickQuery_->init(mesh_.get(), kQuickNodes))) {
    log::error("NavMesh: Detour could not be set up for {} tiles", tiles);
    query_.reset();
    quickQuery_.reset();
    mesh_.reset();
    return false;
  }
  im.dirtyTiles.assign(tiles, 0);
  for (NavMeshObstacle* o : obstacles_) updateFootprint(*o);
  im.snapshot(*this);

  // Tiles are independent: workers build them from the snapshot, taking the next index in
  // turn, and the game thread adds them in index order, so the mesh is the same whatever the
  // number of threads. The workers live only for this call.
  std::vector<std::pair<unsigned char*, int>> built(tiles, {nullptr, 0});
  std::atomic<int> next{0};
  const auto work = [&] {
    rcContext ctx(false);
    for (int i = next++; i < tiles; i = next++)
      built[i].first = im.buildTile(ctx, i % im.tilesX, i / im.tilesX, built[i].second);
  };
  int threads = settings.buildThreads > 0
                    ? settings.buildThreads
                    : static_cast<int>(std::min(8u, std::thread::hardware_concurrency()));
  threads = std::clamp(threads, 1, std::max(1, tiles / 4));
  {
    std::vector<std::jthread> workers;
    try {
      for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running and this one share the tiles left.
    }
    work();
  }
  for (auto& [data, size] : built) {
    if (!data) continue;
    if (dtStatusFailed(mesh_->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) {
      dtFree(data);
      continue;
    }
    ++tileCount_;
  }
  // A mesh whose every tile came out empty (ground all under obstacles) is kept, tiles and
  // all, so that switching an obstacle off can patch it.
  return tileCount_ > 0;
}

void NavMesh::outline(std::vector<Vec3>& out) {
  if (!ensureBuilt() || !mesh_) return;
  const dtNavMesh& mesh = *mesh_;
  for (int t = 0; t < mesh.getMaxTiles(); ++t) {
    const dtMeshTile* tile = mesh.getTile(t);
    if (!tile || !tile->header) continue;
    for (int p = 0; p < tile->header->polyCount; ++p) {
      const dtPoly& poly = tile->polys[p];
      if (poly.getType() != DT_POLYTYPE_GROUND) continue;
      for (int e = 0; e < poly.vertCount; ++e) {
        bool open = poly.neis[e] == 0;
        if (!open && (poly.neis[e] & DT_EXT_LINK)) {
          // An edge on a tile border is inside the mesh only when it is linked to a
          // polygon of the neighbouring tile.
          open = true;
          for (unsigned l = poly.firstLink; l != DT_NULL_LINK; l = tile->links[l].next)
            if (tile->links[l].edge == e) {
              open = false;
              break;
            }
        }
        if (!open) continue;
        const float* a = &tile->verts[poly.verts[e] * 3];
        const float* b = &tile->verts[poly.verts[(e + 1) % poly.vertCount] * 3];
        out.emplace_back(a[0], a[1], a[2]);
        out.emplace_back(b[0], b[1], b[2]);
      }
    }
  }
}

bool NavMesh::ensureBuilt() {
  if (fullDirty_) return build();
  if (!newObstacles_.empty()) {
    for (NavMeshObstacle* o : newObstacles_) {
      updateFootprint(*o);
      if (o->cut_) dirtyFootprint(o->cutMin_, o->cutMax_);
    }
    newObstacles_.clear();
  }
  if (tilesDirty_) {
    tilesDirty_ = false;
    Impl& im = *impl_;
    if (!mesh_) {
      // An empty mesh has no tiles to patch: only surfaces can give it any.
      return false;
    }
    ++version_;
    im.snapshot(*this);
    for (int z = 0; z < im.tilesZ; ++z)
      for (int x = 0; x < im.tilesX; ++x) {
        char& dirty = im.dirtyTiles[z * im.tilesX + x];
        if (!dirty) continue;
        dirty = 0;
        if (const dtTileRef old = mesh_->getTileRefAt(x, z, 0)) {
          mesh_->removeTile(old, nullptr, nullptr);
          --tileCount_;
        }
        int size = 0;
        unsigned char* data = im.buildTile(im.ctx, x, z, size);
        if (!data) continue;
        if (dtStatusFailed(mesh_->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) {
          dtFree(data);
          continue;
        }
        ++tileCount_;
      }
  }
  return mesh_ != nullptr;
}

void NavMesh::beginFrame() {
  checkMoved();
  ensureBuilt();
  // Each budget goes first to those that have waited longest; what is left serves the agents
  // that ask during the frame, in the order they step.
  replansThisFrame_ = pathsThisFrame_ = 0;
  for (NavMeshAgent* a : planQueue_)
    a->queued_ = grant(*a) ? NavMeshAgent::Queued::Granted : NavMeshAgent::Queued::Waiting;
}

bool NavMesh::grant(const NavMeshAgent& agent) {
  // A new destination counts against the budget for new paths, a re-plan against its own.
  int& used = agent.pending_ ? pathsThisFrame_ : replansThisFrame_;
  if (used >= (agent.pending_ ? pathBudget() : replanBudget())) return false;
  ++used;
  return true;
}

namespace {
// A per-frame budget as set; below 1 is a configuration fault, reported once, and 1 is used.
int budgetOf(int value, const char* name, bool& reported) {
  if (value >= 1) return value;
  if (!reported) log::error("NavMesh: {} {} must be at least 1; 1 is used", name, value);
  reported = true;
  return 1;
}
}  // namespace

int NavMesh::pathBudget() {
  return budgetOf(settings.pathBudgetPerFrame, "pathBudgetPerFrame", pathBudgetReported_);
}

int NavMesh::replanBudget() {
  return budgetOf(settings.replanBudgetPerFrame, "replanBudgetPerFrame", budgetReported_);
}

bool NavMesh::takePlan(NavMeshAgent& agent) {
  switch (agent.queued_) {
    case NavMeshAgent::Queued::Granted:
      return true;
    case NavMeshAgent::Queued::Waiting:
      return false;
    case NavMeshAgent::Queued::None:
      break;
  }
  if (grant(agent)) return true;
  agent.queued_ = NavMeshAgent::Queued::Waiting;
  agent.queueMesh_ = this;
  planQueue_.push_back(&agent);
  return false;
}

void NavMesh::dropPlan(NavMeshAgent& agent) {
  // Served agents are near the front, so the search is short.
  if (const auto it = std::find(planQueue_.begin(), planQueue_.end(), &agent);
      it != planQueue_.end())
    planQueue_.erase(it);
  agent.queued_ = NavMeshAgent::Queued::None;
  agent.queueMesh_ = nullptr;
}

void NavMesh::checkMoved() {
  for (NavMeshSurface* s : surfaces_)
    if (s->transform().version() != s->seenVersion_ || s->size != s->seenSize_) fullDirty_ = true;
  for (NavMeshObstacle* o : obstacles_)
    if (o->transform().version() != o->seenVersion_ || o->carve != o->seenCarve_ ||
        o->size != o->seenSize_) {
      if (o->cut_) dirtyFootprint(o->cutMin_, o->cutMax_);
      updateFootprint(*o);
      if (o->cut_) dirtyFootprint(o->cutMin_, o->cutMax_);
    }
}

void NavMesh::updateFootprint(NavMeshObstacle& o) {
  o.seenVersion_ = o.transform().version();
  o.seenCarve_ = o.carve;
  o.seenSize_ = o.size;
  o.cut_ = o.carve;
  if (!o.carve) return;
  // The box's eight corners, projected on the ground; their convex hull is what is cut.
  const Transform& t = o.transform();
  const Vec3 h = o.size * 0.5f;
  std::array<Vec2, 8> pts;
  float bottom = FLT_MAX, top = -FLT_MAX;
  for (int i = 0; i < 8; ++i) {
    const Vec3 w = t.transformPoint({i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z});
    pts[i] = {w.x, w.z};
    bottom = std::min(bottom, w.y);
    top = std::max(top, w.y);
  }
  std::sort(pts.begin(), pts.end(),
            [](const Vec2& a, const Vec2& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  // Andrew's monotone chain; at most 8 points in, so the hull fits in 8 (plus one while built).
  std::array<Vec2, 17> hull;
  int k = 0;
  for (int i = 0; i < 8; ++i) {
    while (k >= 2 && cross2(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  for (int i = 6, lo = k + 1; i >= 0; --i) {
    while (k >= lo && cross2(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  o.hullCount_ = std::max(0, std::min(k - 1, 8));
  Vec2 mn{FLT_MAX, FLT_MAX}, mx{-FLT_MAX, -FLT_MAX};
  for (int i = 0; i < o.hullCount_; ++i) {
    o.hull_[i] = hull[i];
    mn = glm::min(mn, hull[i]);
    mx = glm::max(mx, hull[i]);
  }
  if (o.hullCount_ < 3) {
    o.cut_ = false;  // a flat box cuts nothing
    return;
  }
  o.bottom_ = bottom;
  o.top_ = top;
  // Erosion reaches the agent radius beyond the cut.
  const Vec2 grow{settings.agentRadius, settings.agentRadius};
  o.cutMin_ = mn - grow;
  o.cutMax_ = mx + grow;
}

void NavMesh::dirtyFootprint(const Vec2& mn, const Vec2& mx) {
  Impl& im = *impl_;
  if (fullDirty_ || im.tilesX == 0) return;
  // A tile is built from its own square plus a border of cells around it.
  const float border =
      (std::ceil(settings.agentRadius / settings.cellSize) + 3) * settings.cellSize;
  const auto index = [&](float v, float origin, int count) {
    return std::clamp(static_cast<int>(std::floor((v - origin) / im.tileWorld)), 0, count - 1);
  };
  const int x0 = index(mn.x - border, im.origin.x, im.tilesX);
  const int x1 = index(mx.x + border, im.origin.x, im.tilesX);
  const int z0 = index(mn.y - border, im.origin.z, im.tilesZ);
  const int z1 = index(mx.y + border, im.origin.z, im.tilesZ);
  for (int z = z0; z <= z1; ++z)
    for (int x = x0; x <= x1; ++x) im.dirtyTiles[z * im.tilesX + x] = 1;
  tilesDirty_ = true;
}

void NavMesh::add(NavMeshSurface& s) {
  s.mesh_ = this;
  surfaces_.push_back(&s);
  fullDirty_ = true;
}
void NavMesh::remove(NavMeshSurface& s) {
  s.mesh_ = nullptr;
  std::erase(surfaces_, &s);
  fullDirty_ = true;
}
void NavMesh::add(NavMeshObstacle& o) {
  o.mesh_ = this;
  obstacles_.push_back(&o);
  // Cut at the next build or query, so the fields set after addComponent are the ones cut.
  o.cut_ = false;
  newObstacles_.push_back(&o);
}
void NavMesh::remove(NavMeshObstacle& o) {
  o.mesh_ = nullptr;
  std::erase(obstacles_, &o);
  std::erase(newObstacles_, &o);
  if (o.cut_) dirtyFootprint(o.cutMin_, o.cutMax_);
  o.cut_ = false;
}

const dtQueryFilter& NavMesh::filter(int areaMask) {
  impl_->filter.setIncludeFlags(static_cast<unsigned short>(areaMask & 0xffff));
  impl_->filter.setExcludeFlags(0);
  return impl_->filter;
}

// --- queries ----------------------------------------------------------------------------------

bool NavMesh::samplePosition(const Vec3& p, NavMeshHit& hit, float maxDistance, int areaMask) {
  hit = NavMeshHit{};
  if (!ensureBuilt() || !(maxDistance >= 0)) return false;
  const Vec3 ext{maxDistance, maxDistance, maxDistance};
  dtPolyRef ref = 0;
  Vec3 nearest;
  if (dtStatusFailed(
          query_->findNearestPoly(fp(p), fp(ext), &filter(areaMask), &ref, fp(nearest))) ||
      !ref)
    return false;
  const float d = distance(p, nearest);
  if (d > maxDistance) return false;
  unsigned char area = 0;
  mesh_->getPolyArea(ref, &area);
  hit.position = nearest;
  hit.distance = d;
  hit.area = area;
  hit.hit = true;
  return true;
}

bool NavMesh::calculatePath(const Vec3& from, const Vec3& to, NavMeshPath& path, int areaMask) {
  path.clear();
  if (!ensureBuilt()) return false;
  Impl& im = *impl_;
  const dtQueryFilter& f = filter(areaMask);
  const Vec3 ext = queryExtents();
  dtPolyRef startRef = 0, endRef = 0;
  Vec3 start, end;
  query_->findNearestPoly(fp(from), fp(ext), &f, &startRef, fp(start));
  // The same bits looked up on the same mesh give the same polygon and point.
  Impl::Goal& g = im.goal;
  auto same = [](const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; };
  if (!g.known || g.version != version_ || g.areaMask != areaMask || !same(g.point, to) ||
      !same(g.extents, ext)) {
    g.ref = 0;
    query_->findNearestPoly(fp(to), fp(ext), &f, &g.ref, fp(g.nearest));
    g = {true, to, ext, areaMask, version_, g.ref, g.nearest};
  }
  endRef = g.ref;
  end = g.nearest;
  if (!startRef || !endRef) return false;
  int n = 0;
  const dtStatus quick = quickQuery_->findPath(startRef, endRef, fp(start), fp(end), &f,
                                               im.polys.data(), &n, kMaxPathPolys);
  if (dtStatusDetail(quick, DT_OUT_OF_NODES))
    query_->findPath(startRef, endRef, fp(start), fp(end), &f, im.polys.data(), &n, kMaxPathPolys);
  if (n == 0) return false;
  const bool complete = im.polys[n - 1] == endRef;
  if (!complete) query_->closestPointOnPoly(im.polys[n - 1], fp(end), fp(end), nullptr);
  int corners = 0;
  query_->findStraightPath(fp(start), fp(end), im.polys.data(), n, im.straight.data(), nullptr,
                           nullptr, &corners, kMaxCorners);
  if (corners == 0) return false;
  path.corners.resize(corners);
  for (int i = 0; i < corners; ++i)
    path.corners[i] = {im.straight[i * 3], im.straight[i * 3 + 1], im.straight[i * 3 + 2]};
  path.status = complete ? PathStatus::Complete : PathStatus::Partial;
  return true;
}

bool NavMesh::findClosestEdge(const Vec3& p, NavMeshHit& hit, int areaMask) {
  hit = NavMeshHit{};
  if (!ensureBuilt()) return false;
  const dtQueryFilter& f = filter(areaMask);
  const Vec3 ext = queryExtents();
  dtPolyRef ref = 0;
  Vec3 start;
  query_->findNearestPoly(fp(p), fp(ext), &f, &ref, fp(start));
  if (!ref) return false;
  // The search shrinks its circle to the nearest wall found so far, so a wide limit costs only
  // the polygons nearer than the nearest wall.
  float dist = 0;
  Vec3 pos{0, 0, 0}, normal{0, 0, 0};
  const float limit = settings.maxEdgeSearch;
  if (dtStatusFailed(
          query_->findDistanceToWall(ref, fp(start), limit, &f, &dist, fp(pos), fp(normal))) ||
      dist >= limit)
    return false;
  unsigned char area = 0;
  mesh_->getPolyArea(ref, &area);
  hit.position = pos;
  hit.normal = normal;
  hit.distance = dist;
  hit.area = area;
  hit.hit = true;
  return true;
}

bool NavMesh::raycast(const Vec3& from, const Vec3& to, NavMeshHit& hit, int areaMask) {
  hit = NavMeshHit{};
  if (!ensureBuilt()) return false;
  Impl& im = *impl_;
  const dtQueryFilter& f = filter(areaMask);
  const Vec3 ext = queryExtents();
  dtPolyRef ref = 0;
  Vec3 start;
  query_->findNearestPoly(fp(from), fp(ext), &f, &ref, fp(start));
  if (!ref) {
    // Off the mesh the way is blocked where it starts.
    hit.position = from;
    hit.hit = true;
    return true;
  }
  float t = 0;
  Vec3 normal{0, 0, 0};
  int n = 0;
  query_->raycast(ref, fp(start), fp(to), &f, &t, fp(normal), im.polys.data(), &n, kMaxPathPolys);
  const bool blocked = t <= 1;  // FLT_MAX when the ray reaches `to`
  Vec3 end = blocked ? start + (to - start) * t : to;
  const dtPolyRef last = n > 0 ? im.polys[n - 1] : ref;
  float y = end.y;
  if (dtStatusSucceed(query_->getPolyHeight(last, fp(end), &y))) end.y = y;
  unsigned char area = 0;
  mesh_->getPolyArea(last, &area);
  hit.position = end;
  hit.normal = blocked ? normal : Vec3{0, 0, 0};
  hit.distance = distance(start, end);
  hit.area = area;
  hit.hit = blocked;
  return blocked;
}

// --- surfaces and obstacles -------------------------------------------------------------------

NavMeshSurface::~NavMeshSurface() {
  if (mesh_) mesh_->remove(*this);
}
void NavMeshSurface::onEnable() {
  runtime().system<NavMesh>().add(*this);
}
void NavMeshSurface::onDisable() {
  if (mesh_) mesh_->remove(*this);
}
const Fields<NavMeshSurface>& NavMeshSurface::fields() {
  static const auto table =
      Fields<NavMeshSurface>()
          .field("size", &NavMeshSurface::size, {.unit = "m", .min = 0})
          .field("area", &NavMeshSurface::area, {.min = 0, .max = kMaxAreas - 1});
  return table;
}

NavMeshObstacle::~NavMeshObstacle() {
  if (mesh_) mesh_->remove(*this);
}
void NavMeshObstacle::onEnable() {
  runtime().system<NavMesh>().add(*this);
}
void NavMeshObstacle::onDisable() {
  if (mesh_) mesh_->remove(*this);
}
const Fields<NavMeshObstacle>& NavMeshObstacle::fields() {
  static const auto table = Fields<NavMeshObstacle>()
                                .field("size", &NavMeshObstacle::size, {.unit = "m", .min = 0})
                                .field("carve", &NavMeshObstacle::carve);
  return table;
}

namespace {
// Whether every vertex of the polygon's detail triangles has the very same height, and which.
// Over such a polygon Detour's height search gives that height exactly, whichever triangle it
// lands in (the other terms are zero); a height of -0 would not survive it and is not taken.
bool flatHeight(const dtMeshTile& tile, const dtPoly& poly, unsigned int index, float& height) {
  if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION || poly.vertCount == 0) return false;
  const float y0 = tile.verts[poly.verts[0] * 3 + 1];
  if (y0 == 0 && std::signbit(y0)) return false;
  auto same = [y0](float y) { return std::bit_cast<uint32_t>(y) == std::bit_cast<uint32_t>(y0); };
  for (int i = 0; i < poly.vertCount; ++i)
    if (!same(tile.verts[poly.verts[i] * 3 + 1])) return false;
  const dtPolyDetail& detail = tile.detailMeshes[index];
  for (unsigned int k = 0; k < detail.vertCount; ++k)
    if (!same(tile.detailVerts[(detail.vertBase + k) * 3 + 1])) return false;
  height = y0;
  return true;
}
}  // namespace

void NavMesh::polyOutline(uint64_t ref, PolyOutline& out) {
  static_assert(sizeof(out.verts) == sizeof(float) * DT_VERTS_PER_POLYGON * 3);
  out.ref = ref;
  out.version = version_;
  out.count = 0;
  out.flat = false;
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  if (!mesh_ ||
      dtStatusFailed(mesh_->getTileAndPolyByRef(static_cast<dtPolyRef>(ref), &tile, &poly)))
    return;
  for (int i = 0; i < poly->vertCount; ++i)
    dtVcopy(&out.verts[i * 3], &tile->verts[poly->verts[i] * 3]);
  out.count = poly->vertCount;
  out.flat = flatAt(static_cast<dtPolyRef>(ref), *tile, *poly, out.height);
}

bool NavMesh::flatAt(unsigned int ref, const dtMeshTile& tile, const dtPoly& poly, float& height) {
  Impl& im = *impl_;
  if (im.heightsVersion != version_) {
    im.heights.clear();
    im.heightsVersion = version_;
  }
  unsigned int salt = 0, it = 0, ip = 0;
  mesh_->decodePolyId(ref, salt, it, ip);
  if (it >= im.heights.size()) im.heights.resize(it + 1);
  Impl::TileHeights& th = im.heights[it];
  const auto polys = static_cast<size_t>(tile.header->polyCount);
  if (th.salt != salt || th.state.size() != polys) {
    th.salt = salt;
    th.state.assign(polys, Impl::kHeightUnknown);
    th.height.assign(polys, 0.0f);
  }
  uint8_t& state = th.state[ip];
  if (state == Impl::kHeightUnknown)
    state = flatHeight(tile, poly, ip, th.height[ip]) ? Impl::kHeightFlat : Impl::kHeightUneven;
  height = th.height[ip];
  return state == Impl::kHeightFlat;
}

bool NavMesh::polyHeight(uint64_t ref64, const Vec3& p, float& y, bool over) {
  const auto ref = static_cast<dtPolyRef>(ref64);
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  if (!mesh_ || dtStatusFailed(mesh_->getTileAndPolyByRef(ref, &tile, &poly))) return false;
  float flat = 0;
  if (!flatAt(ref, *tile, *poly, flat))
    return dtStatusSucceed(query_->getPolyHeight(ref, fp(p), &y));
  // What Detour checks before its search, in its order.
  if (!over) {
    if (!dtVisfinite2D(fp(p))) return false;
    float verts[DT_VERTS_PER_POLYGON * 3];
    for (int i = 0; i < poly->vertCount; ++i)
      dtVcopy(&verts[i * 3], &tile->verts[poly->verts[i] * 3]);
    if (!dtPointInPolygon(fp(p), verts, poly->vertCount)) return false;
  }
  y = flat;
  return true;
}

// --- agents -----------------------------------------------------------------------------------

namespace {
constexpr float kArrived = 1e-3f;  // metres: closer than this to the stopping point is there
}

NavMeshAgent::~NavMeshAgent() {
  if (queueMesh_) queueMesh_->dropPlan(*this);
}

bool NavMeshAgent::place(const Vec3& p) const {
  NavMesh& nav = runtime().system<NavMesh>();
  placedFrom_ = p;  // before navPosition_, which `p` may be, changes
  ++placeCount_;
  polyRef_ = 0;
  if (!nav.ensureBuilt()) {
    placedVersion_ = nav.version();
    return false;
  }
  dtPolyRef ref = 0;
  Vec3 nearest;
  const Vec3 ext = nav.queryExtents();
  nav.detourQuery()->findNearestPoly(fp(p), fp(ext), &nav.filter(areaMask), &ref, fp(nearest));
  placedVersion_ = nav.version();
  if (!ref) return false;
  polyRef_ = ref;
  navPosition_ = nearest;
  return true;
}

bool NavMeshAgent::isOnNavMesh() const {
  if (!isActiveAndEnabled()) return false;
  NavMesh& nav = runtime().system<NavMesh>();
  nav.ensureBuilt();
  return onMesh(nav);
}

bool NavMeshAgent::onMesh(NavMesh& nav) const {
  if (placedVersion_ != nav.version()) place(navPosition_);
  return polyRef_ != 0;
}

bool NavMeshAgent::setDestination(const Vec3& target) {
  if (!isActiveAndEnabled()) {
    log::warning("{}: NavMeshAgent::setDestination on an inactive or disabled agent",
                 gameObject().path());
    return false;
  }
  destination_ = target;
  // The path's own goal, not the last one asked, is compared, so a target that creeps is
  // re-planned once it has crept kSameDestination. A partial path is planned again: where it
  // ends is the best point the search reached from where it started, and from nearer the
  // search reaches better ones.
  if (wantsPath_ && !pending_ && path_.status == PathStatus::Complete && !movedSincePlan_ &&
      areaMask == planMask_ && distance(target, planTarget_) <= kSameDestination)
    return true;
  // One plan serves: a place already held in the queue (for an earlier goal or a re-plan) is
  // kept, and the plan is for the goal given last.
  pending_ = true;
  wantsPath_ = true;
  return true;
}

bool NavMeshAgent::setPath(const NavMeshPath& path) {
  if (path.status == PathStatus::Invalid || path.corners.empty()) return false;
  path_.corners.assign(path.corners.begin(), path.corners.end());
  path_.status = path.status;
  destination_ = path_.corners.back();
  corner_ = path_.corners.size() > 1 ? 1 : 0;
  pending_ = false;
  wantsPath_ = false;  // a given path is followed as given
  if (queueMesh_) queueMesh_->dropPlan(*this);
  return true;
}

void NavMeshAgent::resetPath() {
  path_.clear();
  corner_ = 0;
  pending_ = false;
  wantsPath_ = false;
  if (queueMesh_) queueMesh_->dropPlan(*this);
}

bool NavMeshAgent::warp(const Vec3& position) {
  if (!isActiveAndEnabled()) return false;
  if (!place(position)) return false;
  velocity_ = {0, 0, 0};
  writeTransform();
  if (wantsPath_) pending_ = true;  // planned from here, keeping any place in the queue
  return true;
}

float NavMeshAgent::remainingDistance() const {
  const auto& c = path_.corners;
  if (corner_ >= c.size()) return 0;
  float d = distance(navPosition_, c[corner_]);
  for (size_t i = corner_ + 1; i < c.size(); ++i) d += distance(c[i - 1], c[i]);
  return d;
}

Vec3 NavMeshAgent::steeringTarget() const {
  if (path_.corners.empty()) return navPosition_;
  return path_.corners[std::min(corner_, path_.corners.size() - 1)];
}

void NavMeshAgent::plan() {
  pending_ = false;
  if (queueMesh_) queueMesh_->dropPlan(*this);
  ++planCount_;
  NavMesh& nav = runtime().system<NavMesh>();
  planVersion_ = nav.version();
  planTarget_ = destination_;
  planMask_ = areaMask;
  movedSincePlan_ = false;
  corner_ = 0;
  if (!polyRef_ || !nav.calculatePath(navPosition_, destination_, path_, areaMask)) {
    path_.clear();
    return;
  }
  corner_ = path_.corners.size() > 1 ? 1 : 0;
}

void NavMeshAgent::writeTransform(const std::optional<Quat>& turn) {
  const Vec3 p = navPosition_ + Vec3{0, baseOffset, 0};
  if (!updatePosition || (hasWritten_ && p == written_)) {
    if (turn) transform().setRotation(*turn);
    return;
  }
  written_ = p;
  hasWritten_ = true;
  // The turn and the step are one move of the transform and everything below it.
  if (turn)
    transform().setPositionAndRotation(p, *turn);
  else
    transform().setPosition(p);
}

void NavMeshAgent::onEnable() {
  mesh_ = &runtime().system<NavMesh>();
  navPosition_ = transform().position() - Vec3{0, baseOffset, 0};
  placedVersion_ = ~uint64_t{0};
  polyRef_ = 0;
  hasWritten_ = false;
  visited_.resize(kMaxVisited);
}

void NavMeshAgent::onDisable() {
  if (queueMesh_) queueMesh_->dropPlan(*this);
  path_.clear();
  corner_ = 0;
  pending_ = false;
  velocity_ = {0, 0, 0};
  polyRef_ = 0;
}

void NavMeshAgent::update() {
  NavMesh& nav = *mesh_;
  nav.ensureBuilt();
  // Moved by other code since we last placed it: start from where it was put. Not yet moved by
  // the agent at all, it may have been placed from that very point on this mesh already (a
  // query of a routine before its first step, as every unit of a patch makes when it lands):
  // that placement stands, as placing it again would give the same.
  if (updatePosition && (!hasWritten_ || distance(transform().position(), written_) > 1e-4f)) {
    const Vec3 at = transform().position() - Vec3{0, baseOffset, 0};
    if (hasWritten_ || placedVersion_ != nav.version() || !(at == placedFrom_)) {
      navPosition_ = at;
      placedVersion_ = ~uint64_t{0};
    }
    movedSincePlan_ = true;
  }
  // The mesh was made sure of above.
  if (!activeInStep() || !onMesh(nav)) {
    velocity_ = {0, 0, 0};
    // Off the mesh a mesh change is not re-planned for (it is once the agent is back on it),
    // so it holds no place in the queue.
    if (queueMesh_) queueMesh_->dropPlan(*this);
    if (pending_) plan();
    return;
  }
  if ((pending_ || (wantsPath_ && planVersion_ != nav.version())) && nav.takePlan(*this)) plan();
  const std::optional<Quat> turn = step(nav, static_cast<float>(nav.runtime().deltaTime()));
  writeTransform(turn);  // also snaps a newly placed agent onto the mesh
}

std::optional<Quat> NavMeshAgent::step(NavMesh& nav, float dt) {
  if (dt <= 0) return std::nullopt;
  const auto& corners = path_.corners;
  // Stopped (or with no path) and at rest it stays so: the way left to go, which is all the
  // rest would measure, is not needed.
  if ((isStopped || corners.empty()) && glm::length(velocity_) == 0 &&
      moveTowards(0.0f, 0.0f, acceleration * dt) == 0) {
    velocity_ = {0, 0, 0};
    return std::nullopt;
  }
  const float remaining = remainingDistance();
  const float toStop = std::max(0.0f, remaining - stoppingDistance);
  float target = (isStopped || corners.empty() || toStop <= kArrived) ? 0 : speed;
  // Braking: the highest speed from which `acceleration` still stops at the stopping point.
  if (autoBraking && target > 0) target = std::min(target, std::sqrt(2 * acceleration * toStop));
  float current = glm::length(velocity_);
  current = moveTowards(current, target, acceleration * dt);
  // Never past the stopping point: without braking the agent halts there.
  float travel = std::min(current * dt, toStop);
  if (travel <= 0 || corners.empty()) {
    velocity_ = {0, 0, 0};
    return std::nullopt;
  }
  const Vec3 from = navPosition_;
  Vec3 pos = from;
  while (travel > 0 && corner_ < corners.size()) {
    const Vec3 c = corners[corner_];
    const float d = distance(pos, c);
    if (d <= travel) {
      pos = c;
      travel -= d;
      ++corner_;
    } else {
      pos += (c - pos) * (travel / d);
      travel = 0;
    }
  }
  if (corner_ >= corners.size()) {
    corner_ = corners.size() - 1;
    pos = corners.back();
  }
  // Keep to the mesh surface: slide along it from the last polygon and take its height.
  dtNavMeshQuery* q = nav.detourQuery();
  const dtQueryFilter& f = nav.filter(areaMask);
  Vec3 result = pos;
  int visited = 0;
  static_assert(std::is_same_v<dtPolyRef, unsigned int>);
  dtPolyRef* visitedRefs = visited_.data();
  dtPolyRef ref = static_cast<dtPolyRef>(polyRef_);
  // Most steps end in the polygon they start in, where Detour's walk would stop at once with
  // the end point as it is; that is told without setting the walk up.
  bool walked = false;
  if (standing_.ref != ref || standing_.version != nav.version()) nav.polyOutline(ref, standing_);
  const bool stayed = dtVisfinite(fp(from)) && dtVisfinite(fp(pos)) && standing_.count > 0 &&
                      dtPointInPolygon(fp(pos), standing_.verts, standing_.count);
  if (stayed) {
    visitedRefs[0] = ref;
    visited = 1;
    walked = true;
  } else {
    walked = dtStatusSucceed(q->moveAlongSurface(ref, fp(from), fp(pos), &f, fp(result),
                                                 visitedRefs, &visited, kMaxVisited));
  }
  if (walked && visited > 0) {
    ref = visitedRefs[visited - 1];
    float y = result.y;
    if (stayed && standing_.flat)
      result.y = standing_.height;
    else if (nav.polyHeight(ref, result, y, stayed))
      result.y = y;
    polyRef_ = ref;
  } else {
    result = from;
  }
  navPosition_ = result;
  velocity_ = (result - from) / dt;
  // The velocity keeps the speed reached even where the surface shortened the step.
  if (const float len = glm::length(velocity_); len > 0) velocity_ *= current / len;
  if (updateRotation) {
    const Vec3 flat{velocity_.x, 0, velocity_.z};
    if (glm::length(flat) > 1e-3f)
      return rotateTowards(transform().rotation(), lookRotation(flat), angularSpeed * dt);
  }
  return std::nullopt;
}

const Fields<NavMeshAgent>& NavMeshAgent::fields() {
  using A = NavMeshAgent;
  static const auto table =
      Fields<A>()
          .field("speed", &A::speed, {.unit = "m/s", .min = 0})
          .field("acceleration", &A::acceleration, {.unit = "m/s2", .min = 0})
          .field("angularSpeed", &A::angularSpeed, {.unit = "deg/s", .min = 0})
          .field("stoppingDistance", &A::stoppingDistance, {.unit = "m", .min = 0})
          .field("radius", &A::radius, {.unit = "m", .min = 0})
          .field("height", &A::height, {.unit = "m", .min = 0})
          .field("baseOffset", &A::baseOffset, {.unit = "m"})
          .field("autoBraking", &A::autoBraking)
          .field("isStopped", &A::isStopped)
          // Bit i: polygons of area i.
          .field("areaMask", &A::areaMask)
          .field("destination", &A::destination_, {.unit = "m"})
          .computed("hasPath", [](const A& a) { return a.hasPath(); })
          .computed("pathPending", [](const A& a) { return a.pathPending(); })
          .computed("remainingDistance", [](const A& a) { return a.remainingDistance(); })
          .field("velocity", &A::velocity_, {.unit = "m/s"})
          .computed("pathStatus", [](const A& a) {
            static constexpr const char* kStatus[] = {"Complete", "Partial", "Invalid"};
            return kStatus[static_cast<int>(a.path_.status)];
          });
  return table;
}

}  // namespace citywide::platform
