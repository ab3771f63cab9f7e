// Navigation over a 1 km² city of 500 buildings (default settings: 0.3 m cells, 64-cell tiles):
// building the mesh, switching one building's
// obstacle (its tiles rebuilt), and the nearest-point, path-with-corners and closest-edge
// queries, each beside the raw Detour calls doing the same work on the same mesh, so the
// layer's overhead is the ratio of the two lines of one run. Paths are agent-length trips
// (30..80 m apart, as pedestrians and police on foot make them); BM_PathLatency reports the
// median and 99th percentile of single path queries.
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/navigation/navigation.hpp"
#include "platform/runtime/runtime.hpp"

namespace bench {

using namespace citywide::platform;

constexpr int kQueries = 1024;

// The city: ground 1000 × 1000 m, top at y = 0; 25 × 20 blocks of 40 × 50 m, each with one
// building of 12..30 m a side, so streets stay open between them.
struct City {
  City() {
    rt.registerScene("City", [](Scene& s) {
      GameObject& g = s.createObject("Ground");
      g.transform().setPosition({0, -0.5f, 0});
      g.addComponent<NavMeshSurface>().size = {1000, 1, 1000};
      std::mt19937 gen(7);
      std::uniform_real_distribution<float> side(12, 30), jitter(-3, 3);
      for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 20; ++j) {
          GameObject& b = s.createObject("Building");
          const float h = side(gen) * 1.5f;
          b.transform().setPosition(
              {-500 + 20 + i * 40 + jitter(gen), h / 2, -500 + 25 + j * 50 + jitter(gen)});
          b.addComponent<NavMeshObstacle>().size = {side(gen), h, side(gen)};
        }
    });
    rt.loadScene("City");
    nav().ensureBuilt();
    // Query points on the streets, and trip ends 30..80 m from them.
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> coord(-480, 480), trip(30, 80), turn(0, 6.2831853f);
    while (points.size() < kQueries) {
      NavMeshHit hit;
      const Vec3 p{coord(gen), 0, coord(gen)};
      if (!nav().samplePosition(p, hit, 0.1f)) continue;
      const float d = trip(gen), a = turn(gen);
      const Vec3 q = p + Vec3{std::cos(a) * d, 0, std::sin(a) * d};
      NavMeshPath path;
      if (!nav().calculatePath(p, q, path) || path.status != PathStatus::Complete) continue;
      points.push_back(p);
      goals.push_back(q);
    }
  }
  NavMesh& nav() { return rt.system<NavMesh>(); }

  Runtime rt;
  std::vector<Vec3> points, goals;
};

// The raw calls the layer makes, with their own filter and buffers.
struct Raw {
  explicit Raw(NavMesh& nav) : q(nav.detourQuery()), ext(nav.queryExtents()) {
    filter.setIncludeFlags(0xffff);
  }
  dtNavMeshQuery* q;
  Vec3 ext;
  dtQueryFilter filter;
  std::vector<dtPolyRef> polys = std::vector<dtPolyRef>(4096);
  std::vector<float> straight = std::vector<float>(1024 * 3);
};

// Arguments: build threads (0: the default, one per core up to 8), region partition (0
// watershed, the default; 1 monotone; 2 layers).
void BM_NavMeshBuild(benchmark::State& state) {
  City city;
  city.nav().settings.buildThreads = static_cast<int>(state.range(0));
  city.nav().settings.partition = static_cast<NavMeshSettings::Partition>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(city.nav().build());
  state.counters["tiles"] = city.nav().tileCount();
  state.counters["polygons"] = city.nav().polygonCount();
}
BENCHMARK(BM_NavMeshBuild)
    ->ArgNames({"threads", "partition"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// One building switched off and on: the tiles under it rebuilt twice.
void BM_ObstacleToggle(benchmark::State& state) {
  City city;
  auto* building = city.rt.activeScene()->find("Building")->getComponent<NavMeshObstacle>();
  for (auto _ : state) {
    building->setEnabled(false);
    city.nav().ensureBuilt();
    building->setEnabled(true);
    city.nav().ensureBuilt();
  }
}
BENCHMARK(BM_ObstacleToggle)->Unit(benchmark::kMillisecond);

void BM_SamplePosition(benchmark::State& state) {
  City city;
  size_t i = 0;
  NavMeshHit hit;
  for (auto _ : state) {
    const Vec3 p = city.points[i++ % kQueries] + Vec3{0, 1, 0};
    benchmark::DoNotOptimize(city.nav().samplePosition(p, hit, 2));
  }
}
BENCHMARK(BM_SamplePosition);

void BM_SamplePositionRaw(benchmark::State& state) {
  City city;
  Raw raw(city.nav());
  size_t i = 0;
  const float ext[3] = {2, 2, 2};
  for (auto _ : state) {
    const Vec3 p = city.points[i++ % kQueries] + Vec3{0, 1, 0};
    dtPolyRef ref = 0;
    float nearest[3];
    raw.q->findNearestPoly(&p.x, ext, &raw.filter, &ref, nearest);
    benchmark::DoNotOptimize(ref);
    benchmark::DoNotOptimize(nearest);
  }
}
BENCHMARK(BM_SamplePositionRaw);

void BM_PathCorners(benchmark::State& state) {
  City city;
  size_t i = 0;
  NavMeshPath path;
  for (auto _ : state) {
    const size_t k = i++ % kQueries;
    benchmark::DoNotOptimize(city.nav().calculatePath(city.points[k], city.goals[k], path));
  }
}
BENCHMARK(BM_PathCorners)->Unit(benchmark::kMicrosecond);

void BM_PathCornersRaw(benchmark::State& state) {
  City city;
  Raw raw(city.nav());
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % kQueries;
    const Vec3 &from = city.points[k], &to = city.goals[k];
    dtPolyRef startRef = 0, endRef = 0;
    float start[3], end[3];
    raw.q->findNearestPoly(&from.x, &raw.ext.x, &raw.filter, &startRef, start);
    raw.q->findNearestPoly(&to.x, &raw.ext.x, &raw.filter, &endRef, end);
    int n = 0;
    raw.q->findPath(startRef, endRef, start, end, &raw.filter, raw.polys.data(), &n, 4096);
    int corners = 0;
    raw.q->findStraightPath(start, end, raw.polys.data(), n, raw.straight.data(), nullptr, nullptr,
                            &corners, 1024);
    benchmark::DoNotOptimize(corners);
    benchmark::DoNotOptimize(raw.straight.data());
  }
}
BENCHMARK(BM_PathCornersRaw)->Unit(benchmark::kMicrosecond);

// Single path queries timed one by one: the median and the slow tail.
void BM_PathLatency(benchmark::State& state) {
  City city;
  NavMeshPath path;
  std::vector<double> us;
  us.reserve(1 << 20);
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % kQueries;
    const auto t0 = std::chrono::steady_clock::now();
    city.nav().calculatePath(city.points[k], city.goals[k], path);
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["corners"] = static_cast<double>(path.corners.size());
}
BENCHMARK(BM_PathLatency)->Unit(benchmark::kMicrosecond);

void BM_ClosestEdge(benchmark::State& state) {
  City city;
  size_t i = 0;
  NavMeshHit hit;
  for (auto _ : state)
    benchmark::DoNotOptimize(city.nav().findClosestEdge(city.points[i++ % kQueries], hit));
}
BENCHMARK(BM_ClosestEdge)->Unit(benchmark::kMicrosecond);

void BM_ClosestEdgeRaw(benchmark::State& state) {
  City city;
  Raw raw(city.nav());
  const float limit = city.nav().settings.maxEdgeSearch;
  size_t i = 0;
  for (auto _ : state) {
    const Vec3& p = city.points[i++ % kQueries];
    dtPolyRef ref = 0;
    float start[3], pos[3], normal[3], dist = 0;
    raw.q->findNearestPoly(&p.x, &raw.ext.x, &raw.filter, &ref, start);
    raw.q->findDistanceToWall(ref, start, limit, &raw.filter, &dist, pos, normal);
    benchmark::DoNotOptimize(dist);
    benchmark::DoNotOptimize(pos);
  }
}
BENCHMARK(BM_ClosestEdgeRaw)->Unit(benchmark::kMicrosecond);

// The layer and the raw calls on the same query, one after the other (which goes first
// alternates), timed one by one: the ratio holds even while the machine's load drifts. Each
// timing includes a clock read (tens of nanoseconds), which pulls the ratio of the cheapest
// query slightly towards 1. Argument: 0 nearest point, 1 path with corners, 2 closest edge.
void BM_LayerOverRaw(benchmark::State& state) {
  City city;
  Raw raw(city.nav());
  NavMesh& nav = city.nav();
  const int kind = static_cast<int>(state.range(0));
  const float limit = nav.settings.maxEdgeSearch;
  NavMeshHit hit;
  NavMeshPath path;
  const auto layer = [&](size_t k) {
    switch (kind) {
      case 0:
        benchmark::DoNotOptimize(nav.samplePosition(city.points[k] + Vec3{0, 1, 0}, hit, 2));
        break;
      case 1:
        benchmark::DoNotOptimize(nav.calculatePath(city.points[k], city.goals[k], path));
        break;
      default:
        benchmark::DoNotOptimize(nav.findClosestEdge(city.points[k], hit));
    }
  };
  const auto direct = [&](size_t k) {
    const Vec3 p = city.points[k] + Vec3{0, kind == 0 ? 1.0f : 0.0f, 0};
    const float sampleExt[3] = {2, 2, 2};
    dtPolyRef ref = 0;
    float start[3];
    raw.q->findNearestPoly(&p.x, kind == 0 ? sampleExt : &raw.ext.x, &raw.filter, &ref, start);
    if (kind == 1) {
      const Vec3& to = city.goals[k];
      dtPolyRef endRef = 0;
      float end[3];
      raw.q->findNearestPoly(&to.x, &raw.ext.x, &raw.filter, &endRef, end);
      int n = 0, corners = 0;
      raw.q->findPath(ref, endRef, start, end, &raw.filter, raw.polys.data(), &n, 4096);
      raw.q->findStraightPath(start, end, raw.polys.data(), n, raw.straight.data(), nullptr,
                              nullptr, &corners, 1024);
      benchmark::DoNotOptimize(corners);
    } else if (kind == 2) {
      float pos[3], normal[3], dist = 0;
      raw.q->findDistanceToWall(ref, start, limit, &raw.filter, &dist, pos, normal);
      benchmark::DoNotOptimize(dist);
    }
    benchmark::DoNotOptimize(start);
  };
  using Clock = std::chrono::steady_clock;
  double layerNs = 0, rawNs = 0;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i % kQueries;
    const bool layerFirst = (i++ & 1) == 0;
    for (int pass = 0; pass < 2; ++pass) {
      const bool doLayer = (pass == 0) == layerFirst;
      const auto t0 = Clock::now();
      doLayer ? layer(k) : direct(k);
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      (doLayer ? layerNs : rawNs) += ns;
    }
  }
  state.counters["layer_ns"] = layerNs / static_cast<double>(i);
  state.counters["raw_ns"] = rawNs / static_cast<double>(i);
  state.counters["ratio"] = layerNs / rawNs;
}
BENCHMARK(BM_LayerOverRaw)->ArgName("query")->DenseRange(0, 2);

// `n` agents at the query points, each sent on its trip and stepped until it has its path.
std::vector<NavMeshAgent*> addAgents(City& city, int n) {
  std::vector<NavMeshAgent*> agents;
  for (int i = 0; i < n; ++i) {
    GameObject& o = city.rt.activeScene()->createObject("Agent");
    o.transform().setPosition(city.points[i % kQueries]);
    NavMeshAgent& a = o.addComponent<NavMeshAgent>();
    a.setDestination(city.goals[i % kQueries]);
    agents.push_back(&a);
  }
  city.rt.runFrames(2);
  return agents;
}

// One building switched on or off under `n` walking agents, then frames until every agent has
// re-planned. Arguments: agents, re-plan budget per frame (at least the agent count: all
// re-plan in the frame of the change). Counters: the slowest frame (it holds the tiles'
// rebuild) and the frames it took.
void BM_ReplanAfterObstacleToggle(benchmark::State& state) {
  City city;
  const int n = static_cast<int>(state.range(0));
  city.nav().settings.replanBudgetPerFrame = static_cast<int>(state.range(1));
  const std::vector<NavMeshAgent*> agents = addAgents(city, n);
  auto* building = city.rt.activeScene()->find("Building")->getComponent<NavMeshObstacle>();
  using Clock = std::chrono::steady_clock;
  double slowest = 0, frames = 0;
  for (auto _ : state) {
    building->setEnabled(!building->enabled());
    bool waiting = true;
    while (waiting) {
      const auto t0 = Clock::now();
      city.rt.step();
      slowest =
          std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      frames += 1;
      waiting = std::any_of(agents.begin(), agents.end(),
                            [](const NavMeshAgent* a) { return a->pathPending(); });
    }
  }
  state.counters["slowest_frame_ms"] = slowest;
  state.counters["frames"] = frames / static_cast<double>(state.iterations());
}
// `n` walking agents each given its own destination again every frame, as the AI motor's
// routines re-give a hunted target's place; one iteration is one frame (300 frames: 5 s of a
// 30..80 m trip, so nobody arrives). Argument: agents.
void BM_DestinationRegivenEveryFrame(benchmark::State& state) {
  City city;
  const int n = static_cast<int>(state.range(0));
  const std::vector<NavMeshAgent*> agents = addAgents(city, n);
  uint64_t plans = 0;
  for (const NavMeshAgent* a : agents) plans -= a->planCount();
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) agents[i]->setDestination(city.goals[i % kQueries]);
    city.rt.step();
  }
  for (const NavMeshAgent* a : agents) plans += a->planCount();
  state.counters["plans_per_frame"] =
      static_cast<double>(plans) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DestinationRegivenEveryFrame)
    ->ArgName("agents")
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(300);

BENCHMARK(BM_ReplanAfterObstacleToggle)
    ->ArgNames({"agents", "budget"})
    ->Args({100, 32})
    ->Args({100, 100})
    ->Args({1000, 32})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace bench
