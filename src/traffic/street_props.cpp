/*
 * Knocks street props over, stands them up again and runs the small components around them. A prop
 * entering the car's trigger goes through CollisionDetataction to PoleCollision, which compares
 * the car's speed with its threshold and calls knockDown; a blast gets there through
 * ImmediateDeath. The Rigidbody added there is the whole "down" state: isDown reads it, CheckProp
 * refuses a prop that has one, and SetBack destroys it when it restores pose and tag.
 * FallingPhysics and RigidObject keep their waits in named routines, stopped by name before each
 * start, so at most one wait is pending per component.
 */
#include "traffic/street_props.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::traffic {

using namespace platform;
namespace tags = core::tags;

namespace {

// Body velocities are in m/s while minforcetofall is in km/h: a car at 10 m/s compares as 36.
constexpr float kMetresPerSecondToKmh = 3.6f;
// A blast knocks a prop over with this push away from the player (m/s) and this turn about the
// horizontal axis across the push (rad/s): a standing prop given only its body would stay up.
constexpr float kBlastPush = 2;
constexpr float kBlastTip = 3;

// Null when there is no game controller and also when its player handle is empty, so each caller
// needs an answer for a scene without a player.
GameObject* playerObject(Runtime& rt) {
  core::MGameController* gc = core::MGameController::Instance(rt);
  Transform* player = gc ? gc->player.get() : nullptr;
  return player ? &player->gameObject() : nullptr;
}

// Gives a standing prop the body it falls with and takes it out of the props that can be hit;
// a FallingPhysics prop starts waiting to stand up again.
Rigidbody& knockDown(GameObject& prop) {
  // Added without a check: both callers, CheckProp and ImmediateDeath, first make sure that the
  // prop has no Rigidbody yet.
  Rigidbody& body = prop.addComponent<Rigidbody>();
  FallingPhysics* falling = prop.getComponent<FallingPhysics>();
  body.setMass(falling ? fallingObjMass(falling->Myphyscis) : kUnknownPropMass);
  // SetBack gives the tag back. A prop without FallingPhysics has no SetBack, so nothing here tags
  // it again and it can be knocked over only once.
  prop.setTag(tags::Untagged);
  if (falling) falling->StartCheckDistance();
  return body;
}

}  // namespace

const char* fallingObjName(FallingObj kind) {
  switch (kind) {
    case FallingObj::Tree:
      return "Tree";
    case FallingObj::poll:
      return "poll";
    case FallingObj::cone:
      return "cone";
    case FallingObj::roadblock:
      return "roadblock";
    case FallingObj::others:
      return "others";
  }
  // Reached only by a value outside the enumerators, such as a number cast to the enum. The switch
  // has no default label, so a compiler can warn when a new kind is left out.
  return "?";
}

float fallingObjMass(FallingObj kind) {
  switch (kind) {
    case FallingObj::Tree:
      return 50;
    case FallingObj::poll:
      return 10;
    case FallingObj::cone:
      return 1;
    case FallingObj::roadblock:
      return 5;
    case FallingObj::others:
      return 30;
  }
  return kUnknownPropMass;
}

// --- FallingPhysics -----------------------------------------------------------------------

void FallingPhysics::start() {
  // SetBack returns the prop to this pose, so a prop moved by other code after its start goes back
  // to the old place, not the new one.
  Position = transform().position();
  rotation = transform().rotation();
}

bool FallingPhysics::isDown() const {
  // Any Rigidbody on the object counts as a fall. Giving a standing prop one for another purpose
  // would make ImmediateDeath ignore it and let SetBack destroy that body.
  return gameObject().getComponent<Rigidbody>() != nullptr;
}

float FallingPhysics::playerDistance() const {
  GameObject* player = playerObject(runtime());
  // Infinity ends the wait loop in CheckDistance, so without a player a fallen prop stands up at
  // the first check.
  if (!player) return std::numeric_limits<float>::infinity();
  return platform::distance(player->transform().position(), transform().position());
}

void FallingPhysics::StartCheckDistance() {
  // Stopping the earlier watcher first keeps a second call from leaving two routines that measure
  // the same prop.
  stopRoutine(kCheckDistance);
  startRoutine(CheckDistance(), kCheckDistance);
}

Routine FallingPhysics::CheckDistance() {
  // The wait comes before the first measurement, so a prop lies for at least one check period even
  // when the player is already far away. With the limit at 50, a distance of 49.9 keeps it down
  // and exactly 50 stands it up.
  co_await wait(kCheckPeriod);
  distfromPlayer = playerDistance();
  while (distfromPlayer < MaxDisFromPlayer) {
    co_await wait(kCheckPeriod);
    distfromPlayer = playerDistance();
  }
  SetBack();
}

void FallingPhysics::SetBack() {
  Rigidbody* body = gameObject().getComponent<Rigidbody>();
  // No body means that the prop already stands, and a repeated call changes nothing. This also
  // covers the watcher routine, which is still waiting after a SetBack called from outside and
  // arrives here later.
  if (!body) return;
  runtime().destroy(*body);
  transform().setPositionAndRotation(Position, rotation);
  gameObject().setTag(tags::prop);
  distfromPlayer = 0;
}

void FallingPhysics::ImmediateDeath() {
  if (!gameObject().compareTag(tags::prop) || isDown()) return;
  Rigidbody& body = knockDown(gameObject());
  // Fallback direction for when there is no player, or when he is exactly above or below the prop:
  // normalising a zero vector would give NaN.
  Vec3 away{0, 0, 1};
  if (GameObject* player = playerObject(runtime())) {
    const Vec3 d = transform().position() - player->transform().position();
    // Height is dropped so that the push stays horizontal. A prop 3 m along x and 4 m along z from
    // the player gets the direction (0.6, 0, 0.8).
    if (d.x != 0 || d.z != 0) away = glm::normalize(Vec3{d.x, 0, d.z});
  }
  // A velocity change does not depend on mass: the 50 kg tree and the 1 kg cone both start at
  // kBlastPush.
  body.addForce(away * kBlastPush, ForceMode::VelocityChange);
  // The axis makes the top lean the way the push goes: for a push along +z, up × away is +x, and a
  // turn about +x carries the top towards +z.
  body.addTorque(glm::cross(kUp, away) * kBlastTip, ForceMode::VelocityChange);
}

const Fields<FallingPhysics>& FallingPhysics::fields() {
  using C = FallingPhysics;
  // A function-local static is built once, on the first call, and then shared by all instances;
  // that is why entries are member pointers and lambdas that take the object as an argument.
  static const auto table =
      Fields<C>()
          .field("Myphyscis", &C::Myphyscis, fallingObjName)
          .field("Position", &C::Position, {.unit = "m"})
          .field("distfromPlayer", &C::distfromPlayer, {.unit = "m"})
          .field("MaxDisFromPlayer", &C::MaxDisFromPlayer, {.unit = "m", .min = 0, .max = 10000})
          .field("Setbackbool", &C::Setbackbool)
          .computed("down", [](const C& c) { return c.isDown(); })
          .method("SetBack", &C::SetBack)
          .method("ImmediateDeath", &C::ImmediateDeath);
  return table;
}

// --- PoleCollision and its trigger ----------------------------------------------------------

float PoleCollision::speed() const {
  // The body may sit on a parent of this object. Without one the speed is 0, which never exceeds a
  // threshold of 0 or more, so nothing falls.
  const Rigidbody* body = gameObject().getComponentInParent<Rigidbody>();
  return body ? glm::length(body->velocity()) * kMetresPerSecondToKmh : 0;
}

void PoleCollision::CheckProp(GameObject& prop) {
  if (speed() <= minforcetofall) return;
  // A prop that is already down keeps the body it has.
  if (prop.getComponent<Rigidbody>()) return;
  propphysics = &knockDown(prop);
  // The first knock sets the threshold to 1 km/h: a car configured with 30 needs more than 30 for
  // its first prop and more than 1 for the later ones.
  minforcetofall = 1;
}

const Fields<PoleCollision>& PoleCollision::fields() {
  using C = PoleCollision;
  static const auto table =
      Fields<C>()
          .field("minforcetofall", &C::minforcetofall, {.unit = "km/h", .min = 0, .max = 1000})
          .field("propphysics", &C::propphysics)
          .computed("speed", [](const C& c) { return c.speed(); });
  return table;
}

void CollisionDetataction::onTriggerEntered(Collider& other) {
  GameObject& o = other.gameObject();
  // The tag is read on the object that holds the collider, not on its parents, so a prop needs its
  // tag and its collider on the same object.
  if (!o.compareTag(tags::prop)) return;
  if (PoleCollision* car = polcol.get()) car->CheckProp(o);
}

const Fields<CollisionDetataction>& CollisionDetataction::fields() {
  static const auto table =
      Fields<CollisionDetataction>().field("polcol", &CollisionDetataction::polcol);
  return table;
}

// --- RigidObject ----------------------------------------------------------------------------

void RigidObject::awake() {
  rigid = gameObject().getComponent<Rigidbody>();
  startPosition = transform().position();
  startRotation = transform().rotation();
}

void RigidObject::onEnable() {
  // Put to sleep on each enable, the object rests where it was placed until a contact wakes it.
  if (Rigidbody* body = rigid.get())
    body->sleep();
  else
    reportMissing(*this, "rigid");
}

void RigidObject::onCollisionEntered(const Collision& collision) {
  if (!collision.collider) return;
  const GameObject& other = collision.gameObject();
  const Rigidbody* otherBody = collision.rigidbody();
  auto pusher = [](const GameObject& o) {
    return o.compareTag(tags::Player) || o.compareTag(tags::TrafficCar);
  };
  // Both objects are tested because a car's collider can sit on an untagged child while the tagged
  // object holds the body.
  if (!pusher(other) && !(otherBody && pusher(otherBody->gameObject()))) return;
  // Each push starts the wait again.
  stopRoutine(kReset);
  // Pushed at 0 s and again at 5 s, the object goes back at 12 s.
  startRoutine(ResetPosition(), kReset);
}

Routine RigidObject::ResetPosition() {
  // A routine stopped in its wait leaves this true and its successor sets it again, so the flag
  // falls only when the last wait runs out.
  isRunning = true;
  co_await wait(kResetDelay);
  isRunning = false;
  if (Rigidbody* body = rigid.get()) {
    // The motion is cleared along with the pose; otherwise the object would carry its speed on
    // from the start position. An object without a body still gets its pose back.
    body->setVelocity({0, 0, 0});
    body->setAngularVelocity({0, 0, 0});
    body->sleep();
  }
  transform().setPositionAndRotation(startPosition, startRotation);
}

const Fields<RigidObject>& RigidObject::fields() {
  using C = RigidObject;
  static const auto table = Fields<C>()
                                .field("rigid", &C::rigid)
                                .field("startPosition", &C::startPosition, {.unit = "m"})
                                .field("isRunning", &C::isRunning);
  return table;
}

// --- the small supports ---------------------------------------------------------------------

void MRigidbodies::awake() {
  runtime().setInstance<MRigidbodies>(*this);
}

// There is one object per colour, so a second call with the same tag moves that object away from
// where the first call put it.
void MRigidbodies::ActivateTrash(const Transform& position, std::string_view tag) {
  const Handle<GameObject>* trash = tag == tags::TrashBlue     ? &blueTrashRigidBody
                                    : tag == tags::TrashGreen  ? &greenTrashRigidBody
                                    : tag == tags::TrashRed    ? &redTrashRigidBody
                                    : tag == tags::TrashYellow ? &yellowTrashRigidBody
                                                               : nullptr;
  if (!trash) return;
  GameObject* o = trash->get();
  if (!o) return;
  // Posed before it is switched on, so it does not appear at its previous place first.
  o->transform().setPositionAndRotation(position.position(), position.rotation());
  o->setActive(true);
}

const Fields<MRigidbodies>& MRigidbodies::fields() {
  using C = MRigidbodies;
  static const auto table = Fields<C>()
                                .field("blueTrashRigidBody", &C::blueTrashRigidBody)
                                .field("greenTrashRigidBody", &C::greenTrashRigidBody)
                                .field("redTrashRigidBody", &C::redTrashRigidBody)
                                .field("yellowTrashRigidBody", &C::yellowTrashRigidBody);
  return table;
}

void MTRigid::onEnable() {
  // The string is the name under which fields() registers the method; rename both together.
  invoke("DeActivate", kLifetime);
}

void MTRigid::DeActivate() {
  gameObject().setActive(false);
}

const Fields<MTRigid>& MTRigid::fields() {
  static const auto table = Fields<MTRigid>().method("DeActivate", &MTRigid::DeActivate);
  return table;
}

void TaggedCollision::onTriggerEntered(Collider& other) {
  // Without a tagDetector no collider counts as tagged, and only the player tests below can still
  // raise the events.
  const bool tagged = !tagDetector.empty() && other.gameObject().compareTag(tagDetector);
  if (!isPlayerDetector) {
    if (tagged) invoke("DelayedTriggerEvent", TriggerEventWait);
    return;
  }
  GameObject* player = playerObject(runtime());
  Transform* p = player ? &player->transform() : nullptr;
  const bool carriesPlayer = p && p->isChildOf(other.transform());
  // Three entries count: a collider with the tag, something the player is parented to, such as a
  // vehicle, and a part of the player himself.
  if (tagged || carriesPlayer || (p && other.transform().isChildOf(*p)))
    invoke("DelayedTriggerEvent", TriggerEventWait);
  // The last test keeps the player's own object from being switched off when it is the one that
  // entered.
  if (resetPlayer && carriesPlayer && p != &other.transform()) {
    // Detached first, because switching an object off takes its children with it and the player
    // would vanish too.
    p->setParent(nullptr);
    other.gameObject().setActive(false);
  }
}

void TaggedCollision::DelayedTriggerEvent() {
  onTriggerEnterEvents.raise();
}

const Fields<TaggedCollision>& TaggedCollision::fields() {
  using C = TaggedCollision;
  static const auto table =
      Fields<C>()
          .field("isPlayerDetector", &C::isPlayerDetector)
          .field("resetPlayer", &C::resetPlayer)
          .field("tagDetector", &C::tagDetector)
          .field("TriggerEventWait", &C::TriggerEventWait, {.unit = "s", .min = 0, .max = 3600})
          .method("DelayedTriggerEvent", &C::DelayedTriggerEvent);
  return table;
}

void TriggerToCollider::start() {
  collider = gameObject().getComponent<CapsuleCollider>();
}

void TriggerToCollider::onTriggerEntered(Collider& other) {
  (void)other;
  CapsuleCollider* c = collider.get();
  if (!c || !c->isTrigger()) return;
  // Without this flag, an exit delivered from inside setTrigger would reach leave(), which would
  // turn the capsule back into a trigger at once.
  switching_ = true;
  c->setTrigger(false);
  switching_ = false;
}

void TriggerToCollider::onTriggerExited(Collider& other) {
  (void)other;
  leave();
}

// Solid, the capsule sees what was inside leave as a contact that ends.
void TriggerToCollider::onCollisionExited(const Collision& collision) {
  (void)collision;
  leave();
}

void TriggerToCollider::leave() {
  CapsuleCollider* c = collider.get();
  // Trigger exits and ended contacts both come here; once the first has made the capsule a trigger
  // again, the others find nothing left to do.
  if (switching_ || !c || c->isTrigger()) return;
  switching_ = true;
  c->setTrigger(true);
  switching_ = false;
}

const Fields<TriggerToCollider>& TriggerToCollider::fields() {
  static const auto table =
      Fields<TriggerToCollider>().field("collider", &TriggerToCollider::collider);
  return table;
}

}  // namespace citywide::traffic
