/*
 * Builds and runs the fight quests: waves of enemies, chains of single enemies and ice boss
 * arenas. installFights turns the configuration into inactive quest objects, and enabling a quest
 * starts whatever it holds. WaveManager places a wave, polls until its enemies are gone, then
 * deploys the next or declares the win; a chain instead advances each time a link is switched off.
 * Both depend on WaveEnemy, which switches a dead enemy's object off after a delay, as that is the
 * signal they watch for. The order of setup matters, since the spawning components act as soon as
 * they are enabled.
 */
#include "missions/waves.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "missions/game_level_call_handler.hpp"
#include "missions/mission_enemy.hpp"
#include "platform/character/character.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"

namespace citywide::missions {

using namespace platform;
using core::MGameController;

namespace {

constexpr const char* kCheckDeath = "checkDeath";
constexpr const char* kDeployLater = "deployLater";
constexpr const char* kSection = "fights";

// A missing section is no error: the result is true and the caller's config keeps its defaults.
// False comes with a message in error.
bool readConfig(const ConfigSection& top, FightsConfig& out, std::string& error) {
  const nlohmann::json* section = nullptr;
  if (!top.object(kSection, section, error)) return false;
  if (!section) return true;
  return FightsConfig::fields().read(out, top.child(kSection, *section), error);
}

// The player's character: the game controller's player object.
GameObject* playerObject(Runtime& rt) {
  MGameController* gc = MGameController::Instance(rt);
  return gc && gc->player ? &gc->player->gameObject() : nullptr;
}

// Accepts either the player tag or the exact object the game controller holds. With no controller
// or no player, only the tag can match.
bool isPlayer(Runtime& rt, const Collider& other) {
  if (other.gameObject().compareTag(core::tags::PLAYER)) return true;
  GameObject* player = playerObject(rt);
  return player && &other.gameObject() == player;
}

void showLevelComplete(const Component& owner) {
  MGameController* gc = MGameController::Instance(owner.runtime());
  if (!gc) {
    reportMissing(owner, "MGameController instance");
    return;
  }
  if (require(owner, gc->missionCompelet, "MGameController.missionCompelet"))
    gc->missionCompelet->setActive(true);
}

void reportLevelComplete(const Component& owner) {
  if (auto* handler = core::Link<core::LevelCompleteHandler>::get(owner.runtime()))
    handler->CallBackLevelComplete();
  else
    reportMissing(owner, "GameLevelCallHandler instance");
}

}  // namespace

// --- the wave spawner -----------------------------------------------------------------------

void WaveManager::awake() {
  // The first spawner to wake takes the instance slot; later ones leave it alone and still run
  // their own waves.
  if (!Instance(runtime())) runtime().setInstance<WaveManager>(*this);
}

void WaveManager::onEnable() {
  deployWave();
}

void WaveManager::onDisable() {
  // A fight switched off before its end (the quest object switched off, the scene torn
  // down) starts again from its first wave when it comes back: its enemies go with it, so
  // none is counted twice nor left standing in the city.
  if (!gameObject().destroying())
    for (const Handle<Transform>& e : enemies)
      if (Transform* t = e.get()) runtime().destroy(t->gameObject());
  enemies.clear();
  enemiesRemaining = 0;
  currentWave = 0;
  deployingWave_ = -1;
  placed_ = 0;
}

// True only while a fully placed wave is being polled, so it is false while enemies still wait for
// a spot and during the pause between waves.
bool WaveManager::deathCheckRunning() const {
  return isRoutineRunning(kCheckDeath);
}

// Places the wave at currentWave, or does nothing if that index is out of range. Enemies that find
// no spot at once are left to checkPoint routines, and whichever placement brings placed_ up to
// the wave's size calls wavePlaced. With 4 enemies and one failed search, placed_ is 3 at the end
// of this call and the routine finishes the wave. An empty wave counts as placed immediately.
void WaveManager::deployWave() {
  if (currentWave < 0 || currentWave >= static_cast<int>(waves.size())) return;
  const wave& w = waves[currentWave];
  deployingWave_ = currentWave;
  placed_ = 0;
  // A custom spawn point that was asked for but never set falls back to searching near the player.
  // When the point is set it wins over nearPlayer, because the loop tests it first.
  const bool seek = (w.customSpawnPoint && !w.spawnPoint) || w.nearPlayer;
  if (!w.customSpawnPoint && !w.nearPlayer && !w.enemies.empty()) {
    // Nothing could ever be placed, so the wave could never be cleared: it is passed over.
    reportMissing(*this, fmt::format("waves[{}] customSpawnPoint or nearPlayer", currentWave));
  }
  for (int i = 0; i < static_cast<int>(w.enemies.size()); ++i) {
    if (w.customSpawnPoint && w.spawnPoint) {
      place(w.enemies[i], w.spawnPoint->position(), w.spawnPoint->rotation());
    } else if (seek) {
      Vec3 at;
      if (pointNearPlayer(w.rangeAroundPlayer, at))
        place(w.enemies[i], at, identityRotation());
      else
        startRoutine(checkPoint(i));
    }
  }
  // No enemy was placed or scheduled in this case, so the count is filled in by hand to let the
  // wave pass as placed.
  if (!seek && !(w.customSpawnPoint && w.spawnPoint)) placed_ = static_cast<int>(w.enemies.size());
  if (placed_ == static_cast<int>(w.enemies.size())) wavePlaced();
}

bool WaveManager::pointNearPlayer(float range, Vec3& result) {
  GameObject* player = playerObject(runtime());
  if (!player) {
    reportMissing(*this, "MGameController.player");
    result = {0, 0, 0};
    return false;
  }
  // The position is read at each call, so a retry searches around where the player is now.
  return RandomPoint(player->transform().position(), range, result);
}

// Draws a point in a ball of radius range around center, then snaps it to walkable ground within
// kNavMeshReach. The result can therefore lie up to range plus that reach from center: with a
// range of 10, the drawn point is at most 10 away and the snap adds its own distance. On failure
// result is zeroed and must not be used as a position.
bool WaveManager::RandomPoint(const Vec3& center, float range, Vec3& result) {
  const Vec3 drawn = center + runtime().random().insideUnitSphere() * range;
  NavMeshHit hit;
  if (runtime().system<NavMesh>().samplePosition(drawn, hit, kNavMeshReach)) {
    result = hit.position;
    return true;
  }
  result = {0, 0, 0};
  return false;
}

void WaveManager::place(const std::string& enemy, const Vec3& at, const Quat& rotation) {
  GameObject* copy = runtime().instantiate(enemy, at, rotation);
  // An enemy that cannot be made still counts as placed and removed: the wave goes on.
  ++placed_;
  if (!copy) return;
  // Numbered by order of placement, not by position in the wave's list: an entry that had to retry
  // gets a later number. The first one placed in the first wave is Wave0Enemy0.
  copy->setName(fmt::format("Wave{}Enemy{}", deployingWave_, placed_ - 1));
  enemies.push_back(&copy->transform());
  ++enemiesRemaining;
}

// Retries one enemy of the wave being deployed until a spot is found. It waits first because
// deployWave has just tried and failed. The wave is looked up again after each wait, through
// deployingWave_, so the routine quits if the deployment has ended and holds no reference into
// waves while suspended.
Routine WaveManager::checkPoint(int index) {
  while (true) {
    co_await wait(kRetrySeconds);
    if (deployingWave_ < 0 || deployingWave_ >= static_cast<int>(waves.size())) co_return;
    const wave& w = waves[deployingWave_];
    if (index >= static_cast<int>(w.enemies.size())) co_return;
    Vec3 at;
    if (!pointNearPlayer(w.rangeAroundPlayer, at)) continue;
    place(w.enemies[index], at, identityRotation());
    if (placed_ == static_cast<int>(w.enemies.size())) wavePlaced();
    co_return;
  }
}

// From here on currentWave means the next wave to deploy, while the enemies standing belong to the
// one before it. Setting deployingWave_ to -1 tells any leftover checkPoint to stop. The old death
// check is stopped first so that only one routine polls the list.
void WaveManager::wavePlaced() {
  deployingWave_ = -1;
  ++currentWave;
  stopRoutine(std::string_view(kCheckDeath));
  startRoutine(checkDeath(), kCheckDeath);
}

// Polls until no enemy of the wave is left. An enemy counts as gone when its object no longer
// exists or has been switched off, which WaveEnemy does some time after the death, so a body still
// on show holds the wave open.
Routine WaveManager::checkDeath() {
  while (true) {
    co_await wait(kDeathCheckSeconds);
    for (size_t i = 0; i < enemies.size();) {
      Transform* t = enemies[i].get();
      if (t && t->gameObject().activeSelf()) {
        ++i;
        continue;
      }
      // An enemy that was only switched off still exists and has to be destroyed here, before its
      // handle is dropped.
      if (t) runtime().destroy(t->gameObject());
      // The index stays put after an erase, because the next enemy has moved into this slot.
      enemies.erase(enemies.begin() + static_cast<std::ptrdiff_t>(i));
      --enemiesRemaining;
    }
    if (!enemies.empty()) continue;
    enemiesRemaining = 0;
    if (currentWave < static_cast<int>(waves.size())) {
      // The delay belongs to the wave about to come, not to the one just cleared. If the waits are
      // 0 and 5, clearing the first wave finds currentWave at 1 and waits 5 seconds. The first
      // wave's own delay is not read here, since onEnable deploys it directly.
      const double delay = waves[currentWave].waitBeforeNextWave;
      log::info("wave {} cleared, wave {} in {} s", currentWave - 1, currentWave,
                std::max(0.0, delay));
      if (delay > 0)
        startRoutine(deployLater(delay), kDeployLater);
      else
        deployWave();
    } else {
      won();
    }
    // Nothing may follow the deployment: with no delay, deployWave can reach wavePlaced, which
    // stops this routine and starts a new one under the same name.
    co_return;
  }
}

Routine WaveManager::deployLater(double gameSeconds) {
  co_await wait(gameSeconds);
  deployWave();
}

// The counters are reset before anything is reported, because completing the mission can switch
// this object off. Nothing is deployed here; the first wave returns only when deployWave is called
// again, as onEnable does.
void WaveManager::won() {
  currentWave = 0;
  enemiesRemaining = 0;
  log::info("waves: the last wave is cleared");
  showLevelComplete(*this);
  if (MGameController* gc = MGameController::Instance(runtime())) gc->MissionComplete();
  reportLevelComplete(*this);
}

const Fields<wave>& wave::fields() {
  using C = wave;
  static const auto table = Fields<C>()
                                .field("enemies", &C::enemies)
                                .field("customSpawnPoint", &C::customSpawnPoint)
                                .field("nearPlayer", &C::nearPlayer)
                                .field("spawnPoint", &C::spawnPoint)
                                .field("waitBeforeNextWave", &C::waitBeforeNextWave, {.unit = "s"})
                                .field("rangeAroundPlayer", &C::rangeAroundPlayer, {.unit = "m"});
  return table;
}

const Fields<WaveManager>& WaveManager::fields() {
  using C = WaveManager;
  static const auto table =
      Fields<C>()
          .field("waves", &C::waves)
          .field("currentWave", &C::currentWave)
          .field("enemiesRemaining", &C::enemiesRemaining)
          .field("enemies", &C::enemies)
          .computed("deathCheckRunning", [](const C& c) { return c.deathCheckRunning(); })
          .method("deployWave", &C::deployWave);
  return table;
}

// --- a wave enemy's removal -----------------------------------------------------------------

void WaveEnemy::awake() {
  // Health must be on the same object. Without it the enemy is never switched off by this
  // component, so its wave or chain would not move on through a death.
  auto* health = gameObject().getComponent<Health>();
  if (!health) {
    reportMissing(*this, "Health");
    return;
  }
  // The callback goes through a handle, so a death reported after this component is gone starts
  // nothing.
  Handle<WaveEnemy> self(this);
  death_ = health->onDeath.subscribe([self] {
    if (auto* e = self.get()) e->startRoutine(e->Remove(e->removeAfter), "Remove");
  });
}

void WaveEnemy::onDestroy() {
  if (auto* health = gameObject().getComponent<Health>()) health->onDeath.unsubscribe(death_);
}

Routine WaveEnemy::Remove(double gameSeconds) {
  co_await wait(gameSeconds);
  // Switched off rather than destroyed: checkDeath looks for the inactive object, and
  // EnemyDisablerManager ignores an object that is being destroyed.
  gameObject().setActive(false);
}

const Fields<WaveEnemy>& WaveEnemy::fields() {
  static const auto table = Fields<WaveEnemy>().field(
      "removeAfter", &WaveEnemy::removeAfter, {.unit = "s", .min = 0, .max = 60, .config = true});
  return table;
}

// --- the enemy chain ------------------------------------------------------------------------

void EnemyDisablerManager::onDisable() {
  // Only its own object switched off is a removal: the quest object around it switched off
  // (as every completion does) or the scene torn down would otherwise bring in the next enemy
  // and complete the quest a second time.
  if (gameObject().destroying() || gameObject().activeSelf()) return;
  // Every link but the last has a next enemy to switch on; the last carries iscomplete instead and
  // goes on to report the win.
  if (GameObject* next = NextEnemy.get()) next->setActive(true);
  if (!iscomplete) return;
  log::info("enemy chain: the last enemy is gone");
  reportLevelComplete(*this);
  showLevelComplete(*this);
}

const Fields<EnemyDisablerManager>& EnemyDisablerManager::fields() {
  using C = EnemyDisablerManager;
  static const auto table =
      Fields<C>().field("iscomplete", &C::iscomplete).field("NextEnemy", &C::NextEnemy);
  return table;
}

// Creates all the links at once but leaves only the first one active. With 3 points, ChainEnemy0
// starts the fight, ChainEnemy1 and ChainEnemy2 wait their turn, and the last gets iscomplete
// because 2 + 1 equals the number of points.
void EnemyChain::onEnable() {
  EnemyDisablerManager* previous = nullptr;
  for (size_t i = 0; i < points.size(); ++i) {
    GameObject* link = runtime().instantiate(enemy, points[i], identityRotation(), &transform());
    if (!link) return;
    link->setName(fmt::format("ChainEnemy{}", i));
    if (i > 0) link->setActive(false);
    // Added once the link is in place, so switching it off above reports nothing.
    auto& d = link->addComponent<EnemyDisablerManager>();
    d.iscomplete = i + 1 == points.size();
    // Each link is joined to the one before it, as the next object does not exist yet when a link
    // is made.
    if (previous) previous->NextEnemy = link;
    previous = &d;
    links.push_back(link);
  }
}

// The links are removed so that enabling the chain again builds it afresh from the first enemy.
// When the object itself is being destroyed they are left to that teardown.
void EnemyChain::onDisable() {
  if (gameObject().destroying()) return;
  for (const Handle<GameObject>& l : links)
    if (GameObject* link = l.get()) runtime().destroy(*link);
  links.clear();
}

const Fields<EnemyChain>& EnemyChain::fields() {
  using C = EnemyChain;
  static const auto table = Fields<C>()
                                .field("enemy", &C::enemy)
                                .field("points", &C::points, {.unit = "m"})
                                .field("links", &C::links);
  return table;
}

// --- the ice boss ---------------------------------------------------------------------------

void IceManFightManager::start() {
  Player = playerObject(runtime());
}

// Runs on each entry of the player into the trigger. The ice man appears at Point and is removed
// after kCloneSeconds, and Clone refers to the latest one. The hit is scheduled even if the ice
// man could not be made.
void IceManFightManager::onTriggerEntered(Collider& other) {
  if (!isPlayer(runtime(), other)) return;
  if (GameObject* point = Point.get(); point && !Iceman.empty()) {
    Clone =
        runtime().instantiate(Iceman, point->transform().position(), point->transform().rotation());
    if (GameObject* c = Clone.get()) runtime().destroy(*c, kCloneSeconds);
  } else {
    reportMissing(*this, Iceman.empty() ? "Iceman" : "Point");
  }
  startRoutine(Hit(kHitSeconds));
  log::info("ice man: the fight begins");
}

// The damage depends only on the delay: neither the ice man nor the player's place in the arena is
// looked at again.
Routine IceManFightManager::Hit(double gameSeconds) {
  co_await wait(gameSeconds);
  // Looked up again because the player may not have existed when start ran, or may have been
  // replaced since.
  if (!Player) Player = playerObject(runtime());
  if (GameObject* p = Player.get())
    if (auto* health = p->getComponent<Health>()) health->damage(kHitDamage);
}

const Fields<IceManFightManager>& IceManFightManager::fields() {
  using C = IceManFightManager;
  static const auto table = Fields<C>()
                                .field("Iceman", &C::Iceman)
                                .field("Point", &C::Point)
                                .field("Clone", &C::Clone)
                                .field("Player", &C::Player);
  return table;
}

void IceManAttack::onEnable() {
  Player = playerObject(runtime());
  startRoutine(BeamLater(kBeamSeconds));
}

Routine IceManAttack::BeamLater(double gameSeconds) {
  co_await wait(gameSeconds);
  // The beam is built switched off by the ice man's template, so this is what makes it appear.
  if (GameObject* b = Beam.get()) b->setActive(true);
}

const Fields<IceManAttack>& IceManAttack::fields() {
  using C = IceManAttack;
  static const auto table = Fields<C>().field("Beam", &C::Beam).field("Player", &C::Player);
  return table;
}

// --- the melee enemies' data ----------------------------------------------------------------

const Fields<BasicEnemy_sk>& BasicEnemy_sk::fields() {
  using C = BasicEnemy_sk;
  static const auto table = Fields<C>()
                                .field("Enemy", &C::Enemy)
                                .field("target", &C::target)
                                .field("speed", &C::speed)
                                .field("attack1Range", &C::attack1Range, {.unit = "m"})
                                .field("attack1Damage", &C::attack1Damage)
                                .field("timeBetweenAttacks", &C::timeBetweenAttacks, {.unit = "s"})
                                .field("Player", &C::Player);
  return table;
}

const Fields<EnemyAiBehaviour_sk>& EnemyAiBehaviour_sk::fields() {
  using C = EnemyAiBehaviour_sk;
  static const auto table =
      Fields<C>().field("Player", &C::Player).field("Follow", &C::Follow).field("Enemy", &C::Enemy);
  return table;
}

// Finds the player by object name, taking the first match in the order of the loaded scenes. If
// none matches, player stays as configured.
void EnemyAi::start() {
  for (Scene* s : runtime().loadedScenes())
    if (GameObject* p = s->find(kPlayerName)) {
      player = p;
      break;
    }
  if (GameObject* e = enemy.get()) basicenemy = e->getComponent<BasicEnemy_sk>();
  playerInTerritory = false;
}

void EnemyAi::update() {
  playerInTerritory = false;
}

void EnemyAi::onTriggerEntered(Collider& other) {
  if (player && &other.gameObject() == player.get()) playerInTerritory = true;
}

void EnemyAi::onTriggerExited(Collider& other) {
  if (player && &other.gameObject() == player.get()) playerInTerritory = false;
}

const Fields<EnemyAi>& EnemyAi::fields() {
  using C = EnemyAi;
  static const auto table = Fields<C>()
                                .field("territory", &C::territory)
                                .field("player", &C::player)
                                .field("enemy", &C::enemy)
                                .field("basicenemy", &C::basicenemy)
                                .field("playerInTerritory", &C::playerInTerritory);
  return table;
}

// --- the fight quests -----------------------------------------------------------------------

const Fields<WaveConfig>& WaveConfig::fields() {
  using C = WaveConfig;
  static const auto table =
      Fields<C>()
          .field("enemies", &C::enemies, {.min = 0, .max = 100, .config = true})
          .field("customSpawnPoint", &C::customSpawnPoint, {.config = true})
          .field("nearPlayer", &C::nearPlayer, {.config = true})
          .field("spawnPoint", &C::spawnPoint, {.unit = "m"},
                 [](C& w, const nlohmann::json& v, const ConfigSection& at, const std::string& key,
                    std::string& error) {
                   // Records that the key was given, since a point at the origin could not be told
                   // from one left out. installFights creates a spawn point only when this is set;
                   // otherwise a wave with customSpawnPoint searches near the player.
                   w.hasSpawnPoint = true;
                   return readValue(w.spawnPoint, v, at, key, {.unit = "m"}, error);
                 })
          .field("waitBeforeNextWave", &C::waitBeforeNextWave,
                 {.unit = "s", .min = 0, .max = 600, .config = true})
          .field("rangeAroundPlayer", &C::rangeAroundPlayer,
                 {.unit = "m", .min = 0, .max = 1000, .config = true})
          .check([](const C& w) -> std::optional<FieldFault> {
            if (w.enemies == 0 || w.customSpawnPoint || w.nearPlayer) return std::nullopt;
            return FieldFault{"enemies",
                              "a wave with neither customSpawnPoint nor nearPlayer places nobody "
                              "and could never be cleared"};
          });
  return table;
}

const Fields<IceFightConfig>& IceFightConfig::fields() {
  using C = IceFightConfig;
  static const auto table =
      Fields<C>()
          .field("area", &C::area, {.unit = "m", .config = true})
          .field("radius", &C::radius, {.unit = "m", .min = 0.1, .max = 100, .config = true})
          .field("point", &C::point, {.unit = "m", .config = true});
  return table;
}

// The check compares two emptiness flags: they are equal when both waves and chain are given or
// both are missing, and either case is rejected. Ice fights do not count towards this, because
// they never report the quest as complete.
const Fields<FightQuestConfig>& FightQuestConfig::fields() {
  using C = FightQuestConfig;
  static const auto table =
      Fields<C>()
          .field("Mission", &C::Mission, {.config = true})
          .field("MissionDetails", &C::MissionDetails, {.config = true})
          .field("waves", &C::waves, {.config = true})
          .field("chain", &C::chain, {.unit = "m", .config = true})
          .field("iceFights", &C::iceFights, {.config = true})
          .check([](const C& q) -> std::optional<FieldFault> {
            // Both would complete the quest twice; neither could never complete it.
            if (q.waves.empty() == q.chain.empty())
              return FieldFault{"waves", q.waves.empty()
                                             ? "a fight quest needs waves or a chain, or it "
                                               "can never be won"
                                             : "a fight quest has waves or a chain, not both"};
            return std::nullopt;
          });
  return table;
}

const Fields<FightsConfig>& FightsConfig::fields() {
  static const auto table =
      Fields<FightsConfig>().field("quests", &FightsConfig::quests, {.config = true});
  return table;
}

// Runs the same reading and checks as installFights, but into a config that is thrown away, so
// only the verdict and the message remain.
bool checkWavesConfig(const ConfigSection& top, std::string& error) {
  FightsConfig scratch;
  return readConfig(top, scratch, error);
}

void registerWaveTemplates(Runtime& rt) {
  rt.registerTemplate(kWaveEnemyTemplate, [](GameObject& root) {
    buildGangster(root);
    // Added after the gangster is built, because WaveEnemy looks for a Health on this object when
    // it wakes.
    root.addComponent<WaveEnemy>();
  });
  rt.registerTemplate(kIceManTemplate, [](GameObject& root) {
    root.setTag(core::tags::Enemy);
    root.addComponent<MapKind>(core::kinds::enemy);
    GameObject& beam = core::child(root, "Beam", false);
    beam.addComponent<MapKind>(core::kinds::effect);
    // Beam may be set after the component is added, since IceManAttack reads it only once its
    // delay has passed.
    root.addComponent<IceManAttack>().Beam = &beam;
  });
}

namespace {

void buildChain(GameObject& quest, const std::vector<Vec3>& chain) {
  // Created switched off, because EnemyChain spawns from enemy and points as soon as it is
  // enabled; both must be filled in before the object is switched on.
  GameObject& parent = core::child(quest, "Chain", false);
  auto& c = parent.addComponent<EnemyChain>();
  c.enemy = kWaveEnemyTemplate;
  c.points = chain;
  parent.setActive(true);
}

// The ice boss's arena: a trigger the player walks into, and the point the ice man comes to.
void buildIceArena(GameObject& quest, size_t index, const IceFightConfig& c) {
  GameObject& arena = core::child(quest, fmt::format("IceArena{}", index));
  arena.transform().setPosition(c.area);
  auto& sphere = arena.addComponent<SphereCollider>();
  sphere.setRadius(c.radius);
  // As a trigger the sphere does not block the player, and entering it calls
  // IceManFightManager::onTriggerEntered.
  sphere.setTrigger(true);
  arena.addComponent<MapKind>(core::kinds::marker);
  GameObject& point = core::child(arena, "Point");
  point.transform().setPosition(c.point);
  auto& ice = arena.addComponent<IceManFightManager>();
  ice.Iceman = kIceManTemplate;
  ice.Point = &point;
}

}  // namespace

// Adds one inactive object per configured quest and registers it with the handler. Nothing in a
// quest runs until its own object is switched on, even though its children are already marked
// active. Outside the open world the configuration is still read, and a fault logged, but nothing
// is built.
void installFights(core::GameplayBuild& b, GameLevelCallHandler& handler) {
  FightsConfig config;
  std::string error;
  // Checked before the scene was built, so a fault here is logged, not returned.
  if (!readConfig(b.config, config, error)) log::error("{}", error);
  if (!b.openWorld) return;
  GameObject* parent = b.scene.find("Quests");
  if (!parent) parent = &b.scene.createObject("Quests");
  for (const FightQuestConfig& q : config.quests) {
    // Numbering continues from the quests the handler already holds: if it has 4, the first one
    // added is Quest4. The name therefore matches the index the quest gets in handler.Quest below.
    const size_t index = handler.Quest.size();
    GameObject& quest = core::child(*parent, fmt::format("Quest{}", index), false);
    auto& data = quest.addComponent<LevelFightManager>();
    data.Mission = q.Mission;
    data.MissionDetails = q.MissionDetails;
    if (!q.chain.empty()) buildChain(quest, q.chain);
    for (size_t a = 0; a < q.iceFights.size(); ++a) buildIceArena(quest, a, q.iceFights[a]);
    handler.Quest.push_back(&quest.transform());
    // A quest without waves is a chain quest and needs no spawner. It has already been registered
    // with the handler by this point.
    if (q.waves.empty()) continue;
    GameObject& fight = core::child(quest, "Waves");
    // Switched off while the spawner is filled, so that WaveManager cannot be enabled with an
    // incomplete list of waves.
    fight.setActive(false);
    auto& spawner = fight.addComponent<WaveManager>();
    for (size_t w = 0; w < q.waves.size(); ++w) {
      const WaveConfig& c = q.waves[w];
      // The reference is good for this pass only, as the next emplace_back may move the waves.
      wave& out = spawner.waves.emplace_back();
      // The configured number becomes a list of template names, one for each enemy: 3 gives three
      // entries of the same template.
      out.enemies.assign(static_cast<size_t>(c.enemies), kWaveEnemyTemplate);
      out.customSpawnPoint = c.customSpawnPoint;
      out.nearPlayer = c.nearPlayer;
      out.waitBeforeNextWave = c.waitBeforeNextWave;
      out.rangeAroundPlayer = c.rangeAroundPlayer;
      if (c.hasSpawnPoint) {
        GameObject& point = core::child(fight, fmt::format("SpawnPoint{}", w));
        point.transform().setPosition(c.spawnPoint);
        point.addComponent<MapKind>(core::kinds::marker);
        out.spawnPoint = &point.transform();
      }
    }
    // Sets only this object's own flag; the first wave is deployed when the quest above it is
    // switched on.
    fight.setActive(true);
  }
}

}  // namespace citywide::missions
