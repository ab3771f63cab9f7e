/*
 * Loads the open world scene, drives it frame by frame and checks that its fights start, advance,
 * pay out and reset as their quests need. The scene tests call open() first, because the helpers
 * and assertions go through the gc and handler pointers it fills. A fight comes either from a
 * quest in the scene or from spawner(), and then frames() or seconds() let the game run. Results
 * are read from the components themselves and from the saved settings QuestNumber and coins. The
 * last test uses no scene: it writes small config files and compares the loader's error text.
 */
#include "missions/waves.hpp"

#include <fstream>
#include <string>

#include "core/game_controller.hpp"
#include "missions/game_level_call_handler.hpp"
#include "platform/character/character.hpp"
#include "platform/physics/physics.hpp"
#include "scenes/assets.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using missions::EnemyDisablerManager;
using missions::GameLevelCallHandler;
using missions::IceManAttack;
using missions::IceManFightManager;
using missions::WaveManager;

// The fights in the open world: the fight quest of assets/openworld.json, and wave spawners
// built in it for one case each.
class WavesTest : public GameTest {
 protected:
  // Returns void because ASSERT_TRUE can only be used in a function that does; the results are
  // handed over in gc and handler instead.
  void open() {
    gc = &load("OpenWorld");
    handler = GameLevelCallHandler::Instance(*rt);
    ASSERT_TRUE(handler);
  }
  int stored(const char* key) { return rt->settings().getInt(key); }
  // The fight quest: the first quest whose object carries a wave spawner.
  int fightQuest() {
    for (size_t i = 0; i < handler->Quest.size(); ++i)
      if (handler->Quest[i]->find("Waves")) return static_cast<int>(i);
    // Callers assert that the index is at least 0 before they use it, since -1 would index outside
    // the quest list.
    return -1;
  }
  Vec3 playerAt() { return gc->player->position(); }
  // A spawner of its own in the open world, woken with the given waves.
  WaveManager& spawner(std::vector<missions::wave> waves) {
    // The object is switched off before the component is added, so the spawner does not wake with
    // an empty wave list. Switching it on again starts the first wave inside this call: a wave at
    // a custom point already has its enemies when spawner() returns.
    GameObject& o = rt->activeScene()->createObject("TestWaves");
    o.setActive(false);
    auto& w = o.addComponent<WaveManager>();
    w.waves = std::move(waves);
    o.setActive(true);
    return w;
  }
  // Enemies are all made from the same template, and fields not set here, such as
  // rangeAroundPlayer, keep their defaults. A null point together with custom = true is a valid
  // input that one test uses.
  missions::wave wave(int n, bool custom, bool near, Transform* point = nullptr, float wait = 0) {
    missions::wave w;
    w.enemies.assign(n, missions::kWaveEnemyTemplate);
    w.customSpawnPoint = custom;
    w.nearPlayer = near;
    w.spawnPoint = point;
    w.waitBeforeNextWave = wait;
    return w;
  }
  // Killing does not update the spawner's counts by itself. It notices the deaths at a later
  // check, so callers let time run before they look at the wave again. Handles whose object is
  // gone are passed over.
  void killAll(WaveManager& w) {
    for (const auto& e : w.enemies)
      if (Transform* t = e.get()) t->gameObject().getComponent<Health>()->instantKill();
  }

  MGameController* gc = nullptr;
  GameLevelCallHandler* handler = nullptr;
};

TEST_F(WavesTest, ClearingTheLastWaveCompletesTheQuestOnceAndResetsTheSpawner) {
  open();
  const int q = fightQuest();
  ASSERT_GE(q, 0);
  handler->StartQuestIndex(q);
  Transform* fight = handler->Quest[q]->find("Waves");
  auto* w = fight->gameObject().getComponent<WaveManager>();
  // Two waves are the least that exercises the step from one wave to the next as well as the final
  // one.
  ASSERT_GE(w->waves.size(), 2u);
  const int waves = static_cast<int>(w->waves.size());
  for (int n = 0; n < waves; ++n) {
    SCOPED_TRACE(n);
    // Placed (possibly after retries), then checked once a second.
    for (int f = 0; f < 600 && !w->deathCheckRunning(); ++f) frames(1);
    ASSERT_TRUE(w->deathCheckRunning());
    EXPECT_EQ(w->currentWave, n + 1);  // already names the next wave
    // Since currentWave has already moved on, the wave standing in the world is waves[n]: in the
    // first pass currentWave is 1 while the enemies come from waves[0].
    EXPECT_EQ(w->enemiesRemaining, static_cast<int>(w->waves[n].enemies.size()));
    EXPECT_EQ(static_cast<int>(w->enemies.size()), w->enemiesRemaining);
    for (const auto& e : w->enemies) {
      ASSERT_TRUE(e);
      // The extra 1.01 m on top of the range leaves room for the chosen point being moved onto the
      // mesh, and for rounding.
      if (w->waves[n].nearPlayer)
        EXPECT_LE(distance(e->position(), playerAt()), w->waves[n].rangeAroundPlayer + 1.01f);
      else
        EXPECT_EQ(e->position(), w->waves[n].spawnPoint->position());
    }
    // Checked before the kill in each pass, the last included, so the quest cannot have been
    // completed by merely placing the final wave.
    EXPECT_EQ(stored("QuestNumber"), 0);
    killAll(*w);
    // Allows one full check period, the 2 s a dead enemy stays before it is switched off, and 0.2
    // s of margin.
    seconds(WaveManager::kDeathCheckSeconds + 2.2);  // dead, switched off, counted
    if (n + 1 < waves) {
      EXPECT_TRUE(w->enemies.empty());
      // The wait belongs to the wave about to come, not to the one just cleared: after pass 0 it
      // is waves[1] that sets the delay.
      seconds(w->waves[n + 1].waitBeforeNextWave + 0.1);
    }
  }
  EXPECT_EQ(stored("QuestNumber"), 1);
  EXPECT_EQ(stored("coins"), 50);
  EXPECT_TRUE(gc->missionCompelet->activeSelf());
  EXPECT_FALSE(handler->Quest[q]->gameObject().activeSelf());
  EXPECT_EQ(w->currentWave, 0);
  EXPECT_EQ(w->enemiesRemaining, 0);
  // Leaves time for several more death checks; a second completion would bring the coins to 100.
  seconds(5);
  EXPECT_EQ(stored("coins"), 50);  // paid once
  // Offered again, the fight starts from its first wave.
  handler->StartQuestIndex(q);
  frames(1);
  // A first wave at a custom point is placed at once, so its check must be running after one
  // frame. One near the player may still be retrying, so nothing is demanded of it here.
  EXPECT_TRUE(w->deathCheckRunning() || !w->waves[0].customSpawnPoint);
}

// Where a wave's enemies come, by its flags.
TEST_F(WavesTest, EnemiesComeAtTheSpawnPointOrAtReachablePointsNearThePlayer) {
  open();
  GameObject& point = rt->activeScene()->createObject("Point");
  // The quarter turn makes the rotation check below meaningful: an enemy left unrotated would give
  // a dot product of about 0.71 instead of 1.
  point.transform().setPositionAndRotation({5, 0, 8}, euler(0, 90, 0));
  WaveManager& custom = spawner({wave(2, true, false, &point.transform())});
  ASSERT_EQ(custom.enemies.size(), 2u);
  for (const auto& e : custom.enemies) {
    EXPECT_EQ(e->position(), point.transform().position());
    EXPECT_NEAR(glm::dot(e->rotation(), point.transform().rotation()), 1, 1e-5);
  }
  // The name holds the wave's index and the enemy's index in that wave, both from 0.
  EXPECT_EQ(custom.enemies[1]->gameObject().name(), "Wave0Enemy1");
  EXPECT_TRUE(custom.deathCheckRunning());

  // Near the player, or a custom wave without a point: reachable points within the range.
  WaveManager& near = spawner({wave(3, false, true), wave(1, true, false)});
  for (int f = 0; f < 120 && near.enemies.size() < 3; ++f) frames(1);
  ASSERT_EQ(near.enemies.size(), 3u);
  for (const auto& e : near.enemies)
    EXPECT_LE(distance(e->position(), playerAt()), near.waves[0].rangeAroundPlayer + 1.01f);
}

TEST_F(WavesTest, AWaveWithNoReachablePointRetriesUntilThePlayerIsNearTheMesh) {
  open();
  gc->player->setPosition({0, 400, 0});  // high above the city: nothing within 1 m of the mesh
  WaveManager& w = spawner({wave(1, false, true)});
  seconds(2);
  EXPECT_TRUE(w.enemies.empty());
  // While nobody is placed no death check runs, so the empty wave is not taken for a cleared one.
  EXPECT_FALSE(w.deathCheckRunning());
  gc->player->setPosition({0, 0, 0});
  // The frame limit turns a retry that never succeeds into a failed test instead of an endless
  // loop.
  for (int f = 0; f < 600 && w.enemies.empty(); ++f) frames(1);
  EXPECT_EQ(w.enemies.size(), 1u);
  EXPECT_TRUE(w.deathCheckRunning());
}

// Faults the design leaves open: a wave that places nobody, a fight switched off halfway.
TEST_F(WavesTest, AFightNeverHangsNorKeepsItsCountsWhenSwitchedOff) {
  open();
  GameObject& point = rt->activeScene()->createObject("Point");
  // A wave with neither flag is passed over: the fight still ends.
  WaveManager& odd = spawner({wave(2, false, false), wave(1, true, false, &point.transform())});
  EXPECT_TRUE(odd.enemies.empty());
  EXPECT_TRUE(odd.deathCheckRunning());
  // One death check, a second after the start, finds nobody left of the first wave and brings the
  // second, which has no wait of its own.
  seconds(1.1);
  ASSERT_EQ(odd.enemies.size(), 1u);
  killAll(odd);
  // Covers the next check, the 2 s until the dead enemy is switched off, and a margin.
  seconds(3.5);
  EXPECT_EQ(stored("QuestNumber"), 1);

  WaveManager& w =
      spawner({wave(2, true, false, &point.transform()), wave(1, true, false, &point.transform())});
  // A handle rather than a pointer, because it can still be tested after its target has been
  // destroyed.
  Handle<Transform> first = w.enemies[0];
  w.gameObject().setActive(false);
  frames(1);
  EXPECT_FALSE(first);  // its enemies go with it
  EXPECT_EQ(w.currentWave, 0);
  EXPECT_EQ(w.enemiesRemaining, 0);
  w.gameObject().setActive(true);
  // Two is the size of the first wave; had the fight gone on where it was broken off, the second
  // wave would give 1.
  EXPECT_EQ(w.enemiesRemaining, 2);
  EXPECT_EQ(w.currentWave, 1);
}

TEST_F(WavesTest, AnEnemyChainBringsTheNextAndItsLastLinkCompletesOnce) {
  open();
  GameObject& quest = rt->activeScene()->createObject("ChainQuest");
  GameObject& first = rt->activeScene()->createObject("First", &quest.transform());
  GameObject& last = rt->activeScene()->createObject("Last", &quest.transform());
  last.setActive(false);
  // Switching off the object that holds this component is what brings NextEnemy, so the chain
  // advances without any spawner. The link marked iscomplete finishes the quest instead.
  first.addComponent<EnemyDisablerManager>().NextEnemy = &last;
  last.addComponent<EnemyDisablerManager>().iscomplete = true;
  first.setActive(false);
  EXPECT_TRUE(last.activeSelf());
  EXPECT_EQ(stored("QuestNumber"), 0);
  // The quest around it switched off is no removal.
  quest.setActive(false);
  // Switching the parent off and on leaves the active flag of "last" itself untouched, which is
  // how this differs from the removal below.
  quest.setActive(true);
  EXPECT_EQ(stored("QuestNumber"), 0);
  last.setActive(false);
  EXPECT_EQ(stored("QuestNumber"), 1);
  EXPECT_EQ(stored("coins"), 50);
  EXPECT_TRUE(gc->missionCompelet->activeSelf());
}

// The open world's chain quest: its gang comes one by one, and offered again it starts afresh.
TEST_F(WavesTest, AChainQuestStagesItsEnemiesOneByOneAndAfreshEachTime) {
  open();
  int q = -1;
  for (size_t i = 0; i < handler->Quest.size(); ++i)
    if (handler->Quest[i]->find("Chain")) q = static_cast<int>(i);
  ASSERT_GE(q, 0);
  auto* chain = handler->Quest[q]->find("Chain")->gameObject().getComponent<missions::EnemyChain>();
  ASSERT_GE(chain->points.size(), 2u);
  EXPECT_TRUE(chain->links.empty());  // nobody until the quest is accepted
  // The second round shows that a finished chain is built again from its first link and pays
  // again: 50 coins after round 0, 100 after round 1.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    handler->StartQuestIndex(q);
    ASSERT_EQ(chain->links.size(), chain->points.size());
    for (size_t i = 0; i < chain->links.size(); ++i) {
      GameObject& link = *chain->links[i];
      ASSERT_TRUE(link.activeSelf()) << i;
      EXPECT_LT(distance(link.transform().position(), chain->points[i]), 0.05f);  // on the mesh
      if (i + 1 < chain->links.size()) {
        EXPECT_FALSE(chain->links[i + 1]->activeSelf());
      }
      link.getComponent<Health>()->instantKill();
      seconds(2.1);  // switched off 2 s after it dies: the next comes
    }
    EXPECT_EQ(stored("QuestNumber"), round + 1);
    EXPECT_EQ(stored("coins"), 50 * (round + 1));
    EXPECT_FALSE(handler->Quest[q]->gameObject().activeSelf());
    // The links are cleared by the time one more frame has run after the quest was switched off.
    frames(1);
    EXPECT_TRUE(chain->links.empty());
  }
}

TEST_F(WavesTest, TheIceManComesForThePlayerInHisArenaAndHitsOnce) {
  open();
  Health& health = *gc->player->gameObject().getComponent<Health>();
  const float before = health.currentHealth();
  GameObject& arena = rt->activeScene()->createObject("Arena");
  arena.transform().setPosition({0, 0, 40});
  auto& sphere = arena.addComponent<SphereCollider>();
  sphere.setRadius(3);
  sphere.setTrigger(true);
  GameObject& point = rt->activeScene()->createObject("IcePoint", &arena.transform());
  // The spawn point lies about 4.5 m from the arena's centre, outside the trigger's 3 m radius,
  // while the player is later put right in the centre.
  point.transform().setPosition({2, 0, 44});
  auto& ice = arena.addComponent<IceManFightManager>();
  ice.Iceman = missions::kIceManTemplate;
  ice.Point = &point;
  frames(2);
  EXPECT_EQ(ice.Player.get(), &gc->player->gameObject());
  gc->player->setPosition({0, 0, 40});
  // Entry is noticed through the trigger, so physics needs some frames after the player is moved.
  frames(3);
  ASSERT_TRUE(ice.Clone);
  EXPECT_EQ(ice.Clone->transform().position(), point.transform().position());
  GameObject* beam = ice.Clone->transform().find("Beam")
                         ? &ice.Clone->transform().find("Beam")->gameObject()
                         : nullptr;
  ASSERT_TRUE(beam);
  EXPECT_FALSE(beam->activeSelf());
  seconds(IceManAttack::kBeamSeconds + 0.1);
  EXPECT_TRUE(beam->activeSelf());
  // The beam is already showing but the damage has not come yet, so its appearance and the hit are
  // separate moments.
  EXPECT_EQ(health.currentHealth(), before);
  seconds(1);
  EXPECT_FALSE(ice.Clone);  // gone 2 s after it came
  // Exactly one hit is subtracted; a beam that hurt repeatedly during its life would take off a
  // multiple.
  EXPECT_FLOAT_EQ(health.currentHealth(), before - IceManFightManager::kHitDamage);
}

TEST(WavesConfigFile, BadValuesNameTheFileTheKeyAndTheReason) {
  const struct {
    const char* fights;
    const char* message;  // after "<file>:2: "
  } cases[] = {
      {R"({"quest": []})", "fights.quest: unknown key"},
      {R"({"quests": [{"waves": [{"enemies": 2}]}]})",
       "fights.quests[0].waves[0].enemies: a wave with neither customSpawnPoint nor "
       "nearPlayer places nobody and could never be cleared"},
      {R"({"quests": [{"waves": [{"enemies": -1, "nearPlayer": true}]}]})",
       "fights.quests[0].waves[0].enemies: -1 is outside 0..100"},
      {R"({"quests": [{"waves": [{"nearPlayer": true}], "iceFights": [{"radius": 0}]}]})",
       "fights.quests[0].iceFights[0].radius: 0 is outside 0.1..100"},
  };
  const std::string path = std::string(CITYWIDE_BINARY_DIR) + "/waves_test_config.json";
  for (const auto& [fights, message] : cases) {
    // The fights value is put on the second line, so the expected position is 2 for all rows. The
    // temporary stream closes at the end of this statement, which flushes the file before
    // loadAssets reads it.
    std::ofstream(path) << "{\n  \"fights\": " << fights << "\n}\n";
    scenes::GameAssets out;
    std::string error;
    EXPECT_FALSE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, out, error, path)) << fights;
    EXPECT_EQ(error, path + ":2: " + message) << fights;
  }
}

}  // namespace
}  // namespace citywide::testing
