// The world: construction, gravity, the layer matrix, ignored pairs, colliders and bodies
// joining and leaving it, and the sync and fixed step.
#include <algorithm>
#include <vector>

#include "platform/physics/world_impl.hpp"
#include "platform/runtime/log.hpp"

namespace citywide::platform {

using namespace physics_detail;

namespace {

// Solid contacts count while the surfaces are this close (metres): resting bodies hover
// around zero and must not flicker between touching and not.
constexpr float kContactSlop = 0.01f;

btTransform colliderPose(const Collider& c) {
  const Transform& t = c.transform();
  const Quat r = t.rotation();
  return btTransform(bt(r), bt(t.position() + r * (c.center() * t.lossyScale())));
}

}  // namespace

// --- PhysicsWorld -------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Runtime& runtime) : impl_(std::make_unique<Impl>(runtime)) {
  impl_->fixedDelta = runtime.fixedDeltaTime();
}

PhysicsWorld::~PhysicsWorld() {
  // Objects are torn down before the runtime's systems, so this is normally empty.
  while (!impl_->colliders.empty()) removeCollider(*impl_->colliders.back(), false);
  while (!impl_->bodies.empty()) {
    Rigidbody& b = *impl_->bodies.back();
    impl_->world.removeRigidBody(b.body_);
    delete b.body_;
    delete b.compound_;
    b.body_ = nullptr;
    b.compound_ = nullptr;
    b.world_ = nullptr;
    impl_->bodies.pop_back();
  }
}

Vec3 PhysicsWorld::gravity() const {
  return vec(impl_->world.getGravity());
}

void PhysicsWorld::setGravity(const Vec3& g) {
  impl_->world.setGravity(bt(g));
  for (Rigidbody* b : impl_->bodies) b->applyMotionSettings();
}

void PhysicsWorld::setLayerCollision(int a, int b, bool collide) {
  if (a < 0 || a > 31 || b < 0 || b > 31) {
    log::error("physics: layer collision {} / {} names a layer outside 0..31", a, b);
    return;
  }
  auto set = [&](int x, int y) {
    if (collide)
      impl_->layerMasks[x] |= 1u << y;
    else
      impl_->layerMasks[x] &= ~(1u << y);
  };
  set(a, b);
  set(b, a);
  impl_->fullMatrix = std::all_of(std::begin(impl_->layerMasks), std::end(impl_->layerMasks),
                                  [](uint32_t m) { return m == kAllLayers; });
}

bool PhysicsWorld::layersCollide(int a, int b) const {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return (impl_->layerMasks[a] >> b) & 1u;
}

void PhysicsWorld::ignoreCollision(Collider& a, Collider& b, bool ignore) {
  if (&a == &b) return;
  const auto k = Impl::key(a, b);
  if (ignore) {
    if (!impl_->ignored.insert(k).second) return;
    ++a.ignoreCount_;
    ++b.ignoreCount_;
  } else {
    if (!impl_->ignored.erase(k)) return;
    --a.ignoreCount_;
    --b.ignoreCount_;
  }
}

bool PhysicsWorld::isIgnoringCollision(const Collider& a, const Collider& b) const {
  return impl_->ignored.count(Impl::key(a, b)) > 0;
}

void PhysicsWorld::forgetIgnores(Collider& c) {
  std::erase_if(impl_->ignored, [&](const std::pair<uint64_t, uint64_t>& k) {
    return k.first == c.serial_ || k.second == c.serial_;
  });
  c.ignoreCount_ = 0;
}

size_t PhysicsWorld::colliderCount() const {
  return impl_->colliders.size();
}

size_t PhysicsWorld::bodyCount() const {
  return impl_->bodies.size();
}

size_t PhysicsWorld::lastSyncCount() const {
  return impl_->moved.size();
}

size_t PhysicsWorld::narrowphasePairCount() const {
  return impl_->narrowphasePairs;
}

// --- membership ---------------------------------------------------------------------------

void PhysicsWorld::addCollider(Collider& c) {
  Impl& m = *impl_;
  c.world_ = this;
  c.slot_ = static_cast<int32_t>(m.colliders.size());
  m.colliders.push_back(&c);
  c.seenVersion_ = c.transform().version();
  c.shapeScale_ = absScale(c.transform());
  c.shape_ = c.buildShape(c.shapeScale_);
  m.watch(c);
  Rigidbody* body = findBody(c);
  c.body_ = body;
  if (body && !c.isTrigger_) {
    c.childIndex_ = static_cast<int>(body->children_.size());
    body->children_.push_back(&c);
    body->compound_->addChildShape(bodyPose(body->transform()).inverse() * colliderPose(c),
                                   c.shape_);
    Impl::notePlace(c, body->transform().lossyScale());
    refreshBody(*body);
    return;
  }
  c.object_ = new btCollisionObject();
  c.object_->setCollisionShape(c.shape_);
  c.object_->setUserIndex(kTagStandalone);
  c.object_->setUserPointer(&c);
  c.object_->setWorldTransform(colliderPose(c));
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (c.isTrigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  c.object_->setCollisionFlags(flags);
  // A static collider need not be examined while the bodies near it sleep; one that follows
  // a body must be, whatever the body does.
  c.object_->forceActivationState(body ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  c.layer_ = c.gameObject().layer();
  m.world.addCollisionObject(c.object_, static_cast<int>(1u << c.layer_),
                             c.isTrigger_ ? kProxyTrigger : 0);
}

void PhysicsWorld::removeCollider(Collider& c, bool deliverExits) {
  Impl& m = *impl_;
  // Exits owed for what it touches, with the receivers as they are now.
  std::vector<Impl::Pair> exits;
  for (const Impl::Pair& p : m.pairs)
    if ((p.a == c.serial_ || p.b == c.serial_) && p.delivered && deliverExits) exits.push_back(p);
  std::erase_if(m.pairs, [&](const Impl::Pair& p) { return p.a == c.serial_ || p.b == c.serial_; });

  Rigidbody* body = c.body_;
  if (body && c.childIndex_ >= 0) {
    // Bullet moves the last part into the freed index; mirror it.
    const int i = c.childIndex_;
    body->compound_->removeChildShapeByIndex(i);
    body->children_[i] = body->children_.back();
    body->children_.pop_back();
    if (i < static_cast<int>(body->children_.size())) body->children_[i]->childIndex_ = i;
    c.childIndex_ = -1;
    c.placeKnown_ = false;
    refreshBody(*body);
  } else if (c.object_) {
    m.world.removeCollisionObject(c.object_);
    delete c.object_;
    c.object_ = nullptr;
  }
  delete c.shape_;
  c.shape_ = nullptr;
  c.body_ = nullptr;
  m.unwatch(c);
  Collider* last = m.colliders.back();
  m.colliders[c.slot_] = last;
  last->slot_ = c.slot_;
  m.colliders.pop_back();
  c.slot_ = -1;
  c.world_ = nullptr;

  if (exits.empty()) return;
  CallbackScope scope;
  for (const Impl::Pair& p : exits) {
    Collider* a = p.ca.get();
    Collider* b = p.cb.get();
    if (!a || !b) continue;
    // Each side's body object (when another object) is told too; the leaving collider's
    // is the one it had.
    auto bodyObject = [&](Collider& x) -> GameObject* {
      Rigidbody* rb = &x == &c ? body : x.body_;
      return rb ? &rb->gameObject() : nullptr;
    };
    deliverPair(false, p.trigger, *a, *b, bodyObject(*a), bodyObject(*b), p.point, p.normal);
  }
}

void PhysicsWorld::addBody(Rigidbody& b) {
  Impl& m = *impl_;
  b.world_ = this;
  b.slot_ = static_cast<int32_t>(m.bodies.size());
  m.bodies.push_back(&b);
  m.simulatedStale = true;
  m.watch(b);
  b.seenVersion_ = b.transform().version();
  b.compound_ = new btCompoundShape(true);
  btRigidBody::btRigidBodyConstructionInfo info(b.kinematic_ ? 0 : b.mass_, nullptr,
                                                &m.placeholder);
  b.body_ = new btRigidBody(info);
  b.body_->setUserIndex(kTagBody);
  b.body_->setUserPointer(&b);
  const btTransform pose = bodyPose(b.transform());
  b.body_->setWorldTransform(pose);
  b.body_->setInterpolationWorldTransform(pose);
  b.boundsFresh_ = false;
  b.lastStepPosition_ = b.transform().position();
  m.world.addRigidBody(b.body_, 0, bodyProxyMask(b.kinematic_));  // no parts yet
  b.applyMotionSettings();
  // Colliders already in the world that now move with this body join it, keeping their
  // pairs: nothing is reported unless they stop touching.
  std::vector<Collider*> moving;
  for (Collider* c : b.gameObject().getComponentsInChildren<Collider>())
    if (c->world_ && c->body_ != &b && findBody(*c) == &b) moving.push_back(c);
  if (!moving.empty()) {
    std::vector<Impl::Pair> kept = m.pairs;
    for (Collider* c : moving) removeCollider(*c, false);
    for (Collider* c : moving) addCollider(*c);
    m.pairs = std::move(kept);
  }
  if (!b.kinematic_) {
    b.body_->setLinearVelocity(bt(b.velocity_));
    b.body_->setAngularVelocity(bt(b.angularVelocity_));
  }
}

void PhysicsWorld::dropBody(Rigidbody& b) {
  Impl& m = *impl_;
  m.world.unqueueSave(b);
  m.world.removeRigidBody(b.body_);
  delete b.body_;
  delete b.compound_;
  b.body_ = nullptr;
  b.compound_ = nullptr;
  m.unwatch(b);
  Rigidbody* last = m.bodies.back();
  m.bodies[b.slot_] = last;
  last->slot_ = b.slot_;
  m.bodies.pop_back();
  m.simulatedStale = true;
  b.slot_ = -1;
  b.world_ = nullptr;
}

void PhysicsWorld::removeBody(Rigidbody& b) {
  Impl& m = *impl_;
  if (!b.kinematic_) {
    b.velocity_ = vec(b.body_->getLinearVelocity());
    b.angularVelocity_ = vec(b.body_->getAngularVelocity());
  }
  // Its colliders leave with it and rejoin as static or with a body further up; their pairs
  // are kept, so nothing is reported unless they stop touching.
  std::vector<Collider*> moving;
  for (Collider* c : m.colliders)
    if (c->body_ == &b) moving.push_back(c);
  std::vector<Impl::Pair> kept = m.pairs;
  for (Collider* c : moving) removeCollider(*c, false);
  dropBody(b);
  for (Collider* c : moving) addCollider(*c);
  m.pairs = std::move(kept);
}

void PhysicsWorld::removeBodyQuietly(Rigidbody& b) {
  Impl& m = *impl_;
  // Teardown: no callbacks and no transform reads (parents may be gone already).
  for (size_t i = m.colliders.size(); i-- > 0;)
    if (i < m.colliders.size() && m.colliders[i]->body_ == &b)
      removeCollider(*m.colliders[i], false);
  dropBody(b);
}

void PhysicsWorld::refreshBody(Rigidbody& b) {
  // Shape, mass and kind changes go through a remove and re-add so Bullet rebuilds its
  // pairs and lists for the body.
  Impl& m = *impl_;
  m.simulatedStale = true;
  m.world.removeRigidBody(b.body_);
  b.boundsFresh_ = false;
  b.compound_->recalculateLocalAabb();
  b.body_->setCollisionShape(b.children_.empty() ? static_cast<btCollisionShape*>(&m.placeholder)
                                                 : b.compound_);
  b.applyMotionSettings();
  const int layers = static_cast<int>(partLayers(b));
  if (b.kinematic_)
    m.world.addKinematicBody(b.body_, layers, bodyProxyMask(true));
  else
    m.world.addRigidBody(b.body_, layers, bodyProxyMask(false));
}

uint32_t PhysicsWorld::partLayers(Rigidbody& b) {
  uint32_t layers = 0;
  for (Collider* c : b.children_) {
    c->layer_ = c->gameObject().layer();
    layers |= 1u << c->layer_;
  }
  return layers;
}

void PhysicsWorld::rebuildCollider(Collider& c) {
  Impl& m = *impl_;
  btCollisionShape* old = c.shape_;
  c.shapeScale_ = absScale(c.transform());
  c.shape_ = c.buildShape(c.shapeScale_);
  if (c.object_) {
    c.object_->setCollisionShape(c.shape_);
    c.object_->setWorldTransform(colliderPose(c));
    // Cached algorithms know the old shape.
    m.broadphase.getOverlappingPairCache()->cleanProxyFromPairs(c.object_->getBroadphaseHandle(),
                                                                &m.dispatcher);
    m.world.updateSingleAabb(c.object_);
  } else if (c.body_ && c.childIndex_ >= 0) {
    Rigidbody& b = *c.body_;
    // Rebuild the compound in the same child order.
    delete b.compound_;
    b.compound_ = new btCompoundShape(true);
    const btTransform inv = bodyPose(b.transform()).inverse();
    for (Collider* part : b.children_) {
      b.compound_->addChildShape(inv * colliderPose(*part), part->shape_);
      // The others may have moved within the body too and not been synced yet.
      part->placeKnown_ = false;
    }
    Impl::notePlace(c, b.transform().lossyScale());
    refreshBody(b);
  }
  delete old;
}

// --- sync and step ------------------------------------------------------------------------

namespace {
// A body's part counts as unmoved within the body within these: squared metres, and the
// rotation quaternions' dot product this close to 1 (float noise of recomputing the pose).
constexpr btScalar kSamePlace = 1e-10f;
constexpr btScalar kSameTurn = 1e-6f;
}  // namespace

void PhysicsWorld::syncTransforms(bool beforeStep) {
  Impl& m = *impl_;
  const uint64_t layers = m.runtime.layerChangeCount();
  if (layers != m.syncedLayers) {
    m.syncedLayers = layers;
    for (Collider* c : m.colliders) {
      if (c->layer_ == c->gameObject().layer()) continue;
      if (c->object_) {
        c->layer_ = c->gameObject().layer();
        c->object_->getBroadphaseHandle()->m_collisionFilterGroup =
            static_cast<int>(1u << c->layer_);
      } else if (c->body_) {
        c->body_->body_->getBroadphaseHandle()->m_collisionFilterGroup =
            static_cast<int>(partLayers(*c->body_));
      }
    }
  }
  // Only transforms that carry a body or colliders and moved since the last sync: the city's
  // statics cost nothing while they stand still. Bodies first, then colliders, as each
  // collider's place in its body is taken from both transforms as they now are.
  if (!m.runtime.hasMovedTransforms()) return;
  m.runtime.takeMovedTransforms(m.moved);
  // Resolved once: nothing below destroys an object. A body or collider is watched on its own
  // transform, so `t` is theirs.
  m.movedLive.clear();
  for (const Handle<Transform>& h : m.moved)
    if (Transform* t = h.get(); t && t->watchSlot() >= 0) m.movedLive.push_back(t);
  for (Transform* t : m.movedLive) {
    Rigidbody* b = m.watches[t->watchSlot()].body;
    if (!b) continue;
    const uint64_t v = t->version();
    if (v == b->seenVersion_) continue;
    b->seenVersion_ = v;
    const btTransform pose = bodyPose(*t);
    // Set again where it stood (a character turned to the facing it has): a kinematic body
    // is left alone, as its bounds and speeds are those of this pose already. A simulated one
    // is still woken, as any move of it does.
    if (b->kinematic_ && samePose(pose, b->body_->getWorldTransform())) continue;
    b->body_->setWorldTransform(pose);
    b->boundsFresh_ = false;
    m.world.queueSave(*b);
    // A kinematic body keeps its previous pose as Bullet's start of the move, so the step
    // gives it the speed of that move (it pushes simulated bodies with it).
    if (!b->kinematic_) {
      b->body_->setInterpolationWorldTransform(pose);
      b->body_->activate(true);
    }
    // Right before a step Bullet refreshes the bounds of every active object itself, and a
    // kinematic body is always active: once is enough.
    if (!(beforeStep && b->kinematic_)) m.world.refreshAabb(b->body_);
  }
  for (Transform* t : m.movedLive) {
    // A rebuild may move colliders between bodies, but never off this transform.
    for (size_t i = 0; i < m.watches[t->watchSlot()].colliders.size(); ++i) {
      Collider* c = m.watches[t->watchSlot()].colliders[i];
      const uint64_t v = t->version();
      if (v == c->seenVersion_) continue;
      c->seenVersion_ = v;
      if (absScale(*t) != c->shapeScale_) {
        rebuildCollider(*c);
        continue;
      }
      // A part that moved only because its body did keeps its place in the body; told apart
      // from the local poses without working out the world ones.
      if (c->body_ && c->childIndex_ >= 0 && !c->object_) {
        const Transform& home = c->body_->transform();
        if (Impl::placeHolds(*c, home, home.lossyScale())) continue;
      }
      if (c->object_) {
        c->object_->setWorldTransform(colliderPose(*c));
        m.world.updateSingleAabb(c->object_);
      } else if (c->body_ && c->childIndex_ >= 0) {
        // Its local pose changed, but perhaps not its place in the body (float noise of
        // working the pose out again, a parent between them moved with the body).
        Rigidbody& b = *c->body_;
        const btTransform local = bodyPose(b.transform()).inverse() * colliderPose(*c);
        const btTransform& was = b.compound_->getChildTransform(c->childIndex_);
        Impl::notePlace(*c, b.transform().lossyScale());
        if ((local.getOrigin() - was.getOrigin()).length2() < kSamePlace &&
            std::abs(std::abs(local.getRotation().dot(was.getRotation())) - 1) < kSameTurn)
          continue;
        b.compound_->updateChildTransform(c->childIndex_, local, true);
        b.boundsFresh_ = false;
        if (!(beforeStep && b.kinematic_)) m.world.refreshAabb(b.body_);
      }
    }
  }
}

const std::vector<Rigidbody*>& PhysicsWorld::Impl::simulatedBodies() {
  if (simulatedStale) {
    simulatedStale = false;
    simulatedList.clear();
    for (Rigidbody* b : bodies)
      if (!b->kinematic_) simulatedList.push_back(b);
  }
  return simulatedList;
}

void PhysicsWorld::afterFixedStep(double fixedDeltaTime) {
  Impl& m = *impl_;
  m.narrowphasePairs = 0;
  if (m.bodies.empty() && m.pairs.empty()) return;  // nothing can touch or move
  m.fixedDelta = fixedDeltaTime;
  syncTransforms(true);
  // Nothing the step runs adds, drops or changes a body, so the list holds for both walks.
  const std::vector<Rigidbody*>& simulated = m.simulatedBodies();
  for (Rigidbody* b : simulated) b->stepStartVelocity_ = vec(b->body_->getLinearVelocity());
  m.dispatcher.stepping = &m;
  m.world.stepSimulation(static_cast<btScalar>(fixedDeltaTime), 0);
  m.dispatcher.stepping = nullptr;

  // Simulated bodies write their pose back. Their parts' transforms move with them, which
  // needs no sync unless something else moved them too.
  for (Rigidbody* b : simulated) {
    if (!b->body_->isActive()) continue;
    const btTransform& t = b->body_->getWorldTransform();
    m.inSync.clear();
    for (Collider* c : b->children_)
      if (c->seenVersion_ == c->transform().version()) m.inSync.push_back(c);
    b->transform().setPositionAndRotation(vec(t.getOrigin()), quat(t.getRotation()));
    b->seenVersion_ = b->transform().version();
    for (Collider* c : m.inSync) c->seenVersion_ = c->transform().version();
  }

  // Touching pairs of this step, then enters and exits against the last step.
  m.current.clear();
  const int manifolds = m.dispatcher.getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    const btPersistentManifold* man = m.dispatcher.getManifoldByIndexInternal(i);
    for (int j = 0; j < man->getNumContacts(); ++j) {
      const btManifoldPoint& pt = man->getContactPoint(j);
      Collider* c0 = Impl::resolve(man->getBody0(), pt.m_index0);
      Collider* c1 = Impl::resolve(man->getBody1(), pt.m_index1);
      if (!c0 || !c1 || c0 == c1) continue;
      const bool trigger = c0->isTrigger_ || c1->isTrigger_;
      if (pt.getDistance() > (trigger ? 0.0f : kContactSlop)) continue;
      if (!m.pairAllowed(*c0, *c1)) continue;
      if (!trigger && !Impl::simulated(*c0) && !Impl::simulated(*c1)) continue;
      Vec3 normal = vec(pt.m_normalWorldOnB);  // from c1 towards c0
      if (c0->serial_ > c1->serial_) {
        std::swap(c0, c1);
        normal = -normal;
      }
      const Vec3 point = (vec(pt.getPositionWorldOnA()) + vec(pt.getPositionWorldOnB())) * 0.5f;
      m.current.push_back({c0->serial_, c1->serial_, c0, c1, trigger, false, point, normal});
      break;  // one point per manifold is enough
    }
  }
  std::stable_sort(m.current.begin(), m.current.end());
  m.current.erase(
      std::unique(m.current.begin(), m.current.end(),
                  [](const Impl::Pair& x, const Impl::Pair& y) { return x.sameKey(y); }),
      m.current.end());
  m.merged.clear();
  m.events.clear();
  size_t i = 0, j = 0;
  while (i < m.pairs.size() || j < m.current.size()) {
    if (j == m.current.size() || (i < m.pairs.size() && m.pairs[i] < m.current[j])) {
      if (m.pairs[i].delivered) m.events.push_back({false, m.pairs[i]});
      ++i;
    } else if (i == m.pairs.size() || m.current[j] < m.pairs[i]) {
      m.merged.push_back(m.current[j]);
      m.events.push_back({true, m.current[j]});
      ++j;
    } else {
      Impl::Pair kept = m.pairs[i];
      kept.point = m.current[j].point;
      kept.normal = m.current[j].normal;
      m.merged.push_back(kept);
      ++i;
      ++j;
    }
  }
  m.pairs.swap(m.merged);
  if (m.events.empty()) return;

  // Exits first, so a body that moves from one trigger into the next leaves before entering.
  std::stable_partition(m.events.begin(), m.events.end(),
                        [](const Impl::Event& e) { return !e.enter; });
  CallbackScope scope;
  for (size_t k = 0; k < m.events.size(); ++k) {
    const Impl::Event e = m.events[k];
    Collider* a = e.pair.ca.get();
    Collider* b = e.pair.cb.get();
    if (!a || !b) continue;
    if (e.enter) {
      // A callback may have taken either collider out of the world since the step.
      auto it = std::lower_bound(m.pairs.begin(), m.pairs.end(), e.pair);
      if (it == m.pairs.end() || !it->sameKey(e.pair) || it->delivered) continue;
      if (!a->world_ || !b->world_) {
        m.pairs.erase(it);
        continue;
      }
      it->delivered = true;
    }
    GameObject* aBody = a->world_ && a->body_ ? &a->body_->gameObject() : nullptr;
    GameObject* bBody = b->world_ && b->body_ ? &b->body_->gameObject() : nullptr;
    deliverPair(e.enter, e.pair.trigger, *a, *b, aBody, bBody, e.pair.point, e.pair.normal);
  }
  m.events.clear();
}

}  // namespace citywide::platform
