/*
 * Keeps a wanted progress that crimes raise and each frame lowers, and answers crimes by creating
 * police officers, cars and helicopters around the player. The progress picks a star band from a
 * table, and the band decides whether a crime releases a patch and which units it may bring. A
 * release is a delayed call by name, so spawning reads the band and the player as they are when
 * the call runs. Created units sit in three lists, which serve the caps, the search for free
 * places, the sweep of distant units and the switch-off when the player dies. The band table has
 * to be read before start(), which turns star indexes into progress limits.
 */
#include "police/wanted_level.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/describe.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "police/kill_notifier.hpp"

namespace citywide::police {

using namespace platform;
using core::MGameController;

namespace {
// Log lines, written as the game has always worded them (at error level).
constexpr const char* kNoAgentFound = "No Agent Found with name : ";
constexpr const char* kInvokedAgain = " Invoked Again";
constexpr const char* kPoliceCarReleased = "Police Car Released";
constexpr const char* kChopperReleased = "Chopper Released";
constexpr const char* kGhostCheatActivated = "GhostCheatActivated";
constexpr const char* kBandNamePrefix = "Star-";

// Methods called by name (delayed calls).
constexpr const char* kReleasePatch = "ReleasePatch";
// Passed to invoke() and also used as the key in the method table of fields(); the delayed call
// goes by name, so the two uses must stay the same.
constexpr const char* kSubscribeGhostCheat = "SubscribeGhostCheat";

constexpr float kPointSearchRadius = 400;                       // metres around the player
constexpr double kGhostCheatDelay = 0.5;                        // seconds after start-up
// A crime is answered after a random wait between these two, not in the frame it happens.
constexpr float kMinPatchDelay = 0.1f, kMaxPatchDelay = 0.35f;  // seconds
// Bands per whole-number step of the amount scale: a table of five uses the amounts as they
// are configured, ten doubles them, fewer than five turns them off.
constexpr int kBandsPerAmountStep = 5;
// Cars and helicopters keep farther from the player than officers, by these factors of
// minimumdistanceFromPlayer.
constexpr float kCarDistanceFactor = 3, kChopperDistanceFactor = 2;
// Units placed around a spawn point keep at least this radius (metres) and look for a free
// place in rings around it, at least this many and out to this distance (so an officer finds
// room beside a helicopter that stands on its point), at most this many headings a ring.
constexpr float kMinFootprint = 0.4f;
// The floor matters for wide units: at a footprint radius of 2.5 m, 16 / 5 gives 3 rings, so 4 are
// tried, the outermost 20 m away.
constexpr int kPlacementRings = 4;
constexpr float kPlacementReach = 16;
constexpr int kMaxHeadings = 24;
// How far (metres) a place in a ring may be from the mesh, up or across: spawn points stand on
// the ground, the mesh a little above or below it.
constexpr float kPlacementSearch = 2;

// Sets the activate-on-start flag of every NPC activator on `object` and below it.
void activateOnStart(GameObject& object) {
  // Walks the whole hierarchy depth first, since an activator may sit on a child and not on the
  // unit's root.
  for (const auto& c : object.components())
    if (auto* activation = dynamic_cast<core::NpcActivation*>(c.get()))
      activation->setActivateOnStart(true);
  for (Transform* child : object.transform().children()) activateOnStart(child->gameObject());
}

// Erases every equal handle, so a unit that was added twice leaves no second entry behind.
void removeAll(std::vector<Handle<GameObject>>& units, const Handle<GameObject>& unit) {
  std::erase(units, unit);
}
}  // namespace

// The names double as the keys of the progressionDistribution section, so changing one changes
// what configuration files must say. A value outside the enum comes back as its number, for
// example "7".
std::string agentTypesName(AgentTypes type) {
  switch (type) {
    case AgentTypes::PoliceMan:
      return "PoliceMan";
    case AgentTypes::Civilian:
      return "Civilian";
    case AgentTypes::PoliceCar:
      return "PoliceCar";
    case AgentTypes::Chopper:
      return "Chopper";
  }
  return std::to_string(static_cast<int32_t>(type));
}

// --- bands --------------------------------------------------------------------------------

void WantedProgressionConfiguration::RegisterCurrentProgression(
    PoliceWantedLevelController& controller, float p) {
  // Progress within the band as a share of its width: with limits 0.4 and 0.6, a progress of 0.45
  // gives 0.25. Below the band it clamps to 0, above it to 1.
  const float width = maxProgressLimit - minProgressLimit;
  // A band without width has no inside; it reads as its lower end.
  currentRegionalProgress = width > 0 ? std::clamp((p - minProgressLimit) / width, 0.0f, 1.0f) : 0;
  // Both ends count as inside, so a progress on a shared limit lies in two neighbouring bands at
  // once. With five bands, 0.2 is inside the first and the second.
  const bool inside = minProgressLimit <= p && p <= maxProgressLimit;
  if (inside) {
    controller.setCurrentProgression(*this);
    if (Image* bar = controller.progressBarFill.get()) {
      const float dt = static_cast<float>(controller.runtime().deltaTime());
      // Moves the bar a fraction of the way to the band's colour, so it fades instead of jumping:
      // at 0.02 s a frame the step is 4 percent of what remains. The clamp keeps a frame longer
      // than half a second from overshooting the colour.
      const float t = std::clamp(2 * dt, 0.0f, 1.0f);
      const Color from = bar->color();
      bar->setColor({from.r + (colorRange.r - from.r) * t, from.g + (colorRange.g - from.g) * t,
                     from.b + (colorRange.b - from.b) * t, from.a + (colorRange.a - from.a) * t});
    }
  }
  isConfActive = inside;
  // Leaving the band ends the stay: coming back later starts with a fresh patch count and a first
  // crime that needs no chance draw.
  if (!inside) {
    currentInvokedAmount = 0;
    alreadInvoked = false;
  }
}

WantedProgressionConfiguration*
PoliceWantedLevelController::currentWantedProgressionConfiguratoin() {
  // Null until a band has been entered or when the index no longer fits the table. The pointer
  // goes into the vector, so it must not be kept across a reload of the table.
  if (currentBand_ < 0 || currentBand_ >= static_cast<int>(progressConfigurations.size()))
    return nullptr;
  return &progressConfigurations[currentBand_];
}

void PoliceWantedLevelController::setCurrentProgression(
    const WantedProgressionConfiguration& band) {
  // The index is worked out from the band's address, so only an element of progressConfigurations
  // can become current; a copy of a band is ignored. When no band is inside, nobody calls this and
  // the previous index stays.
  const auto* first = progressConfigurations.data();
  if (&band >= first && &band < first + progressConfigurations.size())
    currentBand_ = static_cast<int>(&band - first);
}

void PoliceWantedLevelController::OnValidate() {
  // Names follow position, counted from 1, and overwrite whatever was there: the band at index 2
  // becomes "Star-3".
  for (size_t i = 0; i < progressConfigurations.size(); ++i)
    progressConfigurations[i].name = fmt::format("{}{}", kBandNamePrefix, i + 1);
}

// --- lifecycle ----------------------------------------------------------------------------

void PoliceWantedLevelController::awake() {
  // Makes this controller findable through the runtime; onDestroy() takes the entry back.
  runtime().setInstance<PoliceWantedLevelController>(*this);
}

void PoliceWantedLevelController::start() {
  if (progressConfigurations.empty()) reportMissing(*this, "progressConfigurations");
  // Star indexes become limits on the 0..1 bar: in a table of five, the band from 2 to 3 stars
  // spans 0.4 to 0.6. Neighbours divide the same number by n, so their shared limit is equal to
  // the last bit and leaves no gap. With an empty table the loop does not run and n is not divided
  // by.
  const float n = static_cast<float>(progressConfigurations.size());
  for (auto& band : progressConfigurations) {
    band.minProgressLimit = band.previousProgressIndex / n;
    band.maxProgressLimit = band.progressIndex / n;
  }
  // Whole-number division: 5 to 9 bands give 1, 10 give 2. The amounts are multiplied in place, so
  // this must run once per loaded table.
  const int scale = static_cast<int>(progressConfigurations.size()) / kBandsPerAmountStep;
  for (auto& row : progressionDistribution) row.progressionAmount *= static_cast<float>(scale);

  // Name every template now, while the scene is fresh, rather than at the first patch.
  for (size_t i = 0; i < progressConfigurations.size(); ++i) {
    // The results are ignored here; the calls are made for their log lines. A template reported
    // now is remembered, so a later patch that asks for it does not log it again.
    const auto& band = progressConfigurations[i];
    for (const auto& name : band.npcTypes) templateExists(name, i, "npcTypes");
    for (const auto& name : band.policeCars) templateExists(name, i, "policeCars");
    for (const auto& name : band.choppers) templateExists(name, i, "choppers");
  }

  invoke(kSubscribeGhostCheat, kGhostCheatDelay);
}

// Ties GhostCheat() to the player's death. Calling it again is harmless: the same game controller
// is left alone, and a different one takes over after the old subscription has ended, so one death
// does not trigger two resets.
void PoliceWantedLevelController::SubscribeGhostCheat() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) {
    reportMissing(*this, "MGameController.Instance");
    return;
  }
  if (deathSource_.get() == gc) return;
  if (MGameController* old = deathSource_.get())
    old->onPlayerDeathEvents.unsubscribe(deathSubscription_);
  deathSubscription_ = gc->onPlayerDeathEvents.subscribe([this] { GhostCheat(); });
  deathSource_ = gc;
}

void PoliceWantedLevelController::onDestroy() {
  // Both callbacks capture `this`, so they must be gone before the controller is. The sources are
  // looked up through their handles because either may have disappeared first, or never have been
  // found.
  if (MGameController* gc = deathSource_.get())
    gc->onPlayerDeathEvents.unsubscribe(deathSubscription_);
  if (PlayerDamageNotifier* n = damageSource_.get())
    n->OnPlayerDamage.unsubscribe(damageSubscription_);
  runtime().clearInstance<PoliceWantedLevelController>(*this);
}

void PoliceWantedLevelController::update() {
  // The notifier may not exist yet when this controller starts, so it is looked for each frame
  // until found, and then not again.
  if (!eventRegistered) {
    if (PlayerDamageNotifier* notifier = PlayerDamageNotifier::instance(runtime())) {
      eventRegistered = true;
      damageSubscription_ = notifier->OnPlayerDamage.subscribe([this] { OnPlayerRecieveDamage(); });
      damageSource_ = notifier;
    }
  }

  const float dt = static_cast<float>(runtime().deltaTime());
  // Lowers the bar by speed times frame time, and brings back a progress that a crime pushed over
  // 1. At a speed of 0.01 per second, a 0.02 s frame takes off 0.0002.
  currentProgress = std::clamp(currentProgress - dt * progressBarReductionSpeed, 0.0f, 1.0f);
  if (require(*this, progressBarFill, "progressBarFill"))
    progressBarFill->setFillAmount(currentProgress);

  // While the player is wanted, distant units are swept once per fleeTime; once the bar is empty,
  // every frame. The comparison with 0 is exact on purpose of the clamp above, which returns 0
  // itself and not a tiny remainder. Damage to the player and a patch release both restart the
  // timer.
  currentCheckTime += dt;
  if (currentCheckTime >= fleeTime) {
    currentCheckTime = 0;
    DestroyAllInFleeRange();
  } else if (currentProgress == 0) {
    DestroyAllInFleeRange();
  }

  // Comes last so that the bands see this frame's lowered progress.
  UpdateProgression();
}

void PoliceWantedLevelController::UpdateProgression() {
  // Table order decides ties: on a shared limit the later band calls setCurrentProgression() last
  // and wins. With five bands, a progress of 0.2 makes the second one current.
  for (auto& band : progressConfigurations) band.RegisterCurrentProgression(*this, currentProgress);
  if (require(*this, alertAnimation, "alertAnimation"))
    alertAnimation->setActive(currentProgress > 0);
}

// --- crimes and patches -------------------------------------------------------------------
// Crimes, the delayed patch release, the sweeps and the band stays form one machine with the
// frame step and the ghost cheat: see docs/state-machines.md.

float PoliceWantedLevelController::amountFor(AgentTypes type) {
  // The first row of the kind counts. A kind without a row is logged and adds nothing, but the
  // crime still goes on to InvokePatchRelease().
  for (const auto& row : progressionDistribution)
    if (row.agentTypes == type) return row.progressionAmount;
  log::error("{}{}", kNoAgentFound, agentTypesName(type));
  return 0;
}

void PoliceWantedLevelController::OnAgentDeath(AgentTypes agentType, GameObject* killedObj) {
  // Not clamped here: the next frame brings it back within the bar.
  currentProgress += amountFor(agentType);
  // Only schedules the release. The victim is off the lists by the time the patch runs, so its
  // place under the cap is free again.
  InvokePatchRelease();
  // Without an object the kill still counts as a crime; the lists just stay as they are.
  if (!killedObj) return;
  const Handle<GameObject> victim = killedObj;
  // The kind is not used to pick a list: the victim is taken out of all three. From then on
  // neither the sweep nor GhostCheat() touches the body.
  removeAll(currentPoliceAgents, victim);
  removeAll(currentPoliceAgentCars, victim);
  removeAll(currentHelisAgents, victim);
}

void PoliceWantedLevelController::OnCivilianKilled() {
  // Same effect on the progress as OnAgentDeath() for a civilian, with no unit to take off the
  // lists.
  currentProgress += amountFor(AgentTypes::Civilian);
  InvokePatchRelease();
}

void PoliceWantedLevelController::OnPolicemanKilled() {
  // The caller names no officer, so the lists are left alone here, and an entry goes only when a
  // sweep, a reset or OnAgentDeath() removes it.
  currentProgress += amountFor(AgentTypes::PoliceMan);
  InvokePatchRelease();
}

void PoliceWantedLevelController::InvokePatchRelease() {
  // Must run before the band is read: the crime has just raised the progress and may have moved it
  // into a higher band, whose own counts then apply.
  UpdateProgression();
  if (WantedProgressionConfiguration* band = currentWantedProgressionConfiguratoin()) {
    Random& random = runtime().random();
    bool release = false;
    // From the second crime of a stay on, a patch needs luck, room under invokedFrequency and
    // enough progress inside the band. With a chance of 0.5, a frequency of 3 and
    // minPerUnitsToInvoke 0.5 in the band 0.2 to 0.4, the draw must be at most 0.5, fewer than 3
    // patches may have gone out, and the progress must be at least 0.3.
    if (band->alreadInvoked) {
      // Drawn on every later crime of the stay, whether or not the other tests pass.
      calculatedChance = random.value();
      if (calculatedChance <= band->invokedChance &&
          band->currentInvokedAmount < band->invokedFrequency &&
          band->currentRegionalProgress >= band->minPerUnitsToInvoke) {
        band->currentInvokedAmount += 1;
        log::error("{}{}", band->name, kInvokedAgain);
        release = true;
      }
    } else if (band->currentInvokedAmount < band->invokedFrequency) {
      // The first crime of a stay releases a patch without a draw, provided invokedFrequency is
      // above 0. It counts towards the same limit, so a frequency of 1 allows this patch and no
      // more until the band is left.
      band->currentInvokedAmount += 1;
      band->alreadInvoked = true;
      release = true;
    }
    if (release) {
      // Done before the delay is drawn, so the delay follows from the clock; the chance above was
      // drawn from the sequence as it stood.
      reseedFromWallClock();
      invoke(kReleasePatch, random.range(kMinPatchDelay, kMaxPatchDelay));
    }
  }
  UpdateProgression();
}

// Runs up to 0.35 s after the crime, so the current band may differ from the one that asked for
// the patch. The three spawners check their own caps and conditions, and one giving up does not
// stop the others. Restarting the timer gives the new units a full fleeTime before the next timed
// sweep.
void PoliceWantedLevelController::ReleasePatch() {
  SpawnPoliceman();
  SpawnPoliceCars();
  SpawnChoppers();
  currentCheckTime = 0;
}

void PoliceWantedLevelController::reseedFromWallClock() {
  Runtime& rt = runtime();
  const auto since = rt.wallClock().time_since_epoch();
  // The seed is the millisecond within the current second, 0 to 999, so two calls in the same
  // millisecond restart the same sequence. It is the runtime's shared generator that is seeded,
  // which also affects draws made elsewhere.
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  // The remainder is negative for a clock set before the epoch: -1 becomes 999.
  if (ms < 0) ms += 1000;
  rt.random().seed(static_cast<uint64_t>(ms));
}

// Null when there is no game controller or it has no player; either is reported, and callers
// simply do nothing then.
Transform* PoliceWantedLevelController::playerTransform() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) {
    reportMissing(*this, "MGameController.Instance");
    return nullptr;
  }
  if (!require(*this, gc->player, "MGameController.Instance.player")) return nullptr;
  return gc->player.get();
}

// Refills points_ with the spawn points around `from`, nearest first, and mirrors their colliders
// in positions. firstPointBeyond() relies on the order, and indexes into points_ hold only until
// the next search, which is why each spawner searches for itself. Triggers are included because a
// spawn point's collider may be one.
void PoliceWantedLevelController::searchPoints(const Vec3& from) {
  PhysicsWorld& physics = runtime().system<PhysicsWorld>();
  physics.overlapSphere(from, kPointSearchRadius, hits_, layersToDetectPoints,
                        QueryTriggers::Collide);
  points_.clear();
  for (size_t i = 0; i < hits_.size(); ++i) {
    Collider* c = hits_[i].collider;
    // The point is where its object stands, whatever the collider's own offset.
    const Vec3 at = c->transform().position();
    const Vec3 d = at - from;
    const float squared = glm::dot(d, d);
    points_.push_back({c, at, squared, std::sqrt(squared), i});
  }
  // Equal distances keep the query's order; sorting on (distance, query index) gives the
  // stable order without the scratch buffer a stable sort would allocate.
  std::sort(points_.begin(), points_.end(), [](const Point& a, const Point& b) {
    // Compares squares, which order the same way as the distances themselves.
    if (a.squaredDistance != b.squaredDistance) return a.squaredDistance < b.squaredDistance;
    return a.queryIndex < b.queryIndex;
  });
  positions.clear();
  for (const Point& p : points_) positions.push_back(p.collider);
}

// Works only on the sorted list: the first point over the limit has all farther ones behind it.
// For points at 10, 25 and 60 m and a limit of 20 the answer is 1. A point exactly at the limit is
// too near, and -1 means that none is far enough.
int PoliceWantedLevelController::firstPointBeyond(float metres) const {
  for (size_t i = 0; i < points_.size(); ++i)
    if (points_[i].distance > metres) return static_cast<int>(i);
  return -1;
}

bool PoliceWantedLevelController::templateExists(const std::string& name, size_t band,
                                                 std::string_view array) {
  if (runtime().hasTemplate(name)) return true;
  // The text names band, list and template together and serves as the key for reporting once. The
  // same missing name in another band is logged separately.
  std::string field = fmt::format("progressConfigurations[{}].{} \"{}\"", band, array, name);
  if (std::find(reportedTemplates_.begin(), reportedTemplates_.end(), field) ==
      reportedTemplates_.end()) {
    log::error("{}: {}.{} names no template (configuration fault)", gameObject().path(), typeName(),
               field);
    reportedTemplates_.push_back(std::move(field));
  }
  return false;
}

GameObject* PoliceWantedLevelController::create(const std::string& name, int index, size_t band,
                                                std::string_view array) {
  // `index` must be valid for the latest searchPoints(). The unit is built on the point first
  // because its footprint can be measured only on a real instance, then moved to a free place. It
  // is not on a list yet, so it cannot block itself.
  if (!templateExists(name, band, array)) return nullptr;
  const Transform& at = points_[static_cast<size_t>(index)].collider->transform();
  GameObject* unit = runtime().instantiate(name, at.position(), at.rotation());
  if (unit) unit->transform().setPosition(freeSpotNear(at.position(), footprint(*unit)));
  return unit;
}

// Radius of a circle around the unit's origin, seen from above, that encloses its solid colliders.
// A box 2 m wide and 4.5 m long, centred on the origin, gives half its diagonal, about 2.46 m.
float PoliceWantedLevelController::footprint(const GameObject& unit) {
  float r = kMinFootprint;
  for (const Collider* c : unit.getComponentsInChildren<Collider>(true)) {
    // Triggers stop nobody, and a wide detection zone would make the unit seem far larger than it
    // is.
    if (c->isTrigger()) continue;
    // The collider's centre is brought into the unit's own space, so neither its place nor its
    // heading changes the result; a collider off to one side adds its offset to the reach. Height
    // is left out.
    const Vec3 off =
        unit.transform().inverseTransformPoint(c->transform().transformPoint(c->center()));
    const float reach = std::hypot(off.x, off.z);
    if (const auto* box = dynamic_cast<const BoxCollider*>(c))
      r = std::max(r, reach + 0.5f * std::hypot(box->size().x, box->size().z));
    else if (const auto* sphere = dynamic_cast<const SphereCollider*>(c))
      r = std::max(r, reach + sphere->radius());
    else if (const auto* capsule = dynamic_cast<const CapsuleCollider*>(c))
      r = std::max(r, reach + capsule->radius());
  }
  return r;
}

Vec3 PoliceWantedLevelController::freeSpotNear(const Vec3& point, float radius) {
  // The tracked units that stand, each measured once for all the places tried.
  standing_.clear();
  for (const auto* units : {&currentPoliceAgents, &currentPoliceAgentCars, &currentHelisAgents})
    for (const ObjectRef& ref : *units)
      if (const GameObject* other = ref.get(); other && other->activeInHierarchy())
        standing_.push_back({other->transform().position(), footprint(*other)});
  // Tells whether a circle of `radius` at p stays clear of the standing units, measured on the
  // ground plane. Circles that just touch are allowed: radii of 0.5 and 2.5 need 3 m between the
  // centres.
  auto clear = [&](const Vec3& p) {
    for (const Standing& other : standing_) {
      const Vec3 d = other.position - p;
      const float squared = d.x * d.x + d.z * d.z;
      // Far units do not count: no unit reaches further than the search does.
      if (squared > (radius + kPlacementReach) * (radius + kPlacementReach)) continue;
      const float apart = radius + other.footprint;
      if (squared < apart * apart) return false;
    }
    return true;
  };
  // The common case: nobody is near, so the unit keeps the exact spawn point and the navigation
  // mesh is not asked.
  if (clear(point)) return point;
  NavMesh& nav = runtime().system<NavMesh>();
  // Rings around the point, each one unit wider, tried at evenly spaced headings; the first
  // free place wins: the nearest mesh point to it when that is free, else the place itself
  // (spawn points on the roadway may be off the mesh, and the nearest mesh point of several
  // places around them may be one and the same). Where nothing is free the unit stands on its
  // point, as before.
  const int rings = std::max(kPlacementRings, static_cast<int>(kPlacementReach / (2 * radius)));
  // With a radius of 0.5 m the rings lie 1 m apart and there are 16 of them, out to 16 m. Going
  // from the inside out keeps the unit as near to its point as possible.
  for (int ring = 1; ring <= rings; ++ring) {
    const float distance = 2 * radius * static_cast<float>(ring);
    // Six headings more per ring keep neighbouring places about one unit's width apart (2.09 times
    // the radius), until the limit of 24 is reached at the fourth ring.
    const int steps = std::min(6 * ring, kMaxHeadings);
    for (int i = 0; i < steps; ++i) {
      // Heading 0 points along +z and the angle turns towards +x. On the first ring of a unit with
      // radius 0.5, i = 1 is 60 degrees, an offset of about 0.87 in x and 0.5 in z.
      const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / steps;
      const Vec3 at = point + Vec3{std::sin(a) * distance, 0, std::cos(a) * distance};
      NavMeshHit hit;
      // The mesh point can lie up to the search distance away from the place tried, so it is
      // tested anew before it is taken.
      if (nav.samplePosition(at, hit, kPlacementSearch) && clear(hit.position)) return hit.position;
      if (clear(at)) return at;
    }
  }
  return point;
}

// Adds a group of officers to the world. The cap is compared once, before the group: with 9
// officers under a cap of 10, a group of 3 still comes whole and leaves 12. A minQuantity of 0
// turns officers off for the band, whatever maxQuantity says.
void PoliceWantedLevelController::SpawnPoliceman() {
  if (static_cast<int>(currentPoliceAgents.size()) >= maxAllowedPoliceAgents) return;
  if (MGameController::isPlayerdied(runtime())) return;
  WantedProgressionConfiguration* band = currentWantedProgressionConfiguratoin();
  if (!band || band->npcTypes.empty() || band->minQuantity == 0) return;
  Transform* player = playerTransform();
  if (!player) return;

  searchPoints(player->position());
  Random& random = runtime().random();
  const int count = random.range(band->minQuantity, band->maxQuantity);
  // The points do not change during the patch, so neither does the first one far enough.
  const int k = firstPointBeyond(minimumdistanceFromPlayer);
  // No point is far enough away, so nobody comes; officers are not placed nearer instead.
  if (k < 0) return;
  const int last = static_cast<int>(points_.size()) - 1;
  for (int i = 0; i < count; ++i) {
    const int type = random.range(0, static_cast<int>(band->npcTypes.size()));
    // Officers made within one millisecond draw the same point. freeSpotNear() then sets them side
    // by side, since the earlier ones are already active and on the list.
    reseedFromWallClock();
    // Picks among the three points after the first one far enough, held to the end of the list:
    // with k = 5 and 7 points in all, a draw of 6, 7 or 8 ends at 6.
    const int index = std::clamp(random.range(k + 1, k + 4), 0, last);
    GameObject* officer =
        create(band->npcTypes[type], index, static_cast<size_t>(currentBand_), "npcTypes");
    if (!officer) continue;
    // The flag is set before the officer is switched on, so that its activators find it when they
    // start. Being active also makes the officer count as standing when the next one looks for a
    // place.
    activateOnStart(*officer);
    officer->setActive(true);
    currentPoliceAgents.push_back(officer);
  }
}

// Adds at most one car per patch. minCarsQuantity serves here as a switch, where 0 means no cars,
// and not as a number of cars.
void PoliceWantedLevelController::SpawnPoliceCars() {
  if (static_cast<int>(currentPoliceAgentCars.size()) >= maxAllowedPoliceCars) return;
  if (MGameController::isPlayerdied(runtime())) return;
  WantedProgressionConfiguration* band = currentWantedProgressionConfiguratoin();
  if (!band || band->policeCars.empty() || band->minCarsQuantity == 0) return;
  Transform* player = playerTransform();
  if (!player) return;

  searchPoints(player->position());
  // With a minimum distance of 20 m, a car needs a point more than 60 m away.
  const int k = firstPointBeyond(kCarDistanceFactor * minimumdistanceFromPlayer);
  if (k < 0) return;
  Random& random = runtime().random();
  reseedFromWallClock();
  // One of the first three points far enough, fewer when the list ends sooner. The upper end is
  // left out of the draw, so the index stays inside points_.
  const int index = random.range(k, std::min(k + 3, static_cast<int>(points_.size())));
  const int type = random.range(0, static_cast<int>(band->policeCars.size()));
  // Logged before the car is made, so the line also appears when the template turns out to be
  // missing.
  log::error("{}", kPoliceCarReleased);
  // A car keeps its template's activation state.
  if (GameObject* car =
          create(band->policeCars[type], index, static_cast<size_t>(currentBand_), "policeCars"))
    currentPoliceAgentCars.push_back(car);
}

// Adds at most one helicopter per patch, with minChopperQuantity as the switch. Unlike a car, it
// is switched on here whatever state its template has.
void PoliceWantedLevelController::SpawnChoppers() {
  if (static_cast<int>(currentHelisAgents.size()) >= maxAllowedPoliceHelis) return;
  if (MGameController::isPlayerdied(runtime())) return;
  WantedProgressionConfiguration* band = currentWantedProgressionConfiguratoin();
  if (!band || band->choppers.empty() || band->minChopperQuantity == 0) return;
  Transform* player = playerTransform();
  if (!player) return;

  searchPoints(player->position());
  const int k = firstPointBeyond(kChopperDistanceFactor * minimumdistanceFromPlayer);
  if (k < 0) return;
  Random& random = runtime().random();
  reseedFromWallClock();
  // One of the two points after the first one far enough, or the last point when the list is
  // shorter: with k = 4 and 5 points the index is 4.
  const int index = std::min(random.range(k + 1, k + 3), static_cast<int>(points_.size()) - 1);
  const int type = random.range(0, static_cast<int>(band->choppers.size()));
  log::error("{}", kChopperReleased);
  if (GameObject* heli =
          create(band->choppers[type], index, static_cast<size_t>(currentBand_), "choppers")) {
    heli->setActive(true);
    currentHelisAgents.push_back(heli);
  }
}

void PoliceWantedLevelController::AddDriverAgent(GameObject* activeAgent) {
  // The agent joins the officers' list, so it counts towards maxAllowedPoliceAgents and is swept
  // and switched off like the others. The cap is not tested here, so it may be passed, and then
  // SpawnPoliceman() adds nobody until the list shrinks.
  currentPoliceAgents.push_back(activeAgent);
}

void PoliceWantedLevelController::OnPlayerRecieveDamage() {
  // A player under fire keeps putting off the timed sweep. At zero progress this has no effect,
  // because update() then sweeps every frame.
  currentCheckTime = 0;
}

// --- clearing -----------------------------------------------------------------------------

void PoliceWantedLevelController::sweep(std::vector<ObjectRef>& units, Transform& player) {
  // Destroys the units at fleeRadius or farther from the player and closes the gaps in the list in
  // one pass, keeping the order. Handles whose object is already gone are dropped as well, which
  // frees their place under the caps.
  Runtime& rt = runtime();
  size_t kept = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    GameObject* unit = units[i].get();
    if (!unit) continue;
    Transform& t = unit->transform();
    if (distance(t.position(), player.position()) >= fleeRadius) {
      // The player may be sitting in it: the player stays in the world.
      if (&player != &t && player.isChildOf(t)) player.setParent(nullptr);
      // Detached first, so the unit goes on its own and no parent still holds it.
      t.setParent(nullptr);
      rt.destroy(*unit);
      continue;
    }
    // `kept` does not run ahead of `i`, so the write hits only entries that have been read.
    units[kept++] = units[i];
  }
  units.resize(kept);
}

// Without a player there is no distance to measure, so nothing is removed.
void PoliceWantedLevelController::DestroyAllInFleeRange() {
  Transform* player = playerTransform();
  if (!player) return;
  sweep(currentPoliceAgents, *player);
  sweep(currentPoliceAgentCars, *player);
  sweep(currentHelisAgents, *player);
}

// Runs when the player dies. Units are switched off, not destroyed, and ResetThis() then forgets
// them, so later sweeps no longer reach them. A missing player is not reported here; the units are
// switched off all the same.
void PoliceWantedLevelController::GhostCheat() {
  MGameController* gc = MGameController::Instance(runtime());
  Transform* player = gc ? gc->player.get() : nullptr;
  for (auto* units : {&currentPoliceAgents, &currentPoliceAgentCars, &currentHelisAgents})
    for (const ObjectRef& ref : *units) {
      GameObject* unit = ref.get();
      if (!unit) continue;
      // A player who died sitting in a unit must not be switched off with it.
      if (player && player != &unit->transform() && player->isChildOf(unit->transform()))
        player->setParent(nullptr);
      unit->setActive(false);
    }
  log::error("{}", kGhostCheatActivated);
  // Must follow the loop, since it empties the lists the loop walks through.
  ResetThis();
}

void PoliceWantedLevelController::ResetThis() {
  // Band counts are not touched here. The next UpdateProgression() at progress 0 ends the stay in
  // the bands above the lowest, while the lowest contains 0 and keeps its counts.
  currentProgress = 0;
  currentPoliceAgents.clear();
  currentPoliceAgentCars.clear();
  currentHelisAgents.clear();
}

// --- state --------------------------------------------------------------------------------

// --- the table ---------------------------------------------------------------------------

namespace {

using nlohmann::json;

// Shared by the three template lists; the member pointer says which one is filled. An entry must
// be exactly the one name allowed for that list, and an empty list is accepted, which leaves the
// band without that kind of unit.
template <std::vector<std::string> WantedProgressionConfiguration::*Member>
bool readTemplates(WantedProgressionConfiguration& band, const json& v, const ConfigSection& at,
                   const std::string& key, std::string& error, const char* allowed) {
  if (!v.is_array()) {
    error = at.fail(key, "expected a list of template names");
    return false;
  }
  std::vector<std::string> names;
  for (const json& name : v) {
    if (!name.is_string() || name.get<std::string>() != allowed) {
      error = at.fail(key, fmt::format("{} is not a police template ({})", name.dump(), allowed));
      return false;
    }
    names.push_back(name.get<std::string>());
  }
  // Assigned only after the last name has passed, so a faulty list leaves the band's old one in
  // place.
  band.*Member = std::move(names);
  return true;
}

// A list of layers 0..31, as files write a layer mask.
bool readLayerMask(PoliceWantedLevelController& c, const json& v, const ConfigSection& at,
                   const std::string& key, std::string& error) {
  // The unsigned test refuses negative numbers and fractions, and the bound of 32 keeps the shift
  // below within the mask. An empty list is refused too, as it would find no points.
  if (!v.is_array() || v.empty() || !std::all_of(v.begin(), v.end(), [](const json& e) {
        return e.is_number_unsigned() && e.get<uint64_t>() < 32;
      })) {
    error = at.fail(key, "expected a list of layers 0..31");
    return false;
  }
  // Cleared only once the whole list is known to be good. The list [8, 10] becomes 256 + 1024 =
  // 1280.
  c.layersToDetectPoints = 0;
  for (const json& layer : v) c.layersToDetectPoints |= 1u << layer.get<unsigned>();
  return true;
}

// An object of victim kind to progress per kill; kinds it leaves out keep their amounts.
bool readDistribution(PoliceWantedLevelController& c, const json& v, const ConfigSection& at,
                      const std::string& key, std::string& error) {
  if (!v.is_object()) {
    error = at.fail(key, "expected an object of victim kind to progress per kill");
    return false;
  }
  const ConfigSection kinds = at.child(key, v);
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Keys are matched against the rows already there, by the name of their kind, so a file can
    // change amounts but not add a kind.
    auto row = std::find_if(
        c.progressionDistribution.begin(), c.progressionDistribution.end(),
        [&](const ProgressionAmounts& r) { return agentTypesName(r.agentTypes) == it.key(); });
    if (row == c.progressionDistribution.end()) {
      error = kinds.fail(it.key(), "unknown key");
      return false;
    }
    // Written straight into the row, so the amounts read before a faulty one stay changed. These
    // are the amounts before start() scales them.
    if (!readValue(row->progressionAmount, *it, kinds, it.key(), {.min = 0, .max = 1}, error))
      return false;
  }
  return true;
}

// The star bands, lowest first; band i spans i..i+1 stars and is named by its place.
bool readBands(PoliceWantedLevelController& c, const json& v, const ConfigSection& at,
               const std::string& key, std::string& error) {
  if (!v.is_array() || v.empty()) {
    error = at.fail(key, "expected a list of star bands, lowest first");
    return false;
  }
  // Built apart from the live table and moved in at the end, so a fault in one band leaves the
  // earlier table whole.
  std::vector<WantedProgressionConfiguration> bands(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (!readValue(bands[i], v[i], at, fmt::format("{}[{}]", key, i), {}, error)) return false;
    // Places in the list become star indexes, which start() later divides by the number of bands:
    // the third entry gets 2 and 3, and in a table of five ends up with 0.4 to 0.6.
    bands[i].previousProgressIndex = static_cast<float>(i);
    bands[i].progressIndex = static_cast<float>(i + 1);
  }
  c.progressConfigurations = std::move(bands);
  // Names the new bands, which the log lines and the dumped state use.
  c.OnValidate();
  return true;
}

}  // namespace

const Fields<ProgressionAmounts>& ProgressionAmounts::fields() {
  static const auto table =
      Fields<ProgressionAmounts>()
          .field("name", &ProgressionAmounts::name)
          .field("agentTypes", &ProgressionAmounts::agentTypes, agentTypesName)
          .field("progressionAmount", &ProgressionAmounts::progressionAmount, {.unit = "0..1"});
  // The table is a function-local static, built on the first call and shared by later ones.
  return table;
}

const Fields<WantedProgressionConfiguration>& WantedProgressionConfiguration::fields() {
  using B = WantedProgressionConfiguration;
  // Zero is a legal count and has a meaning of its own: as a minimum it turns that kind of unit
  // off for the band.
  constexpr FieldTraits kCount{.min = 0, .max = 100, .config = true};
  constexpr FieldTraits kFraction{.unit = "0..1", .min = 0, .max = 1, .config = true};
  static const auto table =
      Fields<B>()
          .field("name", &B::name)
          .field("colorRange", &B::colorRange, {.config = true})
          .field("invokedFrequency", &B::invokedFrequency, {.min = 0, .max = 1000, .config = true})
          .field("invokedChance", &B::invokedChance, kFraction)
          .field("minPerUnitsToInvoke", &B::minPerUnitsToInvoke, kFraction)
          .field("npcTypes", &B::npcTypes, {},
                 [](B& b, const json& v, const ConfigSection& at, const std::string& key,
                    std::string& error) {
                   // Each list accepts a single template, so a car cannot end up among the
                   // officers, whose spawner treats what it creates differently.
                   return readTemplates<&B::npcTypes>(b, v, at, key, error, kPoliceOfficerTemplate);
                 })
          .field("minQuantity", &B::minQuantity, kCount)
          .field("maxQuantity", &B::maxQuantity, kCount)
          .field("policeCars", &B::policeCars, {},
                 [](B& b, const json& v, const ConfigSection& at, const std::string& key,
                    std::string& error) {
                   return readTemplates<&B::policeCars>(b, v, at, key, error, kPoliceCarTemplate);
                 })
          .field("minCarsQuantity", &B::minCarsQuantity, kCount)
          .field("maxCarsQuantity", &B::maxCarsQuantity, {.dump = false})
          .field("choppers", &B::choppers, {},
                 [](B& b, const json& v, const ConfigSection& at, const std::string& key,
                    std::string& error) {
                   return readTemplates<&B::choppers>(b, v, at, key, error,
                                                      kPoliceHelicopterTemplate);
                 })
          .field("minChopperQuantity", &B::minChopperQuantity, kCount)
          .field("maxChopperQuantity", &B::maxChopperQuantity, {.dump = false})
          .field("progressIndex", &B::progressIndex, {.unit = "stars"})
          .field("previousProgressIndex", &B::previousProgressIndex, {.unit = "stars"})
          .field("minProgressLimit", &B::minProgressLimit, {.unit = "0..1"})
          .field("maxProgressLimit", &B::maxProgressLimit, {.unit = "0..1"})
          .field("isConfActive", &B::isConfActive)
          .field("alreadInvoked", &B::alreadInvoked)
          .field("currentInvokedAmount", &B::currentInvokedAmount)
          .field("currentRegionalProgress", &B::currentRegionalProgress, {.unit = "0..1"})
          .check([](const B& b) -> std::optional<FieldFault> {
            // A rule across two fields, which their separate ranges cannot express. Equal values
            // pass; a minimum of 4 with a maximum of 2 is refused, with the fault placed on
            // maxQuantity.
            if (b.maxQuantity >= b.minQuantity) return std::nullopt;
            return FieldFault{"maxQuantity", fmt::format("{} is below minQuantity {}",
                                                         b.maxQuantity, b.minQuantity)};
          });
  return table;
}

const Fields<PoliceWantedLevelController>& PoliceWantedLevelController::fields() {
  using C = PoliceWantedLevelController;
  // Besides values, this table holds the methods that can be called by name. ReleasePatch and
  // SubscribeGhostCheat must stay in it, because the delayed calls reach them that way.
  static const auto table =
      Fields<C>()
          .field("fleeTime", &C::fleeTime, {.unit = "s", .min = 0.01, .max = 3600, .config = true})
          .field("fleeRadius", &C::fleeRadius,
                 {.unit = "m", .min = 0, .max = 10000, .config = true})
          .field("minimumdistanceFromPlayer", &C::minimumdistanceFromPlayer,
                 {.unit = "m", .min = 0, .max = 10000, .config = true})
          .field("layersToDetectPoints", &C::layersToDetectPoints, {}, readLayerMask)
          .field("maxAllowedPoliceAgents", &C::maxAllowedPoliceAgents,
                 {.min = 0, .max = 1000, .config = true})
          .field("maxAllowedPoliceCars", &C::maxAllowedPoliceCars,
                 {.min = 0, .max = 1000, .config = true})
          .field("maxAllowedPoliceHelis", &C::maxAllowedPoliceHelis,
                 {.min = 0, .max = 1000, .config = true})
          .field("progressBarReductionSpeed", &C::progressBarReductionSpeed,
                 {.unit = "1/s", .min = 0, .max = 100, .config = true})
          .field("progressBarFill", &C::progressBarFill)
          .field("alertAnimation", &C::alertAnimation)
          .field("progressionDistribution", &C::progressionDistribution, {}, readDistribution)
          .field("progressConfigurations", &C::progressConfigurations, {}, readBands)
          .field("currentProgress", &C::currentProgress, {.unit = "0..1"})
          .field("currentCheckTime", &C::currentCheckTime, {.unit = "s"})
          .computed("currentWantedProgressionConfiguratoin",
                    [](const C& c) {
                      // Repeats the bounds test because the accessor is not const and cannot be
                      // called on a const controller.
                      const bool hasBand =
                          c.currentBand_ >= 0 &&
                          c.currentBand_ < static_cast<int>(c.progressConfigurations.size());
                      // Shows the band by name, or a JSON null when there is none.
                      return hasBand ? json(c.progressConfigurations[c.currentBand_].name) : json();
                    })
          .computed("currentPoliceAgents", [](const C& c) { return c.currentPoliceAgents.size(); })
          .computed("currentPoliceAgentCars",
                    [](const C& c) { return c.currentPoliceAgentCars.size(); })
          .computed("currentHelisAgents", [](const C& c) { return c.currentHelisAgents.size(); })
          .field("eventRegistered", &C::eventRegistered)
          .field("calculatedChance", &C::calculatedChance, {.unit = "0..1"})
          .computed("positions", [](const C& c) { return c.positions.size(); })
          .method("OnCivilianKilled", &C::OnCivilianKilled)
          .method("OnPolicemanKilled", &C::OnPolicemanKilled)
          .method("InvokePatchRelease", &C::InvokePatchRelease)
          .method(kReleasePatch, &C::ReleasePatch)
          .method("SpawnPoliceman", &C::SpawnPoliceman)
          .method("SpawnPoliceCars", &C::SpawnPoliceCars)
          .method("SpawnChoppers", &C::SpawnChoppers)
          .method("AddDriverAgent", &C::AddDriverAgent)
          .method("OnPlayerRecieveDamage", &C::OnPlayerRecieveDamage)
          .method("UpdateProgression", &C::UpdateProgression)
          .method("DestroyAllInFleeRange", &C::DestroyAllInFleeRange)
          .method("GhostCheat", &C::GhostCheat)
          .method("ResetThis", &C::ResetThis)
          .method(kSubscribeGhostCheat, &C::SubscribeGhostCheat);
  return table;
}

}  // namespace citywide::police
