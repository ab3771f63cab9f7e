/*
 * Runs the jet packs and helicopters the player can fly, from their placing near the player to the
 * ride and their return. The spawners take gadgets from pools held by the game controller, put
 * them on spawn points and take back those left too far behind. JetPackDriveSource handles one
 * ride: the going and entering hooks claim the gadget and switch on flight, camera and sound, and
 * the exit hooks undo this and put the rider on the ground. The game controller carries the shared
 * state, such as the flying flag, the fire point and the placed counts, and FlightHud follows that
 * flag. A lift marker and a paraglider animation complete the set.
 */
#include "powers/flight_gadgets.hpp"

#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "core/names.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "powers/power_effects.hpp"

namespace citywide::powers {

using namespace platform;
using core::MGameController;

namespace {
constexpr const char* kLogGoingForJetpack = "is going for jetpack";
constexpr const char* kLogRiderCreated = "isJetPack1";
constexpr const char* kLogRiderShown = "isJetPack2";
constexpr const char* kLogFarDist = "Far Dist";
constexpr const char* kCheckDistance = "CheckDistance";
// Seconds between two placing passes of the spawners and between two take-back passes.
constexpr float kJetPackPlaceSeconds = 3;
constexpr float kHeliPlaceSeconds = 4;
constexpr float kTakeBackSeconds = 2;
// A pass places at most this many, one per spawn point found.
constexpr size_t kMaxPlacedPerPass = 5;
// The spawners fill up to this many placed gadgets (the counters never go down for jet packs).
constexpr int kMaxPlaced = 4;
// How far below a dismounting rider the ground is looked for, metres; then the walkable mesh.
constexpr float kGroundSearch = 500;

// The root counts as being under itself, so a collider on the root object is recognised like one
// on a child.
bool isUnder(const Transform& t, const Transform& root) {
  return &t == &root || t.isChildOf(root);
}

// The spawners find points by their colliders, so a point whose sphere is disabled no longer turns
// up in their searches.
void setSphere(Transform& point, bool enabled) {
  if (auto* sphere = point.gameObject().getComponent<SphereCollider>()) sphere->setEnabled(enabled);
}
}  // namespace

// --- entry ---------------------------------------------------------------------------------

void JetPackDriveSource::awake() {
  if (MGameController* gc = MGameController::Instance(runtime())) Player = gc->p;
  // Gathered once, before any rider figure is created under the gadget; setIgnored works from this
  // list.
  for (Collider* c : gameObject().getComponentsInChildren<Collider>(true))
    m_IgnoreColliders.emplace_back(c);
  if (!rigid) rigid = gameObject().getComponent<Rigidbody>();
  m_DroneController = gameObject().getComponent<FlightController>();
  // Without a controller the rest of the set-up is skipped, so such a jet pack has no home mark,
  // and EnableDisableVehicle does nothing for it.
  if (!m_DroneController) {
    log::error("{}: JetPackDriveSource has no FlightController (configuration fault)",
               gameObject().path());
    return;
  }
  // Nobody is aboard yet, so flight stays off until EnteredVehicle.
  EnableDisableVehicle(false);
  if (!isJetPack) return;
  // Despite its name, the mask serves here as the set of layers the controller takes for ground.
  m_DroneController->groundLayers = ignoreMask;
  // An empty object in the scene (not under the jet pack) marks where it first stood.
  GameObject& mark = gameObject().scene().createObject(gameObject().name() + "InitPosition");
  mark.transform().setPositionAndRotation(transform().position(), transform().rotation());
  jetPackInitPosition = &mark.transform();
}

void JetPackDriveSource::onEnable() {
  // Helicopters go back to a pool and are used again, so their health is reset both here and in
  // onDisable.
  if (!isJetPack)
    if (Health* h = health.get()) h->ResetMe();
}

void JetPackDriveSource::onDisable() {
  if (reservedPos) DeReservedPos();
  if (!isJetPack) {
    if (Health* h = health.get()) h->ResetMe();
    if (Rigidbody* rb = rigid.get()) {
      // The speed is cleared as the body is frozen, so that none is left over when EnteredVehicle
      // releases it for the next ride.
      rb->setVelocity({0, 0, 0});
      rb->setKinematic(true);
    }
  }
  // Switched off with the player aboard (sent back to its pool, a reward moved it): the rider
  // would go inactive with it, seated in the air for good. Out first, on the ground below.
  GameObject* c = m_Character.get();
  if (!c) return;
  c->transform().setParent(nullptr);
  putDown(*c);
  getOutAtOnce(*this, *c);
}

// Keeps a later placing pass from putting a second gadget on the same point. Only one point is
// remembered: an earlier one is not freed here, but by DeReservedPos, which onDisable calls.
void JetPackDriveSource::ReservePoint(Transform& point) {
  reservedPos = &point;
  setSphere(point, false);
}

// The handle is cleared even if the point has been destroyed meanwhile.
void JetPackDriveSource::DeReservedPos() {
  if (Transform* point = reservedPos.get()) setSphere(*point, true);
  reservedPos.reset();
}

// Switches the flight controller and the chase camera together. The camera is looked up only when
// switching on and kept in m_Camera, so that the switching off reaches the same one.
void JetPackDriveSource::EnableDisableVehicle(bool enable) {
  FlightController* c = m_DroneController.get();
  if (!c) return;
  MGameController* gc = MGameController::Instance(runtime());
  if (enable && gc && gc->droneCamera)
    m_Camera = gc->droneCamera->gameObject().getComponent<FlightChaseCamera>();
  c->setEnabled(enable);
  FlightChaseCamera* cam = m_Camera.get();
  if (!m_UseCarCameraController || !cam) return;
  // The on-foot camera is touched only with a rider aboard. The call from awake therefore leaves
  // the player's view alone, and both ride hooks must call this while m_Character is set.
  if (m_Character && gc)
    if (GameObject* onFoot = gc->playerCamera.get()) onFoot->setActive(!enable);
  cam->setTarget(enable ? c : nullptr);
  cam->height = cameraHeight;
  cam->distance = cameraDistance;
  cam->angle = cameraAngle;
  cam->gameObject().setActive(enable);
}

// Claims a gadget for a character on the way to it. The ready flag is shared by the whole runtime
// and set again by ExitedVehicle; a call that finds it cleared only stops the distance check.
void JetPackDriveSource::GoingForVehicle(GameObject& character) {
  // Getting back on: the look for an abandoned gadget must not send it home from under the
  // player.
  stopRoutine(kCheckDistance);
  bool& ready = JetPackAbility::readyFlag(runtime());
  if (!ready) return;
  ready = false;
  if (MGameController* gc = MGameController::Instance(runtime())) gc->firePoint = firePoint;
  // onCollisionEntered spares this tag, so a character bumping into a helicopter does not wreck it
  // through the general crash rule.
  character.setTag(core::tags::CarPlayer);
}

// Contact is switched off in two places, and both must be undone with the same lists: pair by pair
// in the physics world, and in the character's own locomotion. With 3 gadget colliders and 2 on
// the character that makes 6 pairs and 3 locomotion entries. A character without Locomotion is
// left untouched.
void JetPackDriveSource::setIgnored(GameObject& character, bool ignore) {
  auto* loco = character.getComponent<Locomotion>();
  if (!loco) return;
  auto& physics = runtime().system<PhysicsWorld>();
  for (const auto& h : m_IgnoreColliders) {
    Collider* c = h.get();
    if (!c) continue;
    for (Collider* own : loco->colliders()) physics.ignoreCollision(*c, *own, ignore);
    if (ignore)
      loco->addIgnoredCollider(*c);
    else
      loco->removeIgnoredCollider(*c);
  }
}

void JetPackDriveSource::EnterVehicle(GameObject& character) {
  if (!isJetPack)
    if (GameObject* blade = heliBlade.get()) blade->setActive(true);
  gameObject().setTag(core::tags::Player);
  gameObject().setLayer(core::layers::kPlayerVehicle);
  if (MGameController* gc = MGameController::Instance(runtime())) gc->threshold = threshold;
  // Otherwise the colliders of the character and of the gadget would push against each other at
  // the seat.
  setIgnored(character, true);
}

void JetPackDriveSource::EnteredVehicle(GameObject& character) {
  ++mycounter;
  log::info("{}{}", kLogGoingForJetpack, mycounter);
  // Set before EnableDisableVehicle, which looks at it to decide whether the on-foot camera goes
  // off.
  m_Character = &character;
  // A gadget sent home stands kinematic where it first stood: it flies again once taken.
  if (Rigidbody* rb = rigid.get()) rb->setKinematic(false);
  EnableDisableVehicle(true);
  if (AudioSource* audio = flyingAudioSource.get()) audio->setEnabled(true);
  MGameController* gc = MGameController::Instance(runtime());
  if (gc) {
    // FlightHud reads this flag when the camera changes, so it is set before the camera is dealt
    // with.
    gc->isPlayerFlying = true;
    gc->CurrentActiveCamera();
    // An earlier attempt that never reached its gadget leaves the ready flag cleared, and
    // GoingForVehicle then hands over no fire point: the rockets would leave from the gadget
    // ridden before. The one ridden now is the one that fires.
    if (gc->firePoint.get() != firePoint.get()) gc->firePoint = firePoint;
  }
  if (isJetPack) {
    // The visible rider is a separate figure under the jet pack, made on the first ride and only
    // shown and hidden afterwards. It therefore belongs to the playerName in force when it was
    // made.
    if (!player) {
      // The seat is the first child of the driver location, failing that the location itself, and
      // failing that the gadget's own transform.
      Transform* seat = m_DriverLocation ? m_DriverLocation->child(0) : nullptr;
      if (!seat) seat = m_DriverLocation ? m_DriverLocation.get() : &transform();
      const std::string name =
          core::MGameManager::Instance(runtime()).playerName + core::resources::jetDriverSuffix;
      player = runtime().instantiate(name, seat->position(), seat->rotation(), &transform());
      log::error("{}", kLogRiderCreated);
    } else {
      player->setActive(true);
      log::error("{}", kLogRiderShown);
    }
  }
  if (FireEffectHandler* fire = FireEffectHandler::instacne(runtime())) fire->Effect(false);
  if (gc)
    if (GameObject* action = gc->ActionButton.get()) action->setActive(true);
}

void JetPackDriveSource::ExitVehicle(GameObject&) {
  if (!isJetPack)
    if (GameObject* blade = heliBlade.get()) blade->setActive(false);
  EnableDisableVehicle(false);
  if (AudioSource* audio = flyingAudioSource.get()) audio->setEnabled(false);
  MGameController* gc = MGameController::Instance(runtime());
  if (gc) {
    gc->isPlayerFlying = false;
    gc->CurrentActiveCamera();
  }
  // Only after EnableDisableVehicle(false), which needs the rider to bring back the on-foot
  // camera.
  m_Character.reset();
  if (isJetPack)
    if (GameObject* rider = player.get()) rider->setActive(false);
  if (FireEffectHandler* fire = FireEffectHandler::instacne(runtime())) fire->Effect(true);
  if (gc)
    if (GameObject* action = gc->ActionButton.get()) action->setActive(false);
}

void JetPackDriveSource::ExitedVehicle(GameObject& character) {
  setIgnored(character, false);
  // The drive ability stands the character beside the seat, which may be high in the air.
  putDown(character);
  // Back to the tag the world knows the player by (getting on made it "CarPlayer").
  character.setTag(core::tags::Player);
  // Not when the gadget is being switched off: it is then already out of play, and there is
  // nothing left to send home.
  if (gameObject().activeInHierarchy()) startCheckDistance();
  // From here on GoingForVehicle accepts the next claim, on this gadget or another.
  JetPackAbility::readyFlag(runtime()) = true;
}

// Stands the character on the first surface below that belongs neither to the gadget nor to the
// character, relying on hits that come nearest first. The ray starts half a metre up, so that feet
// level with the ground still find it: from a height of 30 m it runs from 30.5 down to -469.5.
// Without a hit the nearest walkable place is taken, and without that the character stays where it
// is.
void JetPackDriveSource::putDown(GameObject& character) {
  auto& physics = runtime().system<PhysicsWorld>();
  const Vec3 from = character.transform().position() + kUp * 0.5f;
  Vec3 at = character.transform().position();
  bool found = false;
  for (const RaycastHit& hit :
       physics.raycastAll(from, -kUp, kGroundSearch, kAllLayers, QueryTriggers::Ignore)) {
    const Transform& t = hit.transform();
    if (isUnder(t, transform()) || isUnder(t, character.transform())) continue;
    at = hit.point;
    found = true;
    break;
  }
  NavMeshHit nav;
  if (!found && runtime().system<NavMesh>().samplePosition(at, nav, kGroundSearch))
    at = nav.position;
  character.transform().setPosition(at);
  // The agent is moved as well, so that it does not carry on from its old place.
  if (auto* agent = character.getComponent<NavMeshAgent>()) agent->warp(at);
}

// Stopping the earlier routine first keeps two checks from running on the same gadget.
void JetPackDriveSource::startCheckDistance() {
  stopRoutine(kCheckDistance);
  startRoutine(CheckDistance(), kCheckDistance);
}

// Sends an abandoned gadget home once the player is farther away than the limit; exactly at the
// limit it stays. Without a controller or a player it just waits for the next round.
Routine JetPackDriveSource::CheckDistance() {
  while (true) {
    co_await wait(kGadgetReturnCheckSeconds);
    MGameController* gc = MGameController::Instance(runtime());
    if (!gc || !gc->player) continue;
    if (distance(gc->player->position(), transform().position()) <= kGadgetReturnDistance) continue;
    log::info("{}", kLogFarDist);
    if (isJetPack) {
      // A jet pack stays active when sent home, so onDisable does not stop it and its body is
      // frozen here. EnteredVehicle releases it.
      if (Rigidbody* rb = rigid.get()) {
        rb->setVelocity({0, 0, 0});
        rb->setKinematic(true);
      }
      if (Transform* home = jetPackInitPosition.get())
        transform().setPositionAndRotation(home->position(), home->rotation());
    } else {
      // Switching off brings in onDisable, which frees the spawn point, resets the health and
      // freezes the body.
      gameObject().setActive(false);
      if (Transform* pool = gc->heliPool.get()) transform().setParent(pool);
    }
    // One return is enough; the next dismount starts a new check.
    co_return;
  }
}

void JetPackDriveSource::die(Health& h) {
  h.instantKill(transform().position(), {0, 0, 0}, &gameObject());
}

// Helicopters only. A hard enough knock with a rider aboard kills both helicopter and rider; apart
// from that, a crash into anything but the player destroys the helicopter, ridden or not. Each
// rule has its own speed limit, which must be exceeded and not just reached.
void JetPackDriveSource::onCollisionEntered(const Collision& collision) {
  if (isJetPack || !collision.collider) return;
  const float speed = glm::length(collision.relativeVelocity);
  // Fetched before anything dies, because ending the ride clears m_Character and the rider must
  // still be reached afterwards.
  GameObject* rider = m_Character.get();
  if (rider && speed > kHeliRiderCrashSpeed) {
    stopRoutine(kCheckDistance);
    if (Health* h = health.get()) die(*h);
    if (auto* riderHealth = rider->getComponent<Health>()) die(*riderHealth);
  }
  const GameObject& other = collision.gameObject();
  MGameController* gc = MGameController::Instance(runtime());
  // A tag sits on a single object, so parts below the player are recognised by their place in the
  // hierarchy.
  const bool partOfPlayer = gc && gc->player && isUnder(other.transform(), *gc->player);
  if (other.tag() != core::tags::CarPlayer && !partOfPlayer && speed > kHeliCrashSpeed)
    if (Health* h = health.get()) die(*h);
}

const Fields<JetPackDriveSource>& JetPackDriveSource::fields() {
  using T = JetPackDriveSource;
  static const auto table =
      Fields<T>()
          .field("isJetPack", &T::isJetPack)
          .field("m_EnteringDelay", &T::m_EnteringDelay, {.unit = "s"})
          .field("cameraDistance", &T::cameraDistance, {.unit = "m"})
          .field("cameraHeight", &T::cameraHeight, {.unit = "m"})
          .field("cameraAngle", &T::cameraAngle, {.unit = "deg"})
          .field("threshold", &T::threshold, {.unit = "m"})
          .field("mycounter", &T::mycounter)
          .computed("rider",
                    [](const T& c) -> std::optional<std::string> {
                      // The object's path stands for the handle; with nobody aboard there is no
                      // value.
                      if (GameObject* g = c.character()) return g->path();
                      return std::nullopt;
                    })
          .computed("reservedPos", [](const T& c) -> std::optional<std::string> {
            if (Transform* t = c.reserved()) return t->gameObject().path();
            return std::nullopt;
          });
  return table;
}

// --- spawners ------------------------------------------------------------------------------

namespace {
// One placing pass of either spawner: from `pool`, onto the spawn points found around the
// player, while `count` is at most kMaxPlaced - 1.
void placeFromPool(Transform& pool, const std::vector<Collider*>& points, int& count,
                   std::vector<Handle<GameObject>>& placed) {
  // The loop uses points[i] before it checks the limit, so an empty list must not get that far.
  if (points.empty()) return;
  const size_t limit = std::min(points.size(), kMaxPlacedPerPass);
  size_t i = 0;
  // With 2 placed already, 3 points and a full pool, two gadgets go out and the count of 4 ends
  // the pass; with none placed and 2 points, the points run out first.
  while (count < kMaxPlaced && !pool.children().empty()) {
    GameObject& g = pool.children().front()->gameObject();
    // Leaving the pool also takes the gadget off the child list, so front() yields the next one in
    // the following round.
    g.transform().setParent(nullptr);
    Transform& point = points[i]->transform();
    // Disabling the point's sphere does not disturb this pass, which works from the list already
    // found.
    if (auto* entry = g.getComponent<JetPackDriveSource>()) entry->ReservePoint(point);
    g.transform().setPositionAndRotation(point.position(), point.rotation());
    // Placed first and then switched on, so that it comes to life at the spawn point and not at
    // its place in the pool.
    g.setActive(true);
    placed.emplace_back(&g);
    ++count;
    if (++i >= limit) break;
  }
}

// One take-back pass: every placed gadget beyond `radius` of the player goes back under `pool`,
// switched off. A gadget sent back by other means (its own distance check) stays listed.
void takeBack(Transform* pool, const Vec3& player, float radius,
              std::vector<Handle<GameObject>>& placed) {
  // The index moves on only past a kept entry, because erasing shifts the next one into its place.
  // For near, far, near the second is erased, the third is checked at index 1, and two remain.
  for (size_t i = 0; i < placed.size();) {
    GameObject* g = placed[i].get();
    if (g && distance(g->transform().position(), player) <= radius) {
      ++i;
      continue;
    }
    // Entries of destroyed gadgets are simply dropped. Without a pool the gadget is still switched
    // off and leaves the list, but keeps its parent.
    if (g) {
      if (pool) g->transform().setParent(pool);
      g->setActive(false);
    }
    placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(i));
  }
}
}  // namespace

// Two separate loops, because placing and taking back run at different intervals.
void JetPackSpawner::start() {
  startRoutine(Placing(), "Placing");
  startRoutine(TakingBack(), "TakingBack");
}

Routine JetPackSpawner::Placing() {
  while (true) {
    co_await wait(kJetPackPlaceSeconds);
    MGameController* gc = MGameController::Instance(runtime());
    // Checked anew after each wait, since the controller, the player or the pool may turn up
    // later; `continue` leads back to the wait, so the loop does not spin.
    if (!gc || !gc->player || !gc->jetPackCarPool) continue;
    // Despite its name, ignoreMask is passed as the layers to search. Triggers count here, unlike
    // in putDown, so a spawn point need not be a solid obstacle.
    runtime().system<PhysicsWorld>().overlapSphere(gc->player->position(), radius, found_,
                                                   ignoreMask, QueryTriggers::Collide);
    placeFromPool(*gc->jetPackCarPool, found_, gc->spawnedJetPacks, jetSpawned);
  }
}

Routine JetPackSpawner::TakingBack() {
  while (true) {
    co_await wait(kTakeBackSeconds);
    MGameController* gc = MGameController::Instance(runtime());
    if (!gc || !gc->player) continue;
    // The same radius serves for finding points and for taking back, so changing it moves both
    // limits.
    takeBack(gc->jetPackCarPool.get(), gc->player->position(), radius, jetSpawned);
  }
}

const Fields<JetPackSpawner>& JetPackSpawner::fields() {
  using T = JetPackSpawner;
  static const auto table = Fields<T>()
                                .field("radius", &T::radius, {.unit = "m", .min = 0})
                                .field("ignoreMask", &T::ignoreMask)
                                .field("jetSpawned", &T::jetSpawned);
  return table;
}

void MHeliSpawner::onEnable() {
  // Registered at each enabling, so that the spawner enabled last is the one the runtime hands
  // out.
  runtime().setInstance<MHeliSpawner>(*this);
}

void MHeliSpawner::start() {
  startRoutine(Placing(), "Placing");
  startRoutine(Recall(), "Recall");
}

Routine MHeliSpawner::Placing() {
  while (true) {
    co_await wait(kHeliPlaceSeconds);
    MGameController* gc = MGameController::Instance(runtime());
    if (!gc || !gc->player || !gc->heliPool) continue;
    runtime().system<PhysicsWorld>().overlapSphere(gc->player->position(), radius, found_,
                                                   ignoreMask, QueryTriggers::Collide);
    // Same pass as for the jet packs, but with its own pool, counter and list, so neither kind
    // uses up the other's places.
    placeFromPool(*gc->heliPool, found_, gc->spawnedHeliCount, heliSpawned);
  }
}

Routine MHeliSpawner::Recall() {
  while (true) {
    co_await wait(kTakeBackSeconds);
    MGameController* gc = MGameController::Instance(runtime());
    if (!gc || !gc->player) continue;
    takeBack(gc->heliPool.get(), gc->player->position(), radius, heliSpawned);
  }
}

const Fields<MHeliSpawner>& MHeliSpawner::fields() {
  using T = MHeliSpawner;
  static const auto table = Fields<T>()
                                .field("radius", &T::radius, {.unit = "m", .min = 0})
                                .field("ignoreMask", &T::ignoreMask)
                                .field("heliSpawned", &T::heliSpawned);
  return table;
}

// --- flight HUD ----------------------------------------------------------------------------

void FlightHud::onEnable() {
  // A handle instead of `this`, so that a call arriving after the HUD is destroyed finds null and
  // does nothing.
  Handle<FlightHud> self(this);
  changed_ = MGameController::onCameraChanged(runtime()).subscribe([self] {
    if (FlightHud* h = self.get()) h->refresh();
  });
  // Catches up with a flight that began before the subscription; otherwise the controls would wait
  // for the next camera change.
  refresh();
}

void FlightHud::onDisable() {
  MGameController::onCameraChanged(runtime()).unsubscribe(changed_);
  changed_ = 0;
}

void FlightHud::refresh() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) return;
  if (GameObject* controls = gc->droneControls.get())
    if (controls->activeSelf() != gc->isPlayerFlying) controls->setActive(gc->isPlayerFlying);
}

const Fields<FlightHud>& FlightHud::fields() {
  static const auto table = Fields<FlightHud>();
  return table;
}

// --- lift and paraglider ---------------------------------------------------------------------

void MLift::onEnable() {
  // Asked for at each enabling; if there is no controller at that moment, the lift gets no
  // indicator until it is enabled again.
  if (MGameController* gc = MGameController::Instance(runtime()))
    gc->InitScreenIndicator(transform());
}

const Fields<MLift>& MLift::fields() {
  static const auto table = Fields<MLift>();
  return table;
}

void Paraglider::start() {
  // The body is looked up once on this object, while the animator comes from the configuration.
  carMotor = gameObject().getComponent<Rigidbody>();
}

void Paraglider::update() {
  Animator* a = paraglider.get();
  const Rigidbody* motor = carMotor.get();
  if (!a || !motor) return;
  // The length of the velocity counts, not its upward part: (3, 0, 4) gives 5, and a fast fall
  // sets the flag just as a climb does. It is written each frame, so it drops again as soon as the
  // speed does.
  a->setBool("Rise", glm::length(motor->velocity()) > kRiseSpeed);
}

const Fields<Paraglider>& Paraglider::fields() {
  static const auto table = Fields<Paraglider>().field("paraglider", &Paraglider::paraglider);
  return table;
}

}  // namespace citywide::powers
