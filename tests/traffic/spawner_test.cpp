// The traffic spawner: its pool, placement, parking and spawning, on the game thread alone and
// with its worker. SpawnerWorld::frames checks after every frame that every slot is where its
// flag says and that the parked count matches (cars on the road = pool − totalFarCars).
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform/media/camera.hpp"
#include "spawner_fixture.hpp"
#include "traffic/gameplay_performance.hpp"

namespace citywide::testing {
namespace {

std::string entryOf(const MTSTrafficSpawner& s, int slot) {
  const TrafficCarAI* ai = s.TrafficCars()[slot];
  return ai ? ai->gameObject().name() : std::string("-");
}

TEST(TrafficSpawnerPool, FrequenciesFillConsecutiveSlotsThenOneMoreOfTheFirstThenRandom) {
  SpawnerWorld w(1, [](MTSTrafficSpawner& s) {
    s.cars = {{"Car", {}, 2}, {"Bike", {}, 0}, {"Walker", {}, 1}};
    s.totalAmountOfCars = 50;
    s.amount = 10;
  });
  w.frames(1);
  ASSERT_EQ(w.spawner->poolSize(), 50);
  EXPECT_EQ(entryOf(*w.spawner, 0), "Car(Clone)");
  EXPECT_EQ(entryOf(*w.spawner, 1), "Car(Clone)");
  EXPECT_EQ(entryOf(*w.spawner, 2), "Walker(Clone)");
  EXPECT_EQ(entryOf(*w.spawner, 3), "Car(Clone)");
  std::set<std::string> rest;
  for (int s = 4; s < 50; ++s) rest.insert(entryOf(*w.spawner, s));
  EXPECT_EQ(rest.size(), 3u) << "later slots draw from every entry";
  // Every slot's car knows its slot.
  for (int s = 0; s < 50; ++s)
    EXPECT_EQ(w.ai(s)->gameObject().getComponent<traffic::CarIndex>()->myIndex, s);
}

TEST(TrafficSpawnerPool, SceneVehiclesMakeOneSlotEachInOrder) {
  std::vector<GameObject*> vehicles;
  SpawnerWorld w(1, [&](MTSTrafficSpawner& s) {
    s.carsAreTemplates = false;
    s.cars.clear();
    for (int i = 0; i < 10; ++i) {
      GameObject* v = s.runtime().instantiate(i % 2 ? "Bike" : "Car");
      vehicles.push_back(v);
      s.cars.push_back({"", Handle<GameObject>(v), 7});
    }
    s.totalAmountOfCars = 50;
    s.amount = 50;
  });
  w.frames(1);
  ASSERT_EQ(w.spawner->poolSize(), 10);
  for (int s = 0; s < 10; ++s) EXPECT_EQ(&w.ai(s)->gameObject(), vehicles[s]);
}

// How many cars the pool fill places and what spawning does after it, by amount.
TEST(TrafficSpawnerPool, AmountBoundsThePoolFillAndSpawning) {
  struct Case {
    int amount;
    int maxAfterFill;     // cars on the road after the pool fill, at most
    int afterTenSeconds;  // then, exactly
  };
  for (const Case c : {Case{20, 19, 20}, Case{0, 0, 0}, Case{1, 0, 1}}) {
    SCOPED_TRACE(c.amount);
    for (int threads : {1, 2}) {
      SCOPED_TRACE(threads);
      SpawnerWorld w(threads, [&](MTSTrafficSpawner& s) { s.amount = c.amount; });
      w.frames(1);
      EXPECT_LE(w.onRoad(), c.maxAfterFill);
      w.frames(600);
      EXPECT_EQ(w.onRoad(), c.afterTenSeconds);
    }
  }
}

TEST(TrafficSpawnerPool, NoRoadNetworkParksEveryCarAndSaysSo) {
  log::Capture logs;
  SpawnerWorld w(2, [](MTSTrafficSpawner& s) {
    s.runtime().destroy(s.runtime().find("Roads")->getComponent<RoadNetwork>()->gameObject());
  });
  w.frames(120);
  EXPECT_EQ(w.onRoad(), 0);
  EXPECT_EQ(w.spawner->totalFarCars(), w.spawner->poolSize());
  EXPECT_EQ(logs.countContaining("manager is not set", log::Level::Error), 1);
}

// The far check: beyond √1.2 × the outer radius a car is parked, a deactivated car is parked
// wherever it is, an event's car never is, and a car inside another spawner's ring stays.
TEST(TrafficSpawnerParking, WhoIsParkedByTheFarCheck) {
  enum class What { At317, At318, Deactivated, EventCar, InsideAnother };
  for (What what :
       {What::At317, What::At318, What::Deactivated, What::EventCar, What::InsideAnother}) {
    SCOPED_TRACE(static_cast<int>(what));
    SpawnerWorld w(1, [&](MTSTrafficSpawner& s) {
      s.amount = 10;
      s.refreshTime = 1000;  // the test runs the far check itself
      if (what == What::InsideAnother) {
        GameObject& other = s.runtime().activeScene()->createObject("Other");
        other.transform().setPosition({600, 0, 0});
        other.addComponent<MTSTrafficSpawner>();  // empty pool; its ring is 290 m
      }
    });
    w.frames(1);
    int slot = -1;
    for (int s = 0; s < w.spawner->poolSize() && slot < 0; ++s)
      if (!w.spawner->isFar(s)) slot = s;
    ASSERT_GE(slot, 0);
    TrafficCarAI& ai = *w.ai(slot);
    Transform& t = ai.transform();
    bool parked = true;
    switch (what) {
      case What::At317:
        t.setPosition({317, 0, 0});
        parked = false;
        break;
      case What::At318:
        t.setPosition({318, 0, 0});
        break;
      case What::Deactivated:
        ai.gameObject().setActive(false);
        break;
      case What::EventCar:
        t.setPosition({1000, 0, 0});
        ai.reservedForEventTrigger = true;
        parked = false;
        break;
      case What::InsideAnother:
        t.setPosition({400, 0, 0});
        parked = false;
        break;
    }
    const int before = w.spawner->totalFarCars();
    w.spawner->RecordPositions();
    w.spawner->CheckFarCarsSingleThread();
    EXPECT_EQ(w.spawner->isFar(slot), parked);
    EXPECT_EQ(w.spawner->totalFarCars(), before + (parked ? 1 : 0));
    if (parked) {
      EXPECT_FALSE(ai.enabledAI);
      EXPECT_FALSE(ai.gameObject().activeSelf());
      EXPECT_EQ(t.position(), w.spawner->unusedCarsPosition);
      EXPECT_EQ(w.net->heldCount(ai.id()), 0u) << "a parked car holds no road";
    }
    EXPECT_EQ(w.spawner->checkInvariant(), "");
  }
}

TEST(TrafficSpawnerParking, OneCallEvaluatesAtMostTheBudgetPlusOne) {
  SpawnerWorld w(1, [](MTSTrafficSpawner& s) {
    s.amount = 30;
    s.refreshTime = 1000;
    s.carsCheckedPerFrame = 5;
  });
  w.frames(1);
  const int onRoad = w.onRoad();
  ASSERT_GT(onRoad, 12);
  w.spawner->transform().setPosition({5000, 0, 0});  // every car is far now
  w.spawner->RecordPositions();
  w.spawner->CheckFarCarsSingleThread();
  EXPECT_LE(onRoad - w.onRoad(), 6);
  EXPECT_GT(onRoad - w.onRoad(), 0);
  // Later calls resume where the last stopped and park the rest.
  for (int i = 0; i < 20; ++i) w.spawner->CheckFarCarsSingleThread();
  EXPECT_EQ(w.onRoad(), 0);
  EXPECT_EQ(w.spawner->checkInvariant(), "");
}

// A car destroyed by something else leaves a slot that is neither driving nor parked: the far
// check counts it parked and spawning never takes it.
TEST(TrafficSpawnerParking, ADestroyedCarsSlotCountsAsParkedAndIsNeverSpawned) {
  SpawnerWorld w(2);
  w.frames(1);
  int slot = -1;
  for (int s = 0; s < w.spawner->poolSize() && slot < 0; ++s)
    if (!w.spawner->isFar(s)) slot = s;
  ASSERT_GE(slot, 0);
  w.rt->destroy(w.ai(slot)->gameObject());
  w.frames(300);
  EXPECT_TRUE(w.spawner->isFar(slot));
  EXPECT_EQ(w.ai(slot), nullptr);
}

TEST(TrafficSpawnerScan, TheWorkerNeedsThreeFreePointsAheadTheGameThreadDoesNot) {
  for (bool worker : {true, false}) {
    SCOPED_TRACE(worker);
    SpawnerWorld w(1, [](MTSTrafficSpawner& s) { s.amount = 0; });
    w.frames(1);
    // Hold every point of every lane but the middle ones of lane 0: point 10 is free with
    // 11..13 free after it; point 20 is free but 22 is held.
    for (Lane& l : w.net->lanes)
      for (LanePoint& p : l.points) p.reservationId = 999;
    for (int p : {10, 11, 12, 13, 20, 21, 23}) w.net->lanes[0].points[p].reservationId = 0;
    if (worker)
      w.spawner->CheckNearLanes();  // the network has fewer than 501 points: one pass sees all
    else
      w.spawner->CheckNearLanesStep(static_cast<int>(w.net->pointCount()));
    std::set<int> found;
    for (const auto& e : w.spawner->pointsIndex())
      if (e.lane == 0) found.insert(e.point);
    found.erase(0);  // the ring's initial entries
    const std::set<int> expected =
        worker ? std::set<int>{10} : std::set<int>{10, 11, 12, 13, 20, 21, 23};
    EXPECT_EQ(found, expected);
  }
}

TEST(TrafficSpawnerScan, BeforeAnyScanEverySpawnTestsLaneZeroPointZero) {
  SpawnerWorld w(1, [](MTSTrafficSpawner& s) {
    s.amount = 0;
    s.initializeOnStart = false;
  });
  w.frames(1);
  w.spawner->InitializeMe();
  for (int i = 0; i < 50; ++i) {
    int lane = -1, point = -1;
    w.spawner->TryGetValidLaneAndPointIndexes(point, lane);
    EXPECT_EQ(lane, 0);
    EXPECT_EQ(point, 0);
  }
}

// The sound run on the game thread alone: cars are placed, drive, are parked when the centre
// moves away and spawned again around it; the invariant holds after every frame.
TEST(TrafficSpawnerRun, GameThreadOnlyRunIsSound) {
  SpawnerWorld w(1);
  w.frames(1);
  EXPECT_EQ(w.spawner->threadsCount(), 0);
  EXPECT_FALSE(w.spawner->worker().started());
  w.frames(300);
  EXPECT_EQ(w.onRoad(), 30);
  // They drive.
  float moved = 0;
  std::vector<Vec3> before;
  for (int s = 0; s < w.spawner->poolSize(); ++s) before.push_back(w.ai(s)->transform().position());
  w.frames(120);
  for (int s = 0; s < w.spawner->poolSize(); ++s)
    if (!w.spawner->isFar(s))
      moved = std::max(moved, glm::distance(before[s], w.ai(s)->transform().position()));
  EXPECT_GT(moved, 5);
  // The centre moves 1 km away: everything is parked; back: the pool fills again.
  w.spawner->transform().setPosition({1000, 0, 0});
  w.frames(120);
  EXPECT_EQ(w.onRoad(), 0);
  const uint64_t parked = w.spawner->parked();
  EXPECT_GE(parked, 30u);
  w.spawner->transform().setPosition({0, 0, 0});
  w.frames(600);
  EXPECT_EQ(w.onRoad(), 30);
}

// Every agent is placed on a lane that takes its kind, and keeps to such lanes: pedestrians on
// the sidewalks, cars and bikes on the road.
TEST(TrafficSpawnerRun, EachKindKeepsToItsLanes) {
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    SpawnerWorld w(threads);
    std::set<VehicleType> seen;
    for (int f = 0; f < 10; ++f) {
      w.frames(60);
      for (int s = 0; s < w.spawner->poolSize(); ++s) {
        const TrafficCarAI* ai = w.ai(s);
        if (w.spawner->isFar(s) || ai->lane() < 0) continue;
        seen.insert(ai->vehicleType);
        EXPECT_TRUE(w.net->lanes[ai->lane()].accepts(ai->vehicleType)) << "slot " << s;
      }
    }
    EXPECT_EQ(seen.size(), 3u) << "cars, bikes and pedestrians all on the road";
  }
}

// Two runs with the worker give the same traffic, car by car, frame by frame.
TEST(TrafficSpawnerRun, WorkerRunsAreIdentical) {
  auto run = [] {
    SpawnerWorld w(2);
    std::vector<float> trace;
    for (int f = 0; f < 900; ++f) {
      w.frames(1);
      if (f == 400) w.spawner->transform().setPosition({250, 0, 0});
      if (f % 30 == 0)
        for (int s = 0; s < w.spawner->poolSize(); ++s) {
          const Vec3 p = w.ai(s)->transform().position();
          trace.insert(trace.end(), {p.x, p.z, w.ai(s)->speed()});
        }
    }
    EXPECT_EQ(w.spawner->threadsCount(), 1);
    EXPECT_GT(w.spawner->spawned(), 10u);
    EXPECT_GT(w.spawner->parked(), 0u);
    return trace;
  };
  const auto a = run();
  const auto b = run();
  EXPECT_EQ(a, b);
}

// Switching the spawner off or destroying it while its worker is between the kick and the
// join (another component's update runs there) ends the worker; a spawn waiting for the game
// thread is refused and its car stays parked; the cars on the road drive on by themselves.
class Switcher : public Component {
 public:
  std::function<void()> act;
  int atFrame = 0;
  void update() override {
    if (act && runtime().frameCount() == atFrame) act();
  }
};

TEST(TrafficSpawnerRun, DisableOrDestroyMidPassEndsTheWorker) {
  enum class Act { Disable, DisableThenEnable, Destroy, DestroyObject };
  for (Act act : {Act::Disable, Act::DisableThenEnable, Act::Destroy, Act::DestroyObject}) {
    for (int atFrame : {2, 3, 10, 47}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(act) << " at " << atFrame);
      SpawnerWorld w(2, [](MTSTrafficSpawner& s) { s.refreshTime = 0; });
      // Made after the spawner: its update runs between the spawner's kick and join.
      auto& sw = w.rt->activeScene()->createObject("Switcher").addComponent<Switcher>();
      sw.atFrame = atFrame;
      MTSTrafficSpawner* spawner = w.spawner;
      sw.act = [&, spawner] {
        switch (act) {
          case Act::Disable:
            spawner->setEnabled(false);
            break;
          case Act::DisableThenEnable:
            spawner->setEnabled(false);
            spawner->setEnabled(true);
            break;
          case Act::Destroy:
            w.rt->destroy(*spawner);
            break;
          case Act::DestroyObject:
            w.rt->destroy(spawner->gameObject());
            break;
        }
      };
      const bool destroyed = act == Act::Destroy || act == Act::DestroyObject;
      for (int f = 0; f < atFrame + 60; ++f) {
        w.rt->step(kFrame);
        if (w.rt->frameCount() == atFrame && !destroyed) {
          EXPECT_FALSE(spawner->worker().running());
          EXPECT_EQ(spawner->checkInvariant(), "");
        }
      }
      if (!destroyed) {
        EXPECT_EQ(spawner->checkInvariant(), "");
        const uint64_t spawned = spawner->spawned();
        // Parking goes on, spawning does not; the cars on the road still drive.
        std::vector<Vec3> before;
        for (int s = 0; s < spawner->poolSize(); ++s)
          before.push_back(w.ai(s)->transform().position());
        w.frames(60);
        EXPECT_EQ(spawner->spawned(), spawned);
        bool anyMoved = false;
        for (int s = 0; s < spawner->poolSize(); ++s)
          if (!spawner->isFar(s) &&
              glm::distance(before[s], w.ai(s)->transform().position()) > 0.5f)
            anyMoved = true;
        if (w.onRoad() > 0) {
          EXPECT_TRUE(anyMoved);
        }
      } else {
        w.spawner = nullptr;
      }
    }
  }
}

// A placement the worker is waiting to hand over when the spawner is switched off is not run:
// the car gives its road back and stays parked, so no slot is lost between road and car park.
TEST(TrafficSpawnerRun, APlacementRefusedAtTheStopLeavesTheCarParked) {
  SpawnerWorld w(2, [](MTSTrafficSpawner& s) {
    s.refreshTime = 0;
    s.amount = 25;
  });
  auto& sw = w.rt->activeScene()->createObject("Switcher").addComponent<Switcher>();
  MTSTrafficSpawner* spawner = w.spawner;
  bool caught = false;
  sw.atFrame = -1;
  sw.act = [&] {
    // Between the kick and the join: wait (briefly) for the worker to ask for a placement.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (!spawner->worker().handOffWaiting() && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    if (!spawner->worker().handOffWaiting()) return;
    caught = true;
    spawner->setEnabled(false);
  };
  for (int f = 0; f < 600 && !caught; ++f) {
    sw.atFrame = static_cast<int>(w.rt->frameCount()) + 1;
    w.frames(1);
  }
  ASSERT_TRUE(caught) << "no placement was ever waiting";
  EXPECT_EQ(spawner->worker().refused(), 1u);
  EXPECT_EQ(spawner->checkInvariant(), "");
  for (int s = 0; s < spawner->poolSize(); ++s) {
    const TrafficCarAI* ai = w.ai(s);
    EXPECT_FALSE(ai->spawning) << "slot " << s;
    if (spawner->isFar(s)) {
      EXPECT_EQ(w.net->heldCount(ai->id()), 0u) << "slot " << s;
    }
  }
}

TEST(TrafficSpawnerRun, ShutdownStopsTheWorkerAndLaterFramesPlaceNothing) {
  SpawnerWorld w(2, [](MTSTrafficSpawner& s) { s.refreshTime = 0; });
  w.frames(30);
  EXPECT_TRUE(w.spawner->worker().running());
  w.rt->shutdown();
  EXPECT_FALSE(w.spawner->worker().running());
  const uint64_t spawned = w.spawner->spawned();
  w.frames(30);
  EXPECT_EQ(w.spawner->spawned(), spawned);
}

}  // namespace
}  // namespace citywide::testing

namespace citywide::testing {
namespace {

// The frame-rate guard: at 10 frames a second every step is taken; at 60 none.
TEST(GameplayPerformance, SlowDevicesGetShorterViewsAndThinnerTraffic) {
  for (const auto& [fps, threads] : {std::pair{10.0, 1}, {10.0, 2}, {60.0, 2}}) {
    SCOPED_TRACE(::testing::Message() << fps << " fps, threads " << threads);
    SpawnerWorld w(threads);
    GameObject& camObject = w.rt->activeScene()->createObject("Camera");
    auto& camera = camObject.addComponent<Camera>();
    auto& guard = w.rt->activeScene()
                      ->createObject("Performance")
                      .addComponent<traffic::GameplayPerformance>();
    guard.allCamera = {Handle<Camera>(&camera)};
    guard.trafficSpawner = Handle<MTSTrafficSpawner>(w.spawner);
    const bool slow = fps < 24;
    w.rt->runFor(10.5, 1 / fps);
    EXPECT_EQ(camera.farClipPlane, slow ? 250 : 1000);
    EXPECT_EQ(w.spawner->Amount(), 30);
    w.rt->runFor(5, 1 / fps);
    EXPECT_EQ(w.spawner->Amount(), slow ? 10 : 30);
    w.rt->runFor(5, 1 / fps);
    EXPECT_EQ(w.spawner->Amount(), slow ? 7 : 30);
    EXPECT_EQ(camera.farClipPlane, slow ? 150 : 1000);
    // Once lowered, the road empties down to the new amount as cars are parked, and no more
    // are spawned until it is below.
    EXPECT_EQ(w.spawner->checkInvariant(), "");
  }
}

// Protected places and traffic volumes decide where cars may be placed.
TEST(TrafficSpawnerPlaces, ProtectedPlacesAndFullVolumesRefuseAPoint) {
  SpawnerWorld w(1, [](MTSTrafficSpawner& s) { s.amount = 0; });
  GameObject& guardObject = w.rt->activeScene()->createObject("Protected");
  guardObject.transform().setPosition({100, 0, 0});
  traffic::TransformsSpawningCheck check;
  check.transform = Handle<Transform>(&guardObject.transform());
  check.initialNotSpawningRadius = 30;
  w.spawner->transformSpawningCheck = {check};
  GameObject& box = w.rt->activeScene()->createObject("Volume");
  box.transform().setPosition({-100, 0, 0});
  auto& volume = box.addComponent<TrafficVolume>();
  volume.size = {20, 10, 20};
  volume.maxCars = 1;
  w.frames(1);  // pool fill: the volume is collected, the protected place recorded
  EXPECT_FALSE(w.spawner->CheckAgainstTransformList({110, 0, 0}));
  EXPECT_TRUE(w.spawner->CheckAgainstTransformList({131, 0, 0}));
  EXPECT_TRUE(w.spawner->CheckTrafficVolume({-100, 0, 5}));  // room for one
  EXPECT_TRUE(w.spawner->CheckTrafficVolume({0, 0, 0}));     // in no volume
  volume.add(w.ai(0));
  EXPECT_FALSE(w.spawner->CheckTrafficVolume({-100, 0, 5}));  // full
  EXPECT_EQ(MTSTrafficSpawner::mainInstance(*w.rt), w.spawner);
}

}  // namespace
}  // namespace citywide::testing

namespace citywide::testing {
namespace {

// An event trigger that wants a car gets the first slot's car on its starting point, and that
// car is never parked, however far the centre goes; a trigger that wants none is skipped.
TEST(TrafficSpawnerEvents, AnEventsCarStartsOnItsPointAndIsNeverParked) {
  EventTrigger* wants = nullptr;
  EventTrigger* idle = nullptr;
  SpawnerWorld w(2, [&](MTSTrafficSpawner& s) {
    Scene& scene = *s.runtime().activeScene();
    idle = &scene.createObject("Idle").addComponent<EventTrigger>();
    wants = &scene.createObject("Event").addComponent<EventTrigger>();
    wants->spawnCarOnStartingPoint = true;
    wants->startingLane = 1;
    wants->startingPoint = 4;
  });
  w.frames(1);
  ASSERT_TRUE(wants->initialized());
  TrafficCarAI* car = w.ai(0);
  EXPECT_EQ(wants->car(), car);
  EXPECT_EQ(idle->car(), nullptr);
  EXPECT_TRUE(car->reservedForEventTrigger);
  EXPECT_EQ(car->firstReserved(), std::make_pair(1, 4));
  w.spawner->transform().setPosition({5000, 0, 0});
  w.frames(120);
  EXPECT_FALSE(w.spawner->isFar(0));
  EXPECT_TRUE(car->enabledAI);
  EXPECT_EQ(w.onRoad(), 1) << "everything else is parked";
}

}  // namespace
}  // namespace citywide::testing
