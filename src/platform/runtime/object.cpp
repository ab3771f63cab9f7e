/*
 * Runs the object side of the game world: game objects own their components, transforms link the
 * objects into a tree, and messages and delayed calls reach components by name. Flags such as
 * born_, activeInHierarchy_, awoken_ and live_ decide which callbacks a change may trigger. The
 * code here updates the flags, then hands enabling, activation, routines and timed calls to the
 * Runtime and its scheduler. World poses are not stored but worked out from local values up the
 * parent chain, so a move has to mark the whole subtree. Callbacks can change the very object
 * being worked on, which is why state is tested again after them and a CallbackScope is held
 * around them.
 */
#include "platform/runtime/object.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <typeindex>
#include <unordered_map>

#include "platform/runtime/block_pools.hpp"
#include "platform/runtime/describe.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

// --- Component ----------------------------------------------------------------------------

namespace {

// Components come from pools of 16-byte classes up to 1 KiB, carved from 64 KiB chunks.
constexpr size_t kGrain = 16;
constexpr size_t kMaxPooled = 1024;

// Builds 64 size classes, 16, 32, ... 1024 bytes, so class i holds blocks of (i + 1) * 16.
// classOf() relies on that order. Components destroyed while statics are torn down can still give
// their blocks back.
BlockPools& componentPools() {
  static BlockPools* pools = [] {  // never destroyed: outlives statics
    std::vector<size_t> blocks;
    for (size_t b = kGrain; b <= kMaxPooled; b += kGrain) blocks.push_back(b);
    return new BlockPools(std::move(blocks), 64 * 1024, kGrain, false);
  }();
  return *pools;
}
bool pooled(size_t size) {
  return kBlockPools && size <= kMaxPooled;
}
// Rounds up to the class that fits: 1..16 bytes give 0, 17 gives 1, 1024 gives 63. A size of 0
// counts as 1, which keeps the subtraction from wrapping around.
size_t classOf(size_t size) {
  return (std::max<size_t>(size, 1) - 1) / kGrain;
}

}  // namespace

void* Component::operator new(std::size_t size) {
  if (!pooled(size)) return ::operator new(size);
  return componentPools().allocate(classOf(size));
}

// Over-aligned component types bypass the pools, whose blocks are carved at a 16-byte grain; the
// aligned delete below is the matching half.
void* Component::operator new(std::size_t size, std::align_val_t align) {
  return ::operator new(size, align);
}

// Must make the same choice as operator new. It can, because the virtual destructor makes `size`
// that of the object's real type, even when it is deleted through a Component pointer.
void Component::operator delete(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!pooled(size)) return ::operator delete(p);
  componentPools().release(p, classOf(size));
}

void Component::operator delete(void* p, std::size_t size, std::align_val_t align) noexcept {
  (void)size;
  ::operator delete(p, align);
}

Component::~Component() = default;

// The runtime hears of real changes only. Before the component is attached there is no runtime to
// tell, so just the mask records the wish.
void Component::setUpdateAsleep(bool asleep) {
  const bool was = asleepMask_ & kUpdate;
  if (was == asleep) return;
  asleepMask_ = asleep ? asleepMask_ | kUpdate : asleepMask_ & ~kUpdate;
  if (gameObject_) gameObject_->runtime().setAsleep(*this, Runtime::kUpdateStep, asleep);
}

// Lets const readers treat a component without extras as one with empty lists, without allocating
// any. The shared instance is const and must stay empty.
const Component::Extras& Component::extrasOrNone() const {
  static const Extras none;
  return extras_ ? *extras_ : none;
}

// Needs an attached component: gameObject_ is read without a test.
bool Component::isActiveAndEnabled() const {
  return enabled_ && gameObject_->activeInHierarchy() && !destroying_;
}

void Component::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  GameObject& go = *gameObject_;
  // On an unborn, inactive or dying object the flag alone changes, with no callbacks.
  if (!go.born_ || !go.activeInHierarchy_ || destroying_) return;
  Runtime& rt = go.runtime();
  CallbackScope scope;
  if (enabled && !awoken_) {  // enabled by another component's awake before its own ran
    // Set before the call, so that an awake() which toggles its own enabled flag does not run
    // awake() a second time.
    awoken_ = true;
    awake();
  }
  // awake() may have disabled the component again or already brought it live, so both flags are
  // read afresh. Testing live_ keeps enable and disable calls paired.
  if (enabled && !live_ && enabled_)
    rt.enableComponent(*this);
  else if (!enabled && live_)
    rt.disableComponent(*this);
}

const std::string& Component::typeName() const {
  // Type metadata, the same for every runtime: filled once per type, under a lock so runtimes
  // on several threads can share it. Entries are never removed, so references stay valid.
  static std::mutex mutex;
  static std::unordered_map<std::type_index, std::string> names;
  const std::type_index key(typeid(*this));
  std::lock_guard lock(mutex);
  auto it = names.find(key);
  if (it != names.end()) return it->second;
  // A name that cannot be demangled is used as it is. Otherwise the namespace is cut off:
  // "citywide::platform::MapKind" becomes "MapKind".
  int status = 0;
  char* demangled = abi::__cxa_demangle(key.name(), nullptr, nullptr, &status);
  std::string full = status == 0 && demangled ? demangled : key.name();
  std::free(demangled);
  const auto colon = full.rfind("::");
  if (colon != std::string::npos) full = full.substr(colon + 2);
  return names.emplace(key, std::move(full)).first->second;
}

// The flag is written before the table's rows, so a row named "enabled" would replace it.
void Component::describe(nlohmann::json& out) const {
  out["enabled"] = enabled_;
  if (const FieldTable* table = fieldTable()) table->describeComponent(*this, out);
}

RoutineHandle Component::startRoutine(Routine routine, std::string name) {
  // A routine started on an inactive object would be ended at once; mirror that by not
  // starting it at all, and say so, because it is almost always a scene mistake.
  if (!gameObject_->activeInHierarchy() || destroying_) {
    log::warning("{}: routine '{}' not started, object is inactive", gameObject_->path(), name);
    return {};
  }
  return gameObject_->runtime().scheduler().start(std::move(routine), this, std::move(name));
}

void Component::stopRoutine(RoutineHandle handle) {
  const auto& routines = extrasOrNone().routines;
  // A handle that is not in this component's own list is ignored, so one component cannot stop
  // another's routine through this call.
  if (std::find(routines.begin(), routines.end(), handle) == routines.end()) return;
  gameObject_->runtime().scheduler().stop(handle);
}

void Component::stopRoutine(std::string_view name) {
  Scheduler& s = gameObject_->runtime().scheduler();
  // Works on a copy, so the loop stays valid if stopping a routine changes the list. All routines
  // of that name are stopped, not just the first.
  const auto copy = extrasOrNone().routines;
  for (const RoutineHandle h : copy)
    if (s.name(h) == name) s.stop(h);
}

void Component::stopAllRoutines() {
  if (!extras_ || extras_->routines.empty()) return;
  Scheduler& s = gameObject_->runtime().scheduler();
  const auto copy = extras_->routines;
  for (const RoutineHandle h : copy) s.stop(h);
}

bool Component::isRoutineRunning(std::string_view name) const {
  const Scheduler& s = gameObject_->runtime().scheduler();
  const auto& routines = extrasOrNone().routines;
  return std::any_of(routines.begin(), routines.end(),
                     [&](RoutineHandle h) { return s.name(h) == name; });
}

// A repeat of 0 marks a single call. As invokeRepeating() clamps negative repeats to 0, a repeat
// of -1 behaves like this too.
void Component::invoke(std::string_view method, double gameSeconds) {
  invokeRepeating(method, gameSeconds, 0);
}

void Component::invokeRepeating(std::string_view method, double gameSeconds, double repeatSeconds) {
  Runtime& rt = gameObject_->runtime();
  // The id comes from the runtime's counter and ties the runtime's schedule to the entry kept
  // here. Several calls of the same method can therefore be pending side by side.
  const uint64_t id = rt.invokeId_++;
  extras().invokes.push_back({id, std::string(method), std::max(0.0, repeatSeconds)});
  rt.scheduleInvoke(*this, id, gameSeconds);
}

void Component::cancelInvoke(std::string_view method) {
  if (!extras_) return;
  // Drops each pending call of that name from this component's list. The runtime's schedule is not
  // touched; the id it holds then matches no entry here.
  std::erase_if(extras_->invokes, [&](const PendingInvoke& p) { return p.method == method; });
}

void Component::cancelInvoke() {
  if (extras_) extras_->invokes.clear();
}

bool Component::isInvoking(std::string_view method) const {
  const auto& invokes = extrasOrNone().invokes;
  return std::any_of(invokes.begin(), invokes.end(),
                     [&](const PendingInvoke& p) { return p.method == method; });
}

// True when a method ran and accepted the argument; false covers both an unknown name and an
// argument of the wrong type.
bool Component::call(std::string_view method, const std::any& arg) {
  CallbackScope scope;
  if (const FieldTable* table = fieldTable()) {
    const CallResult r = table->callComponent(*this, method, arg);
    // A name in the table settles the matter, even with a bad argument: a method exposed under the
    // same name is not tried after it.
    if (r != CallResult::NotFound) return r == CallResult::Called;
  }
  if (extras_)
    for (auto& m : extras_->methods)
      if (m.name == method) return m.fn(arg);
  return false;
}

bool Component::exposes(std::string_view method) const {
  if (const FieldTable* table = fieldTable(); table && table->hasMethod(method)) return true;
  const auto& methods = extrasOrNone().methods;
  return std::any_of(methods.begin(), methods.end(),
                     [&](const Exposed& m) { return m.name == method; });
}

// Table methods come first, then exposed ones; a name present in both is listed twice.
std::vector<std::string> Component::methodNames() const {
  std::vector<std::string> out;
  if (const FieldTable* table = fieldTable()) out = table->methodNames();
  for (const Exposed& m : extrasOrNone().methods) out.push_back(m.name);
  return out;
}

// --- Transform ----------------------------------------------------------------------------

void Transform::touch() { touchTree(runtime()); }

// The objects below are not read: their transforms hold all a move changes.
void Transform::touchTree(Runtime& rt) {
  // Descendants are marked as well, since their world poses derive from this one. queued_ keeps a
  // watched transform from entering the moved list again while it is still waiting there.
  ++rt.transformMoves_;
  ++version_;
  if (watchSlot_ >= 0 && !queued_) {
    queued_ = true;
    rt.movedTransforms_.emplace_back(this);
  }
  for (Transform* c : children_) c->touchTree(rt);
}

void Transform::setLocalPosition(const Vec3& p) {
  localPosition_ = p;
  touch();
}
void Transform::setLocalRotation(const Quat& q) {
  // Kept at unit length, because rotations are multiplied down the chain and rounding errors would
  // otherwise build up as scaling.
  localRotation_ = glm::normalize(q);
  touch();
}
void Transform::setLocalScale(const Vec3& s) {
  localScale_ = s;
  touch();
}

// Recomputed up to the root at each call, so the cost grows with depth; keep the result in a local
// when it is needed repeatedly.
Vec3 Transform::position() const {
  return parent_ ? parent_->transformPoint(localPosition_) : localPosition_;
}

Quat Transform::rotation() const {
  return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

// Multiplies scales axis by axis and ignores rotations between levels, so an uneven scale above a
// rotated child is only approximated.
Vec3 Transform::lossyScale() const {
  return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

Vec3 Transform::transformPoint(const Vec3& local) const {
  // Scale, then rotate, then move. With scale 2, no rotation and position (5, 0, 0), local (1, 0,
  // 0) becomes (7, 0, 0).
  return position() + rotation() * (lossyScale() * local);
}

Vec3 Transform::inverseTransformPoint(const Vec3& world) const {
  const Vec3 s = lossyScale();
  const Vec3 d = glm::inverse(rotation()) * (world - position());
  // An axis scaled to nothing cannot be inverted; it yields 0 instead of an infinity that would
  // spread into positions.
  auto safe = [](float v, float k) { return std::abs(k) < 1e-12f ? 0.0f : v / k; };
  return {safe(d.x, s.x), safe(d.y, s.y), safe(d.z, s.z)};
}

void Transform::setPosition(const Vec3& p) {
  localPosition_ = parent_ ? parent_->inverseTransformPoint(p) : p;
  touch();
}

void Transform::setRotation(const Quat& q) {
  // Solves parent * local = q for local, hence the inverse on the left; quaternion products do not
  // commute.
  localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
  touch();
}

// One move, not two: what is below is touched once.
void Transform::setPositionAndRotation(const Vec3& p, const Quat& q) {
  localPosition_ = parent_ ? parent_->inverseTransformPoint(p) : p;
  localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
  touch();
}

void Transform::lookAt(const Vec3& worldTarget, const Vec3& up) {
  const Vec3 d = worldTarget - position();
  // A target at the object's own position gives no direction, so the present rotation stays.
  if (glm::length(d) < 1e-6f) return;
  setRotation(lookRotation(d, up));
}

// A transform counts as a child of itself, which also makes setParent() refuse to parent an object
// to itself.
bool Transform::isChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &other) return true;
  return false;
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

// Looks below this transform, one name per level: "Door/Handle" is a child's child. An empty path
// gives this transform. The first match at each level is final; a later sibling of the same name
// is not tried if the rest of the path fails.
Transform* Transform::find(std::string_view path) const {
  const Transform* at = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* c : at->children_)
      if (c->gameObject().name() == part && !c->gameObject().destroying()) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    at = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(at);
}

void Transform::setParent(Transform* parent, bool keepWorld) {
  if (parent == parent_) return;
  // A cycle would make the recursive position(), rotation() and touchTree() run without end.
  if (parent && parent->isChildOf(*this)) {
    log::error("{}: cannot be parented under its own descendant {}", gameObject().path(),
               parent->gameObject().path());
    return;
  }
  // The world pose must be read before the links change, as it depends on the old parent.
  const Vec3 wp = position();
  const Quat wr = rotation();
  const Vec3 ws = lossyScale();
  if (parent_) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (keepWorld) {
    localPosition_ = parent_ ? parent_->inverseTransformPoint(wp) : wp;
    localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * wr : wr);
    const Vec3 ps = parent_ ? parent_->lossyScale() : Vec3{1, 1, 1};
    // World scale 3 under a parent of scale 2 gives local 1.5. Under a parent scaled to nothing
    // the world scale is kept as the local one, so the size is not lost if the object moves out
    // again.
    auto safe = [](float v, float k) { return std::abs(k) < 1e-12f ? v : v / k; };
    localScale_ = {safe(ws.x, ps.x), safe(ws.y, ps.y), safe(ws.z, ps.z)};
  }
  touch();
  // Taken out of a tree that is being destroyed (a seated character put out of a car that
  // goes): it stays, unless it was destroyed itself or joins another tree that goes.
  GameObject& self = gameObject();
  // Comes before the activity update, so callbacks from that update find the object already
  // spared.
  if (self.destroying_ && !(parent_ && parent_->gameObject().destroying_))
    self.runtime_->unmarkMovedOut(self);
  // The new parent may be active where the old one was not, or the reverse.
  self.updateHierarchyActive();
}

void Transform::describe(nlohmann::json& out) const {
  const Vec3 p = position();
  const Vec3 e = eulerAngles();
  out["position"] = toJson(p);
  out["eulerAngles"] = toJson(e);
}

// --- GameObject ---------------------------------------------------------------------------

GameObject::GameObject(Scene& scene, std::string name)
    : scene_(&scene), runtime_(&scene.runtime()), name_(std::move(name)) {
  // The object and its transform take their slots here, so handles to both work as soon as the
  // constructor returns. The transform skips attach() and so gets no awake() from it; it stays
  // first in components_.
  joinTable(runtime_->handles_);
  auto t = std::unique_ptr<Transform>(new Transform());
  t->joinTable(runtime_->handles_);
  t->gameObject_ = this;
  transform_ = t.get();
  t->Component::transform_ = transform_;
  components_.push_back(std::move(t));
}

GameObject::~GameObject() {
  // Newest first, the transform last: later components may refer to earlier ones.
  while (!components_.empty()) components_.pop_back();
}

void GameObject::setLayer(int layer) {
  if (layer < 0 || layer > 31) {
    log::error("{}: layer {} is outside 0..31", path(), layer);
    layer = std::clamp(layer, 0, 31);
  }
  // Compared after clamping: asking for 40 on an object already in layer 31 logs an error but
  // counts no change.
  if (layer != layer_) ++runtime_->layerChanges_;
  layer_ = layer;
}

void GameObject::setActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  if (born_ && !destroying_) updateHierarchyActive();
}

void GameObject::updateHierarchyActive() {
  if (!born_) return;
  const Transform* p = transform_->parent();
  // Reads just the direct parent's flag, which already stands for all levels above it; the parent
  // must therefore be updated before its children.
  const bool now = activeSelf_ && (!p || p->gameObject().activeInHierarchy_);
  if (now == activeInHierarchy_) return;
  // Stored before the runtime is called, so callbacks that ask see the new state.
  activeInHierarchy_ = now;
  Runtime& rt = *runtime_;
  CallbackScope scope;
  if (now)
    rt.activate(*this);
  else
    rt.deactivate(*this);
}

std::string GameObject::path() const {
  std::string p = name_;
  for (const Transform* t = transform_->parent(); t; t = t->parent())
    p = t->gameObject().name() + "/" + p;
  return p;
}

void GameObject::attach(std::unique_ptr<Component> c) {
  // The slot comes first, so handles taken to the component inside joined() or awake() are not
  // empty.
  c->joinTable(runtime_->handles_);
  c->gameObject_ = this;
  c->transform_ = transform_;
  Component& ref = *c;
  components_.push_back(std::move(c));
  ref.joined();
  if (!born_ || destroying_) return;
  if (activeInHierarchy_) {
    CallbackScope scope;  // `ref` must outlive its own awake, even if that destroys the object
    // A component attached disabled still gets its awake() here; on an inactive object awoken_
    // stays false and awake() is not run yet.
    ref.awoken_ = true;
    ref.awake();
    // awake() may have disabled the component, switched the object off or already enabled itself,
    // so nothing tested earlier is relied on.
    if (ref.enabled_ && activeInHierarchy_ && !ref.live_) runtime_->enableComponent(ref);
  }
}

// Parents come before children. False means `f` asked to stop and ends the whole walk; a skipped
// object returns true, which leaves out its subtree but lets its siblings go on.
bool GameObject::visit(bool includeInactive,
                       const std::function<bool(const GameObject&)>& f) const {
  if (!includeInactive && !activeInHierarchy_) return true;
  if (destroying_) return true;
  if (!f(*this)) return false;
  for (Transform* c : transform_->children())
    if (!c->gameObject().visit(includeInactive, f)) return false;
  return true;
}

bool GameObject::sendMessage(std::string_view method, const std::any& arg) {
  // Inactive objects do not take messages: a pooled (switched off) character must not die of
  // a message meant for the live ones.
  if (!activeInHierarchy_) return false;
  CallbackScope scope;
  bool handled = false;
  // Components added by a handler do not get this message. Indexing, with the size tested again at
  // each step, survives a handler that makes the vector grow or shrink.
  const size_t n = components_.size();
  for (size_t i = 0; i < n && i < components_.size(); ++i) {
    Component& c = *components_[i];
    if (c.destroying_) continue;
    handled |= c.call(method, arg);
  }
  return handled;
}

bool GameObject::sendMessageUpwards(std::string_view method, const std::any& arg) {
  // Destruction is deferred (to the end of the frame, or between frames to the next settle),
  // so the chain stays valid while handlers run even if one of them destroys an object on it.
  CallbackScope scope;
  bool handled = false;
  // Starts at this object and goes on to the root even after a handler has accepted; |= does not
  // short-circuit, so no call is skipped.
  for (Transform* t = transform_; t; t = t->parent())
    handled |= t->gameObject().sendMessage(method, arg);
  return handled;
}

bool GameObject::broadcastMessage(std::string_view method, const std::any& arg) {
  CallbackScope scope;
  bool handled = sendMessage(method, arg);
  // Read after this object's own handlers have run, so children they add are reached too.
  const auto children = transform_->children();
  for (Transform* c : children) handled |= c->gameObject().broadcastMessage(method, arg);
  return handled;
}

nlohmann::json GameObject::describe() const {
  nlohmann::json j;
  j["name"] = name_;
  j["path"] = path();
  j["tag"] = tag_;
  j["layer"] = layer_;
  j["activeSelf"] = activeSelf_;
  j["activeInHierarchy"] = activeInHierarchy_;
  const Vec3 p = transform_->position();
  j["position"] = toJson(p);
  nlohmann::json comps = nlohmann::json::array();
  for (auto& c : components_) {
    // The transform is left out because its position stands at the top level, and components being
    // destroyed no longer count as state.
    if (c.get() == transform_ || c->destroying_) continue;
    nlohmann::json cj;
    cj["type"] = c->typeName();
    c->describe(cj);
    comps.push_back(std::move(cj));
  }
  j["components"] = std::move(comps);
  return j;
}

}  // namespace citywide::platform
