// The open world under load: N units of one kind added around the player, and the frame times
// that follow (p50 and p99 over the measured frames, in microseconds, and the cost per unit over
// the empty open world's frame). Cost must grow linearly: the per-unit cost at N = 1000 at most
// 1.2 times that at N = 100, for every kind.
//
// Kinds: armed AI characters (half hunting the player, half standing watch; their rifles fire
// real bursts that do no damage, so the player lives through the measurement), standing police
// officers, walking police officers (officers with a navigation agent, sent to a new point every
// few seconds), and wanted-level patches at the top band (N units released in one frame, the
// frame measured being the one they land in). The units stand within 120 m of the player; the
// Spread rows put a thousand within 380 m, as dense as a hundred in 120 m, to tell what grows
// with the crowd's density from what grows with the memory it spans.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/ai_player_motor.hpp"
#include "ai/ai_weapons.hpp"
#include "ai/character_damage.hpp"
#include "core/game_controller.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/runtime.hpp"
#include "police/wanted_level.hpp"
#include "scenes/scenes.hpp"
#include "support/open_world.hpp"

namespace {

using namespace citywide;
using namespace citywide::platform;
using Clock = std::chrono::steady_clock;

// CITYWIDE_BENCH_CONFIG names another open-world file (the open world without its traffic,
// say, to compare); the assets' own when unset.
std::string configOverride() {
  const char* path = std::getenv("CITYWIDE_BENCH_CONFIG");
  return path ? path : "";
}

struct World {
  const Runtime* self = nullptr;  // for the run's clock
  Runtime rt{bench::runOptions(self)};
  bool ok = false;
  World(const World&) = delete;  // the clock holds on to `self`
  World& operator=(const World&) = delete;
  World() {
    self = &rt;
    std::string error;
    if (!scenes::registerAll(rt, {bench::assetsDir(), configOverride()}, error)) return;
    rt.loadScene("OpenWorld");
    rt.runFrames(10);
    ok = core::MGameController::Instance(rt) != nullptr;
  }
  Vec3 player() { return core::MGameController::Instance(rt)->player->position(); }
  // A point on the mesh within `radius` metres of the player, drawn from the run's generator.
  Vec3 pointNearPlayer(float radius) {
    NavMesh& nav = rt.system<NavMesh>();
    for (int tries = 0; tries < 50; ++tries) {
      const Vec2 c = rt.random().insideUnitCircle() * radius;
      NavMeshHit hit;
      if (nav.samplePosition(player() + Vec3{c.x, 0, c.y}, hit, 4)) return hit.position;
    }
    return player();
  }
};

// One frame, timed in microseconds. Kept out of line, so that a profiler can be told to count
// only the measured frames (valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*timedStep*').
[[gnu::noinline]] double timedStep(World& w) {
  const auto t0 = Clock::now();
  w.rt.step();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// The given fraction (0.5, 0.99) of the frame times, sorting them.
double percentile(std::vector<double>& us, double fraction) {
  std::sort(us.begin(), us.end());
  return us[std::min(us.size() - 1,
                     static_cast<size_t>(static_cast<double>(us.size()) * fraction))];
}

// Frame times of the benchmark's iterations, as counters of `state`.
void measure(benchmark::State& state, World& w, int units, double emptyP50) {
  std::vector<double> us;
  us.reserve(1024);
  for (auto _ : state) us.push_back(timedStep(w));
  const double p50 = percentile(us, 0.5);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = percentile(us, 0.99);
  if (units > 0) state.counters["per_unit_ns"] = (p50 - emptyP50) * 1000 / units;
}

// The empty open world's p50, to take out of the per-unit cost.
double emptyFrame() {
  static double p50 = -1;
  if (p50 >= 0) return p50;
  World w;
  std::vector<double> us;
  for (int i = 0; i < 600; ++i) us.push_back(timedStep(w));
  p50 = percentile(us, 0.5);
  return p50;
}

void BM_EmptyOpenWorld(benchmark::State& state) {
  World w;
  if (!w.ok) return state.SkipWithError("no open world");
  measure(state, w, 0, 0);
}
BENCHMARK(BM_EmptyOpenWorld)->Iterations(600)->Unit(benchmark::kMicrosecond);

// Units stand within this many metres of the player; the spread rows widen it with the count,
// so that the crowd is as dense as a hundred units: what then still grows per unit is the
// memory a bigger crowd spans, and what the dense rows add beyond it, the crowd's density
// (more bodies along each ray and in each pair search).
constexpr float kRadius = 120;
float radiusFor(int n, bool spread) {
  return spread ? kRadius * std::sqrt(static_cast<float>(n) / 100.0f) : kRadius;
}

void armedCharacters(benchmark::State& state, bool spread) {
  const int n = static_cast<int>(state.range(0));
  const float radius = radiusFor(n, spread);
  const double empty = emptyFrame();
  World w;
  if (!w.ok) return state.SkipWithError("no open world");
  // They arrive over a second, a sixtieth of them each frame, as spawners bring units in: made
  // in one frame, every character's periodic look would fall in the same frame for ever.
  Scene& scene = *w.rt.activeScene();
  for (int i = 0; i < n; ++i) {
    if (i % std::max(1, n / 60) == 0) w.rt.step();
    Runtime::BuildScope scope(w.rt);
    GameObject& o = scene.createObject("Gangster");
    o.transform().setPosition(w.pointNearPlayer(radius));
    o.addComponent<NavMeshAgent>();
    o.addComponent<Animator>();
    GameObject& body = scene.createObject("Body", &o.transform());
    body.transform().setLocalPosition({0, 0.9f, 0});
    body.addComponent<CapsuleCollider>().setHeight(1.8f);
    o.addComponent<Rigidbody>().setKinematic(true);
    o.addComponent<Health>();
    auto& motor = o.addComponent<ai::AIPlayerMotor>();
    motor.npcType = ai::NPCType::AssaultRifle;
    motor.huntPlayer = i % 2 == 0;
    motor.standWatch = i % 2 == 1;
    motor.eyeHeight = 1.5f;
    auto& rifle = o.addComponent<ai::AIFireBrain>();
    rifle.burstShots = 3;
    rifle.randomShots = 3;
    rifle.damage = 0;
    o.addComponent<ai::CharacterDamage>();
  }
  w.rt.runFrames(30);
  measure(state, w, n, empty);
}
void BM_ArmedAICharacters(benchmark::State& state) {
  armedCharacters(state, false);
}
BENCHMARK(BM_ArmedAICharacters)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);
void BM_ArmedAICharactersSpread(benchmark::State& state) {
  armedCharacters(state, true);
}
BENCHMARK(BM_ArmedAICharactersSpread)
    ->Arg(1000)
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

// The officer template is armed and hunts the player; the standing and walking kinds measure
// officers that only stand or stroll, so their fighting parts are switched off (and, for the
// standing ones, their agent too).
void disarm(GameObject& officer, bool keepAgent) {
  if (auto* motor = officer.getComponent<ai::AIPlayerMotor>()) motor->setEnabled(false);
  if (auto* gun = officer.getComponent<ai::AIFireBrain>()) gun->setEnabled(false);
  if (auto* agent = officer.getComponent<NavMeshAgent>(); agent && !keepAgent)
    agent->setEnabled(false);
}

void BM_StandingOfficers(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double empty = emptyFrame();
  World w;
  if (!w.ok) return state.SkipWithError("no open world");
  for (int i = 0; i < n; ++i)
    if (GameObject* o = w.rt.instantiate(police::kPoliceOfficerTemplate, w.pointNearPlayer(kRadius)))
      disarm(*o, false);
  w.rt.runFrames(30);
  measure(state, w, n, empty);
}
BENCHMARK(BM_StandingOfficers)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

// Officers on foot: each has an agent and is sent to a new point near the player every 5 s
// (a twentieth of them each quarter second), so some always are replanning.
class Stroll : public Component {
 public:
  float period = 5;
  float phase = 0;

 protected:
  void update() override {
    phase += static_cast<float>(runtime().deltaTime());
    if (phase < period) return;
    phase -= period;
    auto* agent = gameObject().getComponent<NavMeshAgent>();
    const Vec2 c = runtime().random().insideUnitCircle() * 40.0f;
    agent->setDestination(transform().position() + Vec3{c.x, 0, c.y});
  }
};

void walkingOfficers(benchmark::State& state, bool spread) {
  const int n = static_cast<int>(state.range(0));
  const float radius = radiusFor(n, spread);
  const double empty = emptyFrame();
  World w;
  if (!w.ok) return state.SkipWithError("no open world");
  for (int i = 0; i < n; ++i) {
    GameObject* o = w.rt.instantiate(police::kPoliceOfficerTemplate, w.pointNearPlayer(radius));
    disarm(*o, true);
    auto* agent = o->getComponent<NavMeshAgent>();
    if (!agent) agent = &o->addComponent<NavMeshAgent>();
    // An officer nobody activated is passive, its agent off; on, it walks as the motor's
    // start-up left officers that were armed when made (60 m/s² to speed).
    agent->setEnabled(true);
    agent->acceleration = 60;
    agent->speed = 1.4f;
    auto& stroll = o->addComponent<Stroll>();
    stroll.phase = stroll.period * static_cast<float>(i % 20) / 20;
  }
  w.rt.runFrames(30);
  measure(state, w, n, empty);
}
void BM_WalkingOfficers(benchmark::State& state) {
  walkingOfficers(state, false);
}
BENCHMARK(BM_WalkingOfficers)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);
void BM_WalkingOfficersSpread(benchmark::State& state) {
  walkingOfficers(state, true);
}
BENCHMARK(BM_WalkingOfficersSpread)
    ->Arg(1000)
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

// Top-band patches: about 5.5 units each (three or four officers, a car, a helicopter). Each
// iteration releases enough patches for N units in one frame and measures that frame; the units
// are then cleared away outside the timing.
void BM_TopBandPatches(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  World w;
  if (!w.ok) return state.SkipWithError("no open world");
  auto* wanted = police::PoliceWantedLevelController::instance(w.rt);
  if (!wanted) return state.SkipWithError("no wanted level");
  wanted->maxAllowedPoliceAgents = wanted->maxAllowedPoliceCars = wanted->maxAllowedPoliceHelis =
      1 << 20;
  wanted->currentProgress = 0.95f;
  w.rt.runFrames(2);
  const int patches = std::max(1, static_cast<int>(std::lround(n / 5.5)));
  std::vector<double> us;
  size_t released = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < patches; ++i) wanted->ReleasePatch();
    released += wanted->currentPoliceAgents.size() + wanted->currentPoliceAgentCars.size() +
                wanted->currentHelisAgents.size();
    state.ResumeTiming();
    us.push_back(timedStep(w));
    state.PauseTiming();
    for (auto* units : {&wanted->currentPoliceAgents, &wanted->currentPoliceAgentCars,
                        &wanted->currentHelisAgents})
      for (const auto& unit : *units)
        if (GameObject* o = unit.get()) w.rt.destroy(*o);
    wanted->ResetThis();
    wanted->currentProgress = 0.95f;
    w.rt.runFrames(3);
    state.ResumeTiming();
  }
  state.counters["p50_us"] = percentile(us, 0.5);
  state.counters["p99_us"] = percentile(us, 0.99);
  state.counters["units"] = static_cast<double>(released) / static_cast<double>(us.size());
}
BENCHMARK(BM_TopBandPatches)->Arg(55)->Arg(220)->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace
