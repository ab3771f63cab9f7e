// Delivery of trigger and contact enters and exits to the components of the objects involved.
#include "platform/physics/world_impl.hpp"

namespace citywide::platform {

using namespace physics_detail;

// --- delivery -----------------------------------------------------------------------------

void PhysicsWorld::deliverPair(bool enter, bool trigger, Collider& a, Collider& b,
                               GameObject* aBody, GameObject* bBody, const Vec3& point,
                               const Vec3& normal) {
  CallbackScope scope;
  // Callbacks run game code that may destroy a collider or a body's object halfway through.
  // Handles show this, which is why both colliders are checked again before the second side is
  // told.
  const Handle<Collider> ha(&a), hb(&b);
  const Handle<GameObject> hab(aBody), hbb(bBody);
  // The collider's own object hears first, then the object of its body if that is a different one.
  // A collider sitting on the body's object is therefore told once, not twice.
  auto toSide = [](Collider& self, const Handle<GameObject>& bodyObject, auto&& send) {
    GameObject& own = self.gameObject();
    send(own);
    if (GameObject* o = bodyObject.get(); o && o != &own) send(*o);
  };
  if (trigger) {
    toSide(a, hab, [&](GameObject& g) { enter ? sendTriggerEnter(g, b) : sendTriggerExit(g, b); });
    if (!ha || !hb) return;
    toSide(b, hbb, [&](GameObject& g) { enter ? sendTriggerEnter(g, a) : sendTriggerExit(g, a); });
    return;
  }
  // A collider without a body counts as standing still. The velocity sent is the other side's
  // minus the receiver's: with va (2, 0, 0) and vb zero, a is told (-2, 0, 0) and b is told (2, 0,
  // 0).
  const Vec3 va = a.world_ && a.body_ ? velocityAtStep(*a.body_) : Vec3{0, 0, 0};
  const Vec3 vb = b.world_ && b.body_ ? velocityAtStep(*b.body_) : Vec3{0, 0, 0};
  const Collision forA{&b, vb - va, point, normal};
  const Collision forB{&a, va - vb, point, -normal};
  toSide(a, hab,
         [&](GameObject& g) { enter ? sendCollisionEnter(g, forA) : sendCollisionExit(g, forA); });
  if (!ha || !hb) return;
  toSide(b, hbb,
         [&](GameObject& g) { enter ? sendCollisionEnter(g, forB) : sendCollisionExit(g, forB); });
}

Vec3 PhysicsWorld::velocityAtStep(const Rigidbody& b) const {
  if (!b.body_) return {0, 0, 0};
  // The solver has already changed a simulated body's velocity when contacts are reported, so the
  // value saved before the step is used to give the speed of approach.
  return b.kinematic_ ? vec(b.body_->getLinearVelocity()) : b.stepStartVelocity_;
}

namespace {
// Enabled components of an active object receive physics callbacks; the list is read by
// index so a callback may add components (they receive the next event).
template <class F>
void deliver(GameObject& receiver, F&& f) {
  if (!receiver.activeInHierarchy() || receiver.destroying()) return;
  const auto& comps = receiver.components();
  const size_t n = comps.size();
  // The count taken beforehand leaves out components added by a callback, and the second test
  // stops the loop if a callback shortens the list.
  for (size_t i = 0; i < n && i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if (c->isActiveAndEnabled()) f(*c);
  }
}
}  // namespace

void sendTriggerEnter(GameObject& receiver, Collider& other) {
  CallbackScope scope;
  deliver(receiver, [&](Component& c) { c.onTriggerEntered(other); });
}
void sendTriggerExit(GameObject& receiver, Collider& other) {
  CallbackScope scope;
  deliver(receiver, [&](Component& c) { c.onTriggerExited(other); });
}
void sendCollisionEnter(GameObject& receiver, const Collision& collision) {
  CallbackScope scope;
  deliver(receiver, [&](Component& c) { c.onCollisionEntered(collision); });
}
void sendCollisionExit(GameObject& receiver, const Collision& collision) {
  CallbackScope scope;
  deliver(receiver, [&](Component& c) { c.onCollisionExited(collision); });
}

}  // namespace citywide::platform
