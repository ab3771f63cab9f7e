#pragma once
// Fights that quests stage: the wave spawner (WaveManager) places groups of enemies at fixed
// points or at reachable points around the player and reports the quest complete when the last
// wave is cleared; the enemy chain (EnemyDisablerManager) brings in the next enemy when one is
// removed and can complete the quest; the ice boss (IceManFightManager, IceManAttack) hits
// the player when the player walks into its arena. BasicEnemy_sk, EnemyAiBehaviour_sk and
// EnemyAi hold data of simple melee enemies.
//
// Enemies count as removed once their object is inactive: the wave enemies here switch
// themselves off a little after they die (WaveEnemy).
#include <string>
#include <vector>

#include "core/gameplay_build.hpp"
#include "platform/runtime/config_file.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {
class BoxCollider;
class Collider;
class NavMeshAgent;
}  // namespace citywide::platform

namespace citywide::missions {

class GameLevelCallHandler;

// One wave: its enemies (template names) and where they come.
struct wave {
  CITYWIDE_STRUCT_FIELDS(wave);
  std::vector<std::string> enemies;
  bool customSpawnPoint = false;
  bool nearPlayer = false;
  platform::Handle<platform::Transform> spawnPoint;
  float waitBeforeNextWave = 0;  // game seconds
  float rangeAroundPlayer = 10;  // metres
};

class WaveManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(WaveManager);
  // The first wave spawner created.
  static WaveManager* Instance(platform::Runtime& rt) { return rt.instance<WaveManager>(); }
  static constexpr double kDeathCheckSeconds = 1;
  static constexpr double kRetrySeconds = 0.1;
  static constexpr float kNavMeshReach = 1;  // metres from a drawn point to the mesh

  std::vector<wave> waves;
  int currentWave = 0;
  int enemiesRemaining = 0;
  std::vector<platform::Handle<platform::Transform>> enemies;

  // Places the enemies of waves[currentWave].
  void deployWave();
  // A point of the navigation mesh within kNavMeshReach of a point drawn in the sphere of
  // `range` around `center`; false (and the zero vector) when there is none.
  bool RandomPoint(const platform::Vec3& center, float range, platform::Vec3& result);

  bool deathCheckRunning() const;

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;

 private:
  void place(const std::string& enemy, const platform::Vec3& at, const platform::Quat& rotation);
  // A wave whose enemies are all placed: currentWave names the next one and the death check
  // of this one starts (one chain per wave).
  void wavePlaced();
  void won();
  platform::Routine checkDeath();
  platform::Routine checkPoint(int index);
  platform::Routine deployLater(double gameSeconds);
  bool pointNearPlayer(float range, platform::Vec3& result);
  int deployingWave_ = -1;  // the wave being placed, -1 when none
  int placed_ = 0;          // enemies of that wave placed so far
};

// A wave enemy's removal: its object switches off `removeAfter` game seconds after its
// Health dies, which the wave spawner counts as removed.
class WaveEnemy : public platform::Component {
 public:
  CITYWIDE_FIELDS(WaveEnemy);
  float removeAfter = 2;  // game seconds

 protected:
  // On its creation, so that an enemy killed before its first frame still goes.
  void awake() override;
  void onDestroy() override;

 private:
  platform::Routine Remove(double gameSeconds);
  platform::Subscription death_ = 0;
};

// A link of an enemy chain: when its object is switched off, the next enemy comes; the last
// link (iscomplete) completes the quest.
class EnemyDisablerManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(EnemyDisablerManager);
  bool iscomplete = false;
  platform::Handle<platform::GameObject> NextEnemy;

 protected:
  void onDisable() override;
};

// A chain of enemies staged afresh whenever its quest comes on: one enemy (template `enemy`)
// per point, the first at once, each next one when the one before is gone, the last
// completing the quest. Its enemies go when the quest goes off, so a quest offered again
// starts its chain from the first enemy.
class EnemyChain : public platform::Component {
 public:
  CITYWIDE_FIELDS(EnemyChain);
  std::string enemy;
  std::vector<platform::Vec3> points;                         // metres
  std::vector<platform::Handle<platform::GameObject>> links;  // the enemies of this staging

 protected:
  void onEnable() override;
  void onDisable() override;
};

// The ice boss's arena: the player walking in calls the ice man, who hits the player 2 s later
// and is gone 2 s after he came.
class IceManFightManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(IceManFightManager);
  static constexpr double kHitSeconds = 2;
  static constexpr double kCloneSeconds = 2;
  static constexpr float kHitDamage = 20;
  std::string Iceman;  // template name
  platform::Handle<platform::GameObject> Point, Clone, Player;

 protected:
  void start() override;
  void onTriggerEntered(platform::Collider& other) override;

 private:
  platform::Routine Hit(double gameSeconds);
};

// The ice man's beam: on a second after he appears.
class IceManAttack : public platform::Component {
 public:
  CITYWIDE_FIELDS(IceManAttack);
  static constexpr double kBeamSeconds = 1;
  platform::Handle<platform::GameObject> Beam, Player;

 protected:
  void onEnable() override;

 private:
  platform::Routine BeamLater(double gameSeconds);
};

// Data of simple melee enemies; nothing reads it.
class BasicEnemy_sk : public platform::Component {
 public:
  CITYWIDE_FIELDS(BasicEnemy_sk);
  platform::Handle<platform::NavMeshAgent> Enemy;
  platform::Handle<platform::Transform> target;
  float speed = 3;
  float attack1Range = 1;  // metres
  float attack1Damage = 1;
  float timeBetweenAttacks = 0;  // seconds
  platform::Handle<platform::GameObject> Player;
};

class EnemyAiBehaviour_sk : public platform::Component {
 public:
  CITYWIDE_FIELDS(EnemyAiBehaviour_sk);
  platform::Handle<platform::GameObject> Player, Follow, Enemy;
};

// Whether the player is inside the enemy's territory (set on entering, cleared each frame and
// on leaving); nothing reads the flag.
class EnemyAi : public platform::Component {
 public:
  CITYWIDE_FIELDS(EnemyAi);
  static constexpr const char* kPlayerName = "FireManNew1";
  platform::Handle<platform::BoxCollider> territory;
  platform::Handle<platform::GameObject> player, enemy;
  platform::Handle<BasicEnemy_sk> basicenemy;
  bool playerInTerritory = false;

 protected:
  void start() override;
  void update() override;
  void onTriggerEntered(platform::Collider& other) override;
  void onTriggerExited(platform::Collider& other) override;
};

// --- the open world's fight quests ----------------------------------------------------------

inline constexpr const char* kWaveEnemyTemplate = "WaveGangster";
inline constexpr const char* kIceManTemplate = "IceMan";

// One wave of a fight quest.
struct WaveConfig {
  CITYWIDE_STRUCT_FIELDS(WaveConfig);
  int enemies = 1;  // copies of the wave enemy
  bool customSpawnPoint = false;
  bool nearPlayer = false;
  platform::Vec3 spawnPoint{0, 0, 0};  // metres; only when the file gives one
  bool hasSpawnPoint = false;
  float waitBeforeNextWave = 0;  // game seconds
  float rangeAroundPlayer = 10;  // metres
};

// The ice boss's arena inside a fight quest.
struct IceFightConfig {
  CITYWIDE_STRUCT_FIELDS(IceFightConfig);
  platform::Vec3 area{0, 0, 0};   // centre of the arena trigger, metres
  float radius = 4;               // metres
  platform::Vec3 point{0, 0, 0};  // where the ice man appears
};

// A fight quest: offered by the quest sequence after the configuration's other quests. It is
// won by its waves or by its enemy chain (enemies that come one after another where listed,
// the last completing the quest), one of the two.
struct FightQuestConfig {
  CITYWIDE_STRUCT_FIELDS(FightQuestConfig);
  std::string Mission = "Fight";
  std::string MissionDetails;
  std::vector<WaveConfig> waves;
  std::vector<platform::Vec3> chain;      // metres
  std::vector<IceFightConfig> iceFights;  // arenas of the ice boss
};

// The configuration's "fights" section.
struct FightsConfig {
  CITYWIDE_STRUCT_FIELDS(FightsConfig);
  std::vector<FightQuestConfig> quests;
};

bool checkWavesConfig(const platform::ConfigSection& top, std::string& error);
// The wave enemy and the ice man.
void registerWaveTemplates(platform::Runtime& rt);
// Adds the fight quests to the quest sequence's list.
void installFights(core::GameplayBuild& b, GameLevelCallHandler& handler);

}  // namespace citywide::missions
