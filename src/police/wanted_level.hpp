#pragma once
// The wanted level: one progress value (0..1) shown as the HUD's wanted bar and split into
// star bands. Kills raise it, it drains on its own, and a kill may release a patch of police
// officers, a police car and a helicopter of the current band at spawn points around the
// player. Units that stay far from the player are swept away; player death clears everything.
// Independent of the star-and-escape-area dispatch (police_controller.hpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {
class MGameController;
}

namespace citywide::police {

class PlayerDamageNotifier;

// The police unit templates the open world registers (police/install.cpp); a wanted band may
// send only these.
inline constexpr const char* kPoliceOfficerTemplate = "PoliceOfficer";
inline constexpr const char* kPoliceCarTemplate = "PoliceCar";
inline constexpr const char* kPoliceHelicopterTemplate = "PoliceHelicopter";

// The kind of a killed agent.
enum class AgentTypes : int32_t { PoliceMan = 0, Civilian = 1, PoliceCar = 2, Chopper = 3 };
// The kind's name as the log writes it ("PoliceMan", "Civilian", ...); the number for a value
// outside the four kinds.
std::string agentTypesName(AgentTypes type);

// Progress added by a kill of one victim kind.
struct ProgressionAmounts {
  CITYWIDE_STRUCT_FIELDS(ProgressionAmounts);
  std::string name;             // label for the configuration only
  float progressionAmount = 0;  // fraction of the whole bar
  AgentTypes agentTypes = AgentTypes::PoliceMan;
};

class PoliceWantedLevelController;

// One star band of the bar and the police it sends. The defaults are those of a band that a
// configuration file lists without saying more.
struct WantedProgressionConfiguration {
  CITYWIDE_STRUCT_FIELDS(WantedProgressionConfiguration);
  // --- configured ---
  std::string name;  // "Star-<n>", see PoliceWantedLevelController::OnValidate
  platform::Color colorRange{1, 0, 0, 1};  // the bar's colour while this band is current
  int invokedFrequency = 1;                // patches per stay in the band
  float invokedChance = 0.5f;              // 0..1, chance of a second or later patch per crime
  float minPerUnitsToInvoke = 0.3f;        // 0..1, least position in the band for a later patch
  std::vector<std::string> npcTypes{kPoliceOfficerTemplate};  // officer template names
  int minQuantity = 1, maxQuantity = 2;  // officers per patch: min up to but excluding max
  std::vector<std::string> policeCars{kPoliceCarTemplate};  // police car template names
  int minCarsQuantity = 0;  // 0: no cars from this band; otherwise at most one per patch
  int maxCarsQuantity = 0;  // kept for the configuration; not consulted
  std::vector<std::string> choppers{kPoliceHelicopterTemplate};  // helicopter template names
  int minChopperQuantity = 0;       // 0: no helicopters from this band; otherwise at most one
  int maxChopperQuantity = 0;       // kept for the configuration; not consulted
  float progressIndex = 0;          // upper edge in star units (the bar spans 0..band count)
  float previousProgressIndex = 0;  // lower edge in star units

  // --- run time ---
  float minProgressLimit = 0;         // lower edge as a fraction of the bar
  float maxProgressLimit = 0;         // upper edge as a fraction of the bar
  bool isConfActive = false;          // the progress lies in the band, edges included
  bool alreadInvoked = false;         // the first patch of this stay has been released
  int currentInvokedAmount = 0;       // patches released during this stay
  float currentRegionalProgress = 0;  // 0..1, where the progress lies inside the band

  // Updates the run-time fields for progress `p`; while `p` lies in the band it becomes the
  // controller's current band and the bar's colour eases towards `colorRange`.
  void RegisterCurrentProgression(PoliceWantedLevelController& controller, float p);
};

class PoliceWantedLevelController : public platform::Component {
 public:
  CITYWIDE_FIELDS(PoliceWantedLevelController);
  using ObjectRef = platform::Handle<platform::GameObject>;

  // The scene's controller; null when there is none.
  static PoliceWantedLevelController* instance(platform::Runtime& rt) {
    return rt.instance<PoliceWantedLevelController>();
  }

  // --- configured ---
  std::vector<WantedProgressionConfiguration> progressConfigurations;  // lowest band first
  platform::Handle<platform::Image> progressBarFill;  // the wanted bar (fill and colour)
  ObjectRef alertAnimation;                           // shown while the progress is above 0
  float fleeTime = 3;                                 // seconds between flee sweeps
  float fleeRadius = 20;                              // metres; units at or beyond it are swept
  float minimumdistanceFromPlayer = 20;  // metres; officers beyond it, helicopters 2x, cars 3x
  uint32_t layersToDetectPoints = 0;  // layer mask of the spawn-point colliders; files list layers
  int maxAllowedPoliceAgents = 3;     // no officer patch starts with this many tracked
  int maxAllowedPoliceCars = 3;       // no car is released with this many tracked
  int maxAllowedPoliceHelis = 3;      // no helicopter is released with this many tracked
  std::vector<ProgressionAmounts> progressionDistribution{
      {"PoliceMan", 0.1f, AgentTypes::PoliceMan},
      {"Civilian", 0.05f, AgentTypes::Civilian},
      {"PoliceCar", 0.15f, AgentTypes::PoliceCar},
      {"Chopper", 0.2f, AgentTypes::Chopper}};
  float progressBarReductionSpeed = 0.01f;  // progress per second; a full bar drains in 100 s

  // --- run time ---
  float currentProgress = 0;   // 0..1 after each frame; a crime may lift it above 1 until then
  float currentCheckTime = 0;  // seconds since the last sweep, release or damage
  // The tracked units; entries of destroyed objects read as null until a sweep drops them.
  std::vector<ObjectRef> currentPoliceAgents, currentPoliceAgentCars, currentHelisAgents;
  bool eventRegistered = false;  // subscribed to the player's damage notifier
  float calculatedChance = 0;    // the last chance drawn for a later patch
  // The spawn points of the last search, nearest first.
  std::vector<platform::Handle<platform::Collider>> positions;

  // The current band; null before the first band evaluation or with an empty table.
  WantedProgressionConfiguration* currentWantedProgressionConfiguratoin();
  // Makes `band` (an element of progressConfigurations) the current band.
  void setCurrentProgression(const WantedProgressionConfiguration& band);

  // --- operations ---
  // A kill of kind `agentType`; `killedObj` (may be null) is the victim, dropped from the lists.
  void OnAgentDeath(AgentTypes agentType, platform::GameObject* killedObj);
  void OnCivilianKilled();
  void OnPolicemanKilled();
  // Decides whether the current band releases a patch now; a patch follows 0.1..0.35 s later.
  void InvokePatchRelease();
  void ReleasePatch();
  void SpawnPoliceman();
  void SpawnPoliceCars();
  void SpawnChoppers();
  void AddDriverAgent(platform::GameObject* activeAgent);  // no duplicate check
  void OnPlayerRecieveDamage();
  void UpdateProgression();
  void DestroyAllInFleeRange();
  // Player death: deactivates every tracked unit, then ResetThis.
  void GhostCheat();
  // Progress to 0 and the three lists emptied; the units themselves are left alone.
  void ResetThis();
  // Names every band "Star-<n>" by its 1-based place; call after editing the table.
  void OnValidate();

  // How far a unit's solid colliders reach from its origin across the ground, metres.
  static float footprint(const platform::GameObject& unit);

 protected:
  void awake() override;
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  struct Point {
    platform::Collider* collider;
    platform::Vec3 position;
    float squaredDistance;
    float distance;
    size_t queryIndex;  // keeps equal distances in the query's order
  };

  void SubscribeGhostCheat();
  float amountFor(AgentTypes type);
  platform::Transform* playerTransform();
  // Fills `positions` (and `points_`) from a sphere query around `from`.
  void searchPoints(const platform::Vec3& from);
  // Index of the nearest point farther than `metres`, or -1.
  int firstPointBeyond(float metres) const;
  // A copy of template `name` at point `index`, or next to it where tracked units already
  // stand there; null (reported once) for an unknown name.
  platform::GameObject* create(const std::string& name, int index, size_t band,
                               std::string_view array);
  // The point itself when no tracked unit stands within the two footprints, else the nearest
  // free place on the navigation mesh in rings around it.
  platform::Vec3 freeSpotNear(const platform::Vec3& point, float radius);
  void reseedFromWallClock();
  void sweep(std::vector<ObjectRef>& units, platform::Transform& player);
  // Logs once per field and name that a template array names no registered template.
  bool templateExists(const std::string& name, size_t band, std::string_view array);

  int currentBand_ = -1;
  std::vector<platform::OverlapHit> hits_;
  std::vector<Point> points_;
  platform::Handle<core::MGameController> deathSource_;
  platform::Subscription deathSubscription_ = 0;
  platform::Handle<PlayerDamageNotifier> damageSource_;
  platform::Subscription damageSubscription_ = 0;
  std::vector<std::string> reportedTemplates_;
  struct Standing {
    platform::Vec3 position;
    float footprint;
  };
  std::vector<Standing> standing_;  // scratch of freeSpotNear
};

}  // namespace citywide::police
