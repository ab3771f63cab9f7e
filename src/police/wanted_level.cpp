#include "police/wanted_level.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/game_controller.hpp"
#include "core/links.hpp"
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
constexpr const char* kSubscribeGhostCheat = "SubscribeGhostCheat";

constexpr float kPointSearchRadius = 400;                       // metres around the player
constexpr double kGhostCheatDelay = 0.5;                        // seconds after start-up
constexpr float kMinPatchDelay = 0.1f, kMaxPatchDelay = 0.35f;  // seconds
// Bands per whole-number step of the amount scale: a table of five uses the amounts as they
// are configured, ten doubles them, fewer than five turns them off.
constexpr int kBandsPerAmountStep = 5;
// Cars and helicopters keep farther from the player than officers, by these factors of
// minimumdistanceFromPlayer.
constexpr float kCarDistanceFactor = 3, kChopperDistanceFactor = 2;

nlohmann::json colorJson(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}

// Sets the activate-on-start flag of every NPC activator on `object` and below it.
void activateOnStart(GameObject& object) {
  for (const auto& c : object.components())
    if (auto* activation = dynamic_cast<core::NpcActivation*>(c.get()))
      activation->setActivateOnStart(true);
  for (Transform* child : object.transform().children()) activateOnStart(child->gameObject());
}

void removeAll(std::vector<Handle<GameObject>>& units, const Handle<GameObject>& unit) {
  std::erase(units, unit);
}
}  // namespace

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
  const float width = maxProgressLimit - minProgressLimit;
  // A band without width has no inside; it reads as its lower end.
  currentRegionalProgress = width > 0 ? std::clamp((p - minProgressLimit) / width, 0.0f, 1.0f) : 0;
  const bool inside = minProgressLimit <= p && p <= maxProgressLimit;
  if (inside) {
    controller.setCurrentProgression(*this);
    if (Image* bar = controller.progressBarFill.get()) {
      const float dt = static_cast<float>(controller.gameObject().scene().runtime().deltaTime());
      const float t = std::clamp(2 * dt, 0.0f, 1.0f);
      const Color from = bar->color();
      bar->setColor({from.r + (colorRange.r - from.r) * t, from.g + (colorRange.g - from.g) * t,
                     from.b + (colorRange.b - from.b) * t, from.a + (colorRange.a - from.a) * t});
    }
  }
  isConfActive = inside;
  if (!inside) {
    currentInvokedAmount = 0;
    alreadInvoked = false;
  }
}

WantedProgressionConfiguration*
PoliceWantedLevelController::currentWantedProgressionConfiguratoin() {
  if (currentBand_ < 0 || currentBand_ >= static_cast<int>(progressConfigurations.size()))
    return nullptr;
  return &progressConfigurations[currentBand_];
}

void PoliceWantedLevelController::setCurrentProgression(
    const WantedProgressionConfiguration& band) {
  const auto* first = progressConfigurations.data();
  if (&band >= first && &band < first + progressConfigurations.size())
    currentBand_ = static_cast<int>(&band - first);
}

void PoliceWantedLevelController::OnValidate() {
  for (size_t i = 0; i < progressConfigurations.size(); ++i)
    progressConfigurations[i].name = fmt::format("{}{}", kBandNamePrefix, i + 1);
}

// --- lifecycle ----------------------------------------------------------------------------

void PoliceWantedLevelController::awake() {
  expose("OnCivilianKilled", &PoliceWantedLevelController::OnCivilianKilled);
  expose("OnPolicemanKilled", &PoliceWantedLevelController::OnPolicemanKilled);
  expose("InvokePatchRelease", &PoliceWantedLevelController::InvokePatchRelease);
  expose(kReleasePatch, &PoliceWantedLevelController::ReleasePatch);
  expose("SpawnPoliceman", &PoliceWantedLevelController::SpawnPoliceman);
  expose("SpawnPoliceCars", &PoliceWantedLevelController::SpawnPoliceCars);
  expose("SpawnChoppers", &PoliceWantedLevelController::SpawnChoppers);
  expose("AddDriverAgent", &PoliceWantedLevelController::AddDriverAgent);
  expose("OnPlayerRecieveDamage", &PoliceWantedLevelController::OnPlayerRecieveDamage);
  expose("UpdateProgression", &PoliceWantedLevelController::UpdateProgression);
  expose("DestroyAllInFleeRange", &PoliceWantedLevelController::DestroyAllInFleeRange);
  expose("GhostCheat", &PoliceWantedLevelController::GhostCheat);
  expose("ResetThis", &PoliceWantedLevelController::ResetThis);
  expose(kSubscribeGhostCheat, &PoliceWantedLevelController::SubscribeGhostCheat);
  instance_ = this;
}

void PoliceWantedLevelController::start() {
  if (progressConfigurations.empty()) reportMissing(*this, "progressConfigurations");
  const float n = static_cast<float>(progressConfigurations.size());
  for (auto& band : progressConfigurations) {
    band.minProgressLimit = band.previousProgressIndex / n;
    band.maxProgressLimit = band.progressIndex / n;
  }
  const int scale = static_cast<int>(progressConfigurations.size()) / kBandsPerAmountStep;
  for (auto& row : progressionDistribution) row.progressionAmount *= static_cast<float>(scale);

  // Name every template now, while the scene is fresh, rather than at the first patch.
  for (size_t i = 0; i < progressConfigurations.size(); ++i) {
    const auto& band = progressConfigurations[i];
    for (const auto& name : band.npcTypes) templateExists(name, i, "npcTypes");
    for (const auto& name : band.policeCars) templateExists(name, i, "policeCars");
    for (const auto& name : band.choppers) templateExists(name, i, "choppers");
  }

  invoke(kSubscribeGhostCheat, kGhostCheatDelay);
}

void PoliceWantedLevelController::SubscribeGhostCheat() {
  MGameController* gc = MGameController::Instance();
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
  if (MGameController* gc = deathSource_.get())
    gc->onPlayerDeathEvents.unsubscribe(deathSubscription_);
  if (PlayerDamageNotifier* n = damageSource_.get())
    n->OnPlayerDamage.unsubscribe(damageSubscription_);
  if (instance_.get() == this) instance_.reset();
}

void PoliceWantedLevelController::update() {
  if (!eventRegistered) {
    if (PlayerDamageNotifier* notifier = PlayerDamageNotifier::instance()) {
      eventRegistered = true;
      damageSubscription_ = notifier->OnPlayerDamage.subscribe([this] { OnPlayerRecieveDamage(); });
      damageSource_ = notifier;
    }
  }

  const float dt = static_cast<float>(gameObject().scene().runtime().deltaTime());
  currentProgress = std::clamp(currentProgress - dt * progressBarReductionSpeed, 0.0f, 1.0f);
  if (require(*this, progressBarFill, "progressBarFill"))
    progressBarFill->setFillAmount(currentProgress);

  currentCheckTime += dt;
  if (currentCheckTime >= fleeTime) {
    currentCheckTime = 0;
    DestroyAllInFleeRange();
  } else if (currentProgress == 0) {
    DestroyAllInFleeRange();
  }

  UpdateProgression();
}

void PoliceWantedLevelController::UpdateProgression() {
  for (auto& band : progressConfigurations) band.RegisterCurrentProgression(*this, currentProgress);
  if (require(*this, alertAnimation, "alertAnimation"))
    alertAnimation->setActive(currentProgress > 0);
}

// --- crimes and patches -------------------------------------------------------------------
// Crimes, the delayed patch release, the sweeps and the band stays form one machine with the
// frame step and the ghost cheat: see docs/state-machines.md.

float PoliceWantedLevelController::amountFor(AgentTypes type) {
  for (const auto& row : progressionDistribution)
    if (row.agentTypes == type) return row.progressionAmount;
  log::error("{}{}", kNoAgentFound, agentTypesName(type));
  return 0;
}

void PoliceWantedLevelController::OnAgentDeath(AgentTypes agentType, GameObject* killedObj) {
  // Not clamped here: the next frame brings it back within the bar.
  currentProgress += amountFor(agentType);
  InvokePatchRelease();
  if (!killedObj) return;
  const Handle<GameObject> victim = killedObj;
  removeAll(currentPoliceAgents, victim);
  removeAll(currentPoliceAgentCars, victim);
  removeAll(currentHelisAgents, victim);
}

void PoliceWantedLevelController::OnCivilianKilled() {
  currentProgress += amountFor(AgentTypes::Civilian);
  InvokePatchRelease();
}

void PoliceWantedLevelController::OnPolicemanKilled() {
  currentProgress += amountFor(AgentTypes::PoliceMan);
  InvokePatchRelease();
}

void PoliceWantedLevelController::InvokePatchRelease() {
  UpdateProgression();
  if (WantedProgressionConfiguration* band = currentWantedProgressionConfiguratoin()) {
    Random& random = gameObject().scene().runtime().random();
    bool release = false;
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
      band->currentInvokedAmount += 1;
      band->alreadInvoked = true;
      release = true;
    }
    if (release) {
      reseedFromWallClock();
      invoke(kReleasePatch, random.range(kMinPatchDelay, kMaxPatchDelay));
    }
  }
  UpdateProgression();
}

void PoliceWantedLevelController::ReleasePatch() {
  SpawnPoliceman();
  SpawnPoliceCars();
  SpawnChoppers();
  currentCheckTime = 0;
}

void PoliceWantedLevelController::reseedFromWallClock() {
  Runtime& rt = gameObject().scene().runtime();
  const auto since = rt.wallClock().time_since_epoch();
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  if (ms < 0) ms += 1000;
  rt.random().seed(static_cast<uint64_t>(ms));
}

Transform* PoliceWantedLevelController::playerTransform() {
  MGameController* gc = MGameController::Instance();
  if (!gc) {
    reportMissing(*this, "MGameController.Instance");
    return nullptr;
  }
  if (!require(*this, gc->player, "MGameController.Instance.player")) return nullptr;
  return gc->player.get();
}

void PoliceWantedLevelController::searchPoints(const Vec3& from) {
  PhysicsWorld& physics = gameObject().scene().runtime().system<PhysicsWorld>();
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
    if (a.squaredDistance != b.squaredDistance) return a.squaredDistance < b.squaredDistance;
    return a.queryIndex < b.queryIndex;
  });
  positions.clear();
  for (const Point& p : points_) positions.push_back(p.collider);
}

int PoliceWantedLevelController::firstPointBeyond(float metres) const {
  for (size_t i = 0; i < points_.size(); ++i)
    if (points_[i].distance > metres) return static_cast<int>(i);
  return -1;
}

bool PoliceWantedLevelController::templateExists(const std::string& name, size_t band,
                                                 std::string_view array) {
  if (gameObject().scene().runtime().hasTemplate(name)) return true;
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
  if (!templateExists(name, band, array)) return nullptr;
  const Transform& at = points_[static_cast<size_t>(index)].collider->transform();
  return gameObject().scene().runtime().instantiate(name, at.position(), at.rotation());
}

void PoliceWantedLevelController::SpawnPoliceman() {
  if (static_cast<int>(currentPoliceAgents.size()) >= maxAllowedPoliceAgents) return;
  if (MGameController::isPlayerdied) return;
  WantedProgressionConfiguration* band = currentWantedProgressionConfiguratoin();
  if (!band || band->npcTypes.empty() || band->minQuantity == 0) return;
  Transform* player = playerTransform();
  if (!player) return;

  searchPoints(player->position());
  Random& random = gameObject().scene().runtime().random();
  const int count = random.range(band->minQuantity, band->maxQuantity);
  // The points do not change during the patch, so neither does the first one far enough.
  const int k = firstPointBeyond(minimumdistanceFromPlayer);
  if (k < 0) return;
  const int last = static_cast<int>(points_.size()) - 1;
  for (int i = 0; i < count; ++i) {
    const int type = random.range(0, static_cast<int>(band->npcTypes.size()));
    reseedFromWallClock();
    const int index = std::clamp(random.range(k + 1, k + 4), 0, last);
    GameObject* officer =
        create(band->npcTypes[type], index, static_cast<size_t>(currentBand_), "npcTypes");
    if (!officer) continue;
    activateOnStart(*officer);
    officer->setActive(true);
    currentPoliceAgents.push_back(officer);
  }
}

void PoliceWantedLevelController::SpawnPoliceCars() {
  if (static_cast<int>(currentPoliceAgentCars.size()) >= maxAllowedPoliceCars) return;
  if (MGameController::isPlayerdied) return;
  WantedProgressionConfiguration* band = currentWantedProgressionConfiguratoin();
  if (!band || band->policeCars.empty() || band->minCarsQuantity == 0) return;
  Transform* player = playerTransform();
  if (!player) return;

  searchPoints(player->position());
  const int k = firstPointBeyond(kCarDistanceFactor * minimumdistanceFromPlayer);
  if (k < 0) return;
  Random& random = gameObject().scene().runtime().random();
  reseedFromWallClock();
  const int index = random.range(k, std::min(k + 3, static_cast<int>(points_.size())));
  const int type = random.range(0, static_cast<int>(band->policeCars.size()));
  log::error("{}", kPoliceCarReleased);
  // A car keeps its template's activation state.
  if (GameObject* car =
          create(band->policeCars[type], index, static_cast<size_t>(currentBand_), "policeCars"))
    currentPoliceAgentCars.push_back(car);
}

void PoliceWantedLevelController::SpawnChoppers() {
  if (static_cast<int>(currentHelisAgents.size()) >= maxAllowedPoliceHelis) return;
  if (MGameController::isPlayerdied) return;
  WantedProgressionConfiguration* band = currentWantedProgressionConfiguratoin();
  if (!band || band->choppers.empty() || band->minChopperQuantity == 0) return;
  Transform* player = playerTransform();
  if (!player) return;

  searchPoints(player->position());
  const int k = firstPointBeyond(kChopperDistanceFactor * minimumdistanceFromPlayer);
  if (k < 0) return;
  Random& random = gameObject().scene().runtime().random();
  reseedFromWallClock();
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
  currentPoliceAgents.push_back(activeAgent);
}

void PoliceWantedLevelController::OnPlayerRecieveDamage() {
  currentCheckTime = 0;
}

// --- clearing -----------------------------------------------------------------------------

void PoliceWantedLevelController::sweep(std::vector<ObjectRef>& units, Transform& player) {
  Runtime& rt = gameObject().scene().runtime();
  size_t kept = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    GameObject* unit = units[i].get();
    if (!unit) continue;
    Transform& t = unit->transform();
    if (distance(t.position(), player.position()) >= fleeRadius) {
      // The player may be sitting in it: the player stays in the world.
      if (&player != &t && player.isChildOf(t)) player.setParent(nullptr);
      t.setParent(nullptr);
      rt.destroy(*unit);
      continue;
    }
    units[kept++] = units[i];
  }
  units.resize(kept);
}

void PoliceWantedLevelController::DestroyAllInFleeRange() {
  Transform* player = playerTransform();
  if (!player) return;
  sweep(currentPoliceAgents, *player);
  sweep(currentPoliceAgentCars, *player);
  sweep(currentHelisAgents, *player);
}

void PoliceWantedLevelController::GhostCheat() {
  MGameController* gc = MGameController::Instance();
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
  ResetThis();
}

void PoliceWantedLevelController::ResetThis() {
  currentProgress = 0;
  currentPoliceAgents.clear();
  currentPoliceAgentCars.clear();
  currentHelisAgents.clear();
}

// --- state --------------------------------------------------------------------------------

void PoliceWantedLevelController::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["fleeTime"] = fleeTime;
  out["fleeRadius"] = fleeRadius;
  out["minimumdistanceFromPlayer"] = minimumdistanceFromPlayer;
  out["layersToDetectPoints"] = layersToDetectPoints;
  out["maxAllowedPoliceAgents"] = maxAllowedPoliceAgents;
  out["maxAllowedPoliceCars"] = maxAllowedPoliceCars;
  out["maxAllowedPoliceHelis"] = maxAllowedPoliceHelis;
  out["progressBarReductionSpeed"] = progressBarReductionSpeed;
  out["progressBarFill"] = pathOf(progressBarFill);
  out["alertAnimation"] = pathOf(alertAnimation);
  nlohmann::json& amounts = out["progressionDistribution"] = nlohmann::json::array();
  for (const auto& row : progressionDistribution)
    amounts.push_back({{"name", row.name},
                       {"agentTypes", agentTypesName(row.agentTypes)},
                       {"progressionAmount", row.progressionAmount}});
  nlohmann::json& bands = out["progressConfigurations"] = nlohmann::json::array();
  for (const auto& b : progressConfigurations)
    bands.push_back({{"name", b.name},
                     {"colorRange", colorJson(b.colorRange)},
                     {"invokedFrequency", b.invokedFrequency},
                     {"invokedChance", b.invokedChance},
                     {"minPerUnitsToInvoke", b.minPerUnitsToInvoke},
                     {"npcTypes", b.npcTypes},
                     {"minQuantity", b.minQuantity},
                     {"maxQuantity", b.maxQuantity},
                     {"policeCars", b.policeCars},
                     {"minCarsQuantity", b.minCarsQuantity},
                     {"choppers", b.choppers},
                     {"minChopperQuantity", b.minChopperQuantity},
                     {"progressIndex", b.progressIndex},
                     {"previousProgressIndex", b.previousProgressIndex},
                     {"minProgressLimit", b.minProgressLimit},
                     {"maxProgressLimit", b.maxProgressLimit},
                     {"isConfActive", b.isConfActive},
                     {"alreadInvoked", b.alreadInvoked},
                     {"currentInvokedAmount", b.currentInvokedAmount},
                     {"currentRegionalProgress", b.currentRegionalProgress}});

  out["currentProgress"] = currentProgress;
  out["currentCheckTime"] = currentCheckTime;
  const bool hasBand =
      currentBand_ >= 0 && currentBand_ < static_cast<int>(progressConfigurations.size());
  out["currentWantedProgressionConfiguratoin"] =
      hasBand ? nlohmann::json(progressConfigurations[currentBand_].name) : nlohmann::json();
  out["currentPoliceAgents"] = currentPoliceAgents.size();
  out["currentPoliceAgentCars"] = currentPoliceAgentCars.size();
  out["currentHelisAgents"] = currentHelisAgents.size();
  out["eventRegistered"] = eventRegistered;
  out["calculatedChance"] = calculatedChance;
  out["positions"] = positions.size();
}

}  // namespace citywide::police
