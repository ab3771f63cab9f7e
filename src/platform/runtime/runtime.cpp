#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>

#include "platform/runtime/log.hpp"

namespace citywide::platform {

namespace {
constexpr const char* kPersistentSceneName = "DontDestroyOnLoad";
}  // namespace

uint32_t detail::nextTypeId() {
  // One counter serves every caller, so ids are unique across threads and start at 0. Relaxed
  // order is enough because the id publishes no other data.
  static std::atomic<uint32_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// --- Scene --------------------------------------------------------------------------------

GameObject& Scene::createObject(std::string name, Transform* parent) {
  auto obj = std::unique_ptr<GameObject>(new GameObject(*this, std::move(name)));
  GameObject& ref = *obj;
  ref.sceneIndex_ = objects_.size();
  objects_.push_back(std::move(obj));
  if (parent) ref.transform().setParent(parent, false);
  // Comes last because outside a build scope it settles the object's active state at once, and
  // that needs the scene slot and the parent to be in place.
  runtime_->born(ref);
  return ref;
}

void Scene::remove(GameObject& object) {
  // Stable removal: roots and searches keep creation order, so runs stay easy to reason about.
  const size_t i = object.sceneIndex_;
  // The slot may be empty: dontDestroyOnLoad moves the ownership out before it calls this.
  // Otherwise the erase below frees the object, so `object` must not be used after it.
  assert(i < objects_.size() && (!objects_[i] || objects_[i].get() == &object));
  objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(i));
  // Later objects moved down one place. Removing index 2 of 5 renumbers the objects at 3 and 4 to
  // 2 and 3, so the cost grows with the objects behind the removed one.
  for (size_t k = i; k < objects_.size(); ++k) objects_[k]->sceneIndex_ = k;
}

std::vector<GameObject*> Scene::rootObjects() const {
  std::vector<GameObject*> roots;
  for (auto& o : objects_)
    if (!o->transform().parent() && !o->destroying()) roots.push_back(o.get());
  return roots;
}

// For "A/B/C" the root must be named "A" and its transform looks up "B/C". A root of the right
// name without that child does not end the search, so a later root of the same name can still
// match.
GameObject* Scene::find(std::string_view path) const {
  const size_t slash = path.find('/');
  const std::string_view rootName = path.substr(0, slash);
  for (auto& o : objects_) {
    if (o->transform().parent() || o->destroying() || o->name() != rootName) continue;
    if (slash == std::string_view::npos) return o.get();
    if (Transform* t = o->transform().find(path.substr(slash + 1))) return &t->gameObject();
  }
  return nullptr;
}

// --- Runtime: construction ----------------------------------------------------------------

Runtime::Runtime() : Runtime(Options{}) {}

// Missing or non-positive options fall back to defaults. The fixed step must stay above zero,
// since the loop in step() subtracts it until the accumulator runs out.
Runtime::Runtime(Options options)
    : random_(options.seed),
      settings_(options.settings ? std::move(options.settings) : SettingsStore::inMemory()),
      wallClock_(options.wallClock ? std::move(options.wallClock)
                                   : [] { return std::chrono::system_clock::now(); }),
      fixedDelta_(options.fixedDeltaTime > 0 ? options.fixedDeltaTime : 0.02),
      maximumDelta_(options.maximumDeltaTime > 0 ? options.maximumDeltaTime : 1.0 / 3),
      threads_(std::max(1, options.threads)) {}

Runtime::~Runtime() {
  shutdown();
  // Scenes first, while the services stand: components' destructors may use them.
  for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) (*it)->objects_.clear();
  // The objects are dropped with their lists rather than through destroyNow, so this path issues
  // no disable or destroy steps of its own.
  loaded_.clear();
  instances_.clear();
  systemOrder_.clear();
  // Services go in reverse of serviceOrder_, so one listed later can still use the earlier ones
  // while it is torn down.
  for (auto it = serviceOrder_.rbegin(); it != serviceOrder_.rend(); ++it) services_[*it].reset();
  services_.clear();
}

SettingsStore::WallClock::result_type Runtime::wallClock() const {
  return wallClock_();
}

void Runtime::takeMovedTransforms(std::vector<Handle<Transform>>& out) {
  out.clear();
  // The swap hands the caller the list and keeps the caller's old buffer for the next moves.
  // Handles of transforms that have since died stay in `out`, so readers must test them.
  out.swap(movedTransforms_);
  for (const Handle<Transform>& h : out)
    if (Transform* t = h.get()) t->queued_ = false;
}

void Runtime::setTimeScale(double scale) {
  // Negative scales become 0, which freezes game time while real time runs on.
  timeScale_ = std::max(0.0, scale);
}

void Runtime::shutdown() {
  // The flag is set before the systems are told, so a second call, such as the destructor's after
  // an explicit shutdown, does nothing.
  if (shutdown_) return;
  shutdown_ = true;
  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->shutdown();
  settings_->saveAtExit();
}

// --- the loop -----------------------------------------------------------------------------

void Runtime::step(double realSeconds) {
  // Destruction and loads that callbacks asked for between frames happen before the frame.
  settle();
  // From here canSettleNow() is false, so destroys and loads asked for by callbacks queue up until
  // endOfFrame() settles them.
  inFrame_ = true;
  ++frameCount_;
  realDelta_ = std::max(0.0, realSeconds);
  // The cap applies after scaling and to game time alone. At scale 1 and the default cap, a 1 s
  // hitch moves game time by 1/3 s and real time by the full second.
  deltaTime_ = std::min(realDelta_ * timeScale_, maximumDelta_);
  realTime_ += realDelta_;
  gameTime_ += deltaTime_;
  // Set before any callback of the frame, so a wait made in a start or a fixed update counts from
  // this frame's time.
  scheduler_.setClocks(gameTime_, realTime_);
  scheduler_.beginFrame();

  // Systems are visited by index: one may be created during a phase (first use from a
  // callback); it joins from the next phase.
  for (size_t i = 0; i < systemOrder_.size(); ++i) systemOrder_[i]->beginFrame();
  // Starts run before the fixed and update steps because runStep() passes over components that
  // have not started.
  runStarts();

  // The remainder carries over. With 0.02 s steps and frames of 1/60 s, the first frame runs none,
  // the second reaches 0.0333, runs one and keeps 0.0133. The default cap of 1/3 s limits a frame
  // to 17 steps.
  fixedAccumulator_ += deltaTime_;
  // A small tolerance so that 0.02 s steps are not lost to float drift of the accumulator.
  while (fixedAccumulator_ >= fixedDelta_ - 1e-9) {
    fixedAccumulator_ -= fixedDelta_;
    fixedTime_ += fixedDelta_;
    runStep(kFixedStep);
    for (size_t i = 0, n = systemOrder_.size(); i < n; ++i)
      systemOrder_[i]->afterFixedStep(fixedDelta_);
    scheduler_.resumeFixed();
  }

  // Late updates come after routines, invokes and the systems' afterRoutines, so they see what
  // those changed in this frame.
  runStep(kUpdateStep);
  scheduler_.resumeFrame(gameTime_, realTime_);
  runInvokes();
  for (size_t i = 0, n = systemOrder_.size(); i < n; ++i)
    systemOrder_[i]->afterRoutines(deltaTime_, realDelta_);
  runStep(kLateStep);
  endOfFrame();
  inFrame_ = false;
}

void Runtime::runFrames(int frames, double realSeconds) {
  for (int i = 0; i < frames; ++i) step(realSeconds);
}

void Runtime::runFor(double seconds, double frameSeconds) {
  // Rounds to the nearest whole frame, so 1 s in frames of 0.3 s runs 3 frames, or 0.9 s. Rounding
  // also keeps 1 s at 1/60 s at 60 frames despite float error. `frameSeconds` must be above zero.
  const auto frames = static_cast<int64_t>(std::llround(seconds / frameSeconds));
  for (int64_t i = 0; i < frames; ++i) step(frameSeconds);
}

void Runtime::runStarts() {
  // Components enabled by a start callback land in the emptied pendingStart_ and start next frame.
  startScratch_.swap(pendingStart_);
  for (const Handle<Component>& h : startScratch_) {
    Component* c = h.get();
    // A component switched off before its start is dropped here, and enableComponent() queues it
    // again later. One toggled off and on is queued twice, and started_ keeps the second entry
    // from starting it again.
    if (!c || c->started_ || !c->live_) continue;
    c->started_ = true;
    c->start();
  }
  startScratch_.clear();
}

void Runtime::runStep(Step step) {
  auto& list = lists_[step];
  const uint8_t bit = step == kFixedStep    ? Component::kFixed
                      : step == kUpdateStep ? Component::kUpdate
                                            : Component::kLate;
  // Components enabled during the step are appended beyond `n` and wait for the next frame;
  // removed ones leave a null behind until the list is compacted at the end of the frame.
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    if (list[i].asleep) continue;
    Component* c = list[i].component;
    if (!c || !c->started_) continue;
    switch (step) {
      case kFixedStep:
        c->fixedUpdate();
        break;
      case kUpdateStep:
        c->update();
        break;
      case kLateStep:
        c->lateUpdate();
        break;
    }
    if (!(c->stepMask_ & bit) && list[i].component == c) {
      list[i] = {nullptr, false};
      c->listIndex_[step] = -1;
      listsDirty_ = true;
    }
  }
}

void Runtime::compactLists() {
  if (!listsDirty_) return;
  listsDirty_ = false;
  for (int step = 0; step < 3; ++step) {
    auto& list = lists_[step];
    size_t w = 0;
    for (size_t r = 0; r < list.size(); ++r) {
      Component* c = list[r].component;
      if (!c) continue;
      c->listIndex_[step] = static_cast<int32_t>(w);
      list[w++] = list[r];
    }
    list.resize(w);
  }
}

void Runtime::addToLists(Component& c) {
  const uint8_t bits[3] = {Component::kFixed, Component::kUpdate, Component::kLate};
  for (int step = 0; step < 3; ++step) {
    if (!(c.stepMask_ & bits[step]) || c.listIndex_[step] >= 0) continue;
    c.listIndex_[step] = static_cast<int32_t>(lists_[step].size());
    lists_[step].push_back({&c, (c.asleepMask_ & bits[step]) != 0});
  }
}

void Runtime::setAsleep(Component& c, Step step, bool asleep) {
  const int32_t i = c.listIndex_[step];
  if (i >= 0) lists_[step][i].asleep = asleep;
}

void Runtime::removeFromLists(Component& c) {
  for (int step = 0; step < 3; ++step) {
    const int32_t i = c.listIndex_[step];
    if (i < 0) continue;
    lists_[step][i] = {nullptr, false};
    c.listIndex_[step] = -1;
    listsDirty_ = true;
  }
}

// --- lifecycle ----------------------------------------------------------------------------

void Runtime::born(GameObject& object) {
  // While a build scope is open, objects only collect here, so their awake callbacks wait until
  // the builder has finished the whole tree.
  if (building_ > 0) {
    unborn_.push_back(&object);
    return;
  }
  object.born_ = true;
  object.updateHierarchyActive();
}

void Runtime::closeBuildScope() {
  // Scopes nest, and only the outermost one to close brings the collected objects to life.
  if (--building_ > 0) return;
  CallbackScope scope;
  // Birth in creation order; a builder may have created more objects from inside callbacks,
  // which the loop picks up because it re-reads the size.
  std::vector<Handle<GameObject>> batch;
  while (!unborn_.empty()) {
    std::vector<GameObject*> objs;
    // The swap takes this batch out of unborn_, so a build scope that an awake opens and closes
    // handles just its own objects.
    objs.swap(unborn_);
    batch.clear();
    for (GameObject* o : objs) {
      o->born_ = true;
      batch.emplace_back(o);
    }
    // Hierarchy state first (without callbacks), then awake + enable object by object.
    for (GameObject* o : objs) {
      const Transform* p = o->transform().parent();
      o->activeInHierarchy_ =
          o->activeSelf_ && (!p || (p->gameObject().activeSelf_ && p->gameObject().born_));
    }
    // Parents may be born in the same batch after their children; settle ancestors.
    for (GameObject* o : objs) {
      // An object is active only if it and every ancestor are switched on. With A off above B
      // above C, the walk from C passes B and stops at A with false. This is settled for the whole
      // batch before the first awake, so callbacks read final states.
      bool active = o->activeSelf_;
      for (const Transform* t = o->transform().parent(); t && active; t = t->parent())
        active = t->gameObject().activeSelf_;
      o->activeInHierarchy_ = active;
    }
    for (const Handle<GameObject>& h : batch) {
      GameObject* o = h.get();
      // Handles are used from here on since callbacks run in this loop. Inactive objects get no
      // awake now; activate() gives it when they are first switched on.
      if (!o || !o->activeInHierarchy_ || o->destroying_) continue;
      const size_t n = o->components_.size();
      // Components that callbacks add lie beyond `n` and are not visited, while the size check
      // covers a list that shrank.
      for (size_t i = 0; i < n && i < o->components_.size(); ++i) {
        Component& c = *o->components_[i];
        if (c.awoken_ || c.destroying_) continue;
        // Set before the call, so an activation triggered from inside awake does not awake the
        // component a second time.
        c.awoken_ = true;
        c.awake();
        // Tested again after awake, which may have disabled the component, switched the object off
        // or already enabled it.
        if (c.enabled_ && o->activeInHierarchy_ && !c.live_) enableComponent(c);
      }
    }
  }
}

void Runtime::activate(GameObject& object) {
  Handle<GameObject> self(&object);
  const size_t n = object.components_.size();
  for (size_t i = 0; i < n && i < object.components_.size(); ++i) {
    if (!object.activeInHierarchy_) return;  // a callback switched it off again
    Component& c = *object.components_[i];
    if (c.destroying_) continue;
    if (!c.awoken_) {
      c.awoken_ = true;
      c.awake();
    }
    if (c.enabled_ && !c.live_ && object.activeInHierarchy_) enableComponent(c);
  }
  // Copied because callbacks may reparent children; the parent test below skips those that have
  // moved away.
  const std::vector<Transform*> children = object.transform().children();
  for (Transform* t : children) {
    if (!object.activeInHierarchy_) return;
    if (t->parent() == &object.transform()) t->gameObject().updateHierarchyActive();
  }
}

// The caller must clear activeInHierarchy_ first, as destroyNow() does, because the loops stop as
// soon as they find it set.
void Runtime::deactivate(GameObject& object) {
  const size_t n = object.components_.size();
  for (size_t i = 0; i < n && i < object.components_.size(); ++i) {
    if (object.activeInHierarchy_) return;  // a callback switched it on again
    Component& c = *object.components_[i];
    if (c.live_) disableComponent(c);
    // Deactivation ends every routine of the object, enabled component or not.
    c.stopAllRoutines();
  }
  const std::vector<Transform*> children = object.transform().children();
  for (Transform* t : children) {
    if (object.activeInHierarchy_) return;
    if (t->parent() == &object.transform()) t->gameObject().updateHierarchyActive();
  }
}

void Runtime::enableComponent(Component& c) {
  // State and lists are complete before onEnable, so a callback that disables the component again
  // finds everything to undo. Re-enabling a started component does not queue another start.
  c.live_ = true;
  addToLists(c);
  if (!c.started_) pendingStart_.emplace_back(&c);
  c.onEnable();
}

void Runtime::disableComponent(Component& c) {
  c.live_ = false;
  // Done before onDisable, so a callback that enables the component again gets fresh list entries
  // that are not removed afterwards.
  removeFromLists(c);
  c.onDisable();
}

// --- invokes ------------------------------------------------------------------------------

void Runtime::scheduleInvoke(Component& c, uint64_t id, double gameSeconds) {
  // Negative delays count as zero. The sequence number lets runInvokes() tell calls made after it
  // began from earlier ones.
  invokes_.push({gameTime_ + std::max(0.0, gameSeconds), invokeSeq_++, Handle<Component>(&c), id});
}

void Runtime::runInvokes() {
  const uint64_t limit = invokeSeq_;                 // calls scheduled now wait for the next frame
  std::vector<InvokeTimer>& later = invokeScratch_;  // kept across frames: no allocation
  while (!invokes_.empty() && invokes_.top().due <= gameTime_ + 1e-7) {
    const InvokeTimer t = invokes_.top();
    invokes_.pop();
    if (t.seq >= limit) {
      later.push_back(t);
      continue;
    }
    Component* c = t.target.get();
    if (!c || c->destroying_ || !c->extras_) continue;
    auto& pending = c->extras_->invokes;
    auto it = std::find_if(pending.begin(), pending.end(),
                           [&](const Component::PendingInvoke& p) { return p.id == t.id; });
    if (it == pending.end()) continue;  // cancelled
    const std::string method = it->method;
    if (it->repeatSeconds > 0)
      later.push_back({t.due + it->repeatSeconds, invokeSeq_++, t.target, t.id});
    else
      pending.erase(it);
    if (!c->call(method))
      log::error("{}: {} has no method '{}' to invoke", c->gameObject().path(), c->typeName(),
                 method);
  }
  for (const InvokeTimer& t : later) invokes_.push(t);
  later.clear();
}

// --- templates and scenes -----------------------------------------------------------------

void Runtime::registerTemplate(std::string name, TemplateBuilder builder) {
  templates_[std::move(name)] = {std::move(builder)};
}

bool Runtime::hasTemplate(std::string_view name) const {
  return templates_.contains(name);
}

GameObject* Runtime::instantiate(std::string_view name, const Vec3& position, const Quat& rotation,
                                 Transform* parent) {
  auto it = templates_.find(name);
  if (it == templates_.end()) {
    log::error("no template named '{}'", name);
    return nullptr;
  }
  Scene* scene = parent ? &parent->gameObject().scene() : active_;
  // Without a parent or an active scene the object goes to the persistent scene.
  if (!scene) scene = &persistentScene();
  // Copy: the builder may register templates and invalidate the iterator.
  const TemplateBuilder builder = it->second.builder;
  // Holds back awake until the function returns, so callbacks see the final name and position
  // rather than the state the builder left.
  BuildScope scope(*this);
  GameObject& root = scene->createObject(std::string(name), parent);
  builder(root);
  root.setName(std::string(name) + "(Clone)");
  root.transform().setPositionAndRotation(position, rotation);
  return &root;
}

void Runtime::registerScene(std::string name, SceneBuilder builder) {
  // Registering a name again replaces the builder but keeps its first place in the order, and so
  // its scene index.
  if (!scenes_.contains(name)) sceneOrder_.push_back(name);
  scenes_[std::move(name)] = std::move(builder);
}

bool Runtime::hasScene(std::string_view name) const {
  return scenes_.contains(name);
}

bool Runtime::loadScene(std::string_view name, LoadMode mode) {
  if (!hasScene(name)) {
    log::error("no scene named '{}'", name);
    return false;
  }
  // Queued even when it can run at once. A true result means the name is known, not that the scene
  // is loaded: inside a frame or callback the load comes later.
  pendingLoads_.push_back({std::string(name), mode, false});
  if (canSettleNow()) settle();
  return true;
}

void Runtime::unloadScene(std::string_view name) {
  // Unloads share the queue with loads, so both happen in the order asked. A name that is not
  // loaded by then is passed over.
  pendingLoads_.push_back({std::string(name), LoadMode::Additive, true});
  if (canSettleNow()) settle();
}

Scene* Runtime::sceneByName(std::string_view name) const {
  for (auto& s : loaded_)
    if (s->name() == name) return s.get();
  return nullptr;
}

std::vector<Scene*> Runtime::loadedScenes() const {
  std::vector<Scene*> out;
  // The active scene comes first, so Runtime::find() prefers its objects over those of the same
  // path elsewhere.
  if (active_) out.push_back(active_);
  for (auto& s : loaded_)
    if (s.get() != active_) out.push_back(s.get());
  return out;
}

Scene& Runtime::persistentScene() {
  if (!persistent_) {
    // Made on first use. Its index is -1 because it has no place in sceneOrder_.
    loaded_.push_back(std::unique_ptr<Scene>(new Scene(*this, kPersistentSceneName, -1)));
    persistent_ = loaded_.back().get();
  }
  return *persistent_;
}

void Runtime::dontDestroyOnLoad(GameObject& object) {
  GameObject& root = object.transform().root().gameObject();
  Scene& target = persistentScene();
  if (&root.scene() == &target) return;
  // Move the whole tree's ownership.
  std::vector<GameObject*> tree;
  // The tree is collected before anything moves. It starts at the root, so the call carries along
  // the parents and siblings of `object` too.
  root.visit(true, [&](const GameObject& o) {
    tree.push_back(const_cast<GameObject*>(&o));
    return true;
  });
  for (GameObject* o : tree) {
    Scene& from = *o->scene_;
    // Ownership leaves the slot before remove() erases it, otherwise the erase would destroy the
    // object. The object's scene and index change only afterwards, since remove() still reads the
    // old index.
    std::unique_ptr<GameObject> owned = std::move(from.objects_[o->sceneIndex_]);
    from.remove(*o);  // removes the now empty slot
    o->scene_ = &target;
    o->sceneIndex_ = target.objects_.size();
    target.objects_.push_back(std::move(owned));
  }
}

void Runtime::buildScene(std::string_view name, LoadMode mode) {
  const auto it = scenes_.find(name);
  if (it == scenes_.end()) return;
  settings_->save();
  if (mode == LoadMode::Single) {
    // Collected first because unloadNow() erases from loaded_.
    std::vector<Scene*> old;
    for (auto& s : loaded_)
      if (s.get() != persistent_) old.push_back(s.get());
    for (Scene* s : old) unloadNow(*s);
  }
  const int index = static_cast<int>(std::find(sceneOrder_.begin(), sceneOrder_.end(), name) -
                                     sceneOrder_.begin());
  loaded_.push_back(std::unique_ptr<Scene>(new Scene(*this, std::string(name), index)));
  Scene& scene = *loaded_.back();
  // An additive load becomes active only if no scene is. Set before the builder runs, so what it
  // instantiates without a parent in a single load lands in the new scene.
  if (mode == LoadMode::Single || !active_) active_ = &scene;
  const SceneBuilder builder = it->second;
  BuildScope scope(*this);
  builder(scene);
}

void Runtime::unloadNow(Scene& scene) {
  if (&scene == persistent_) return;
  // Every root is marked first, so callbacks see the whole scene going; then roots are
  // destroyed with their callbacks in creation order. Objects that callbacks create in the
  // dying scene are dropped after them, newest first.
  std::vector<Handle<GameObject>> roots;
  for (GameObject* root : scene.rootObjects()) roots.emplace_back(root);
  for (const Handle<GameObject>& root : roots) markDestroying(*root);
  for (const Handle<GameObject>& root : roots)
    if (GameObject* o = root.get()) destroyNow(*o);
  // Each round takes the newest object's whole tree, so the list is read afresh every time.
  while (!scene.objects_.empty()) {
    GameObject& o = *scene.objects_.back();
    destroyNow(o.transform().root().gameObject());
  }
  if (active_ == &scene) active_ = nullptr;
  std::erase_if(loaded_, [&](const std::unique_ptr<Scene>& s) { return s.get() == &scene; });
  // The first remaining scene in load order takes over, never the persistent one; with none left,
  // active_ stays null.
  if (!active_)
    for (auto& s : loaded_)
      if (s.get() != persistent_) {
        active_ = s.get();
        break;
      }
}

// --- destruction --------------------------------------------------------------------------

void Runtime::destroy(GameObject& object, double gameSeconds) {
  // Marked with a tree that goes is not asked for: taken out of that tree, it would stay.
  if (object.destroying_ && destroyRequested(object)) return;
  if (gameSeconds > 0) {
    delayed_.push({gameTime_ + gameSeconds, destroySeq_++, Handle<GameObject>(&object)});
    return;
  }
  markDestroying(object);
  destroyQueue_.emplace_back(&object);
  if (canSettleNow()) settle();
}

void Runtime::destroy(Component& component) {
  if (component.destroying_) return;
  if (&component == &component.gameObject().transform()) {
    log::error("{}: a transform cannot be destroyed on its own", component.gameObject().path());
    return;
  }
  component.destroying_ = true;
  componentDestroyQueue_.emplace_back(&component);
  if (canSettleNow()) settle();
}

void Runtime::markDestroying(GameObject& object) {
  object.destroying_ = true;
  for (Transform* c : object.transform().children()) markDestroying(c->gameObject());
}

bool Runtime::destroyRequested(const GameObject& object) const {
  const Handle<GameObject> h(const_cast<GameObject*>(&object));
  // The queue is swapped into the scratch list while it is served.
  return std::find(destroyQueue_.begin(), destroyQueue_.end(), h) != destroyQueue_.end() ||
         std::find(objectScratch_.begin(), objectScratch_.end(), h) != objectScratch_.end();
}

void Runtime::unmarkMovedOut(GameObject& object) {
  if (!object.destroying_ || destroyRequested(object)) return;
  object.destroying_ = false;
  for (Transform* c : object.transform().children()) unmarkMovedOut(c->gameObject());
}

void Runtime::destroyComponentNow(Component& c) {
  if (c.live_) disableComponent(c);
  c.stopAllRoutines();
  c.cancelInvoke();
  if (c.awoken_) c.onDestroy();
  auto& comps = c.gameObject().components_;
  std::erase_if(comps, [&](const std::unique_ptr<Component>& p) { return p.get() == &c; });
}

void Runtime::destroyNow(GameObject& object) {
  Handle<GameObject> self(&object);
  // Disable callbacks first, as for a deactivation, then destroy callbacks, children first.
  if (object.activeInHierarchy_) {
    object.activeInHierarchy_ = false;
    deactivate(object);
  }
  if (!self) return;
  const std::vector<Transform*> children = object.transform().children();
  for (Transform* t : children) destroyNow(t->gameObject());
  // A component whose own destruction is still queued goes with its object, and gets its
  // destroy step here.
  for (auto& c : object.components_) {
    if (c->live_) disableComponent(*c);
    c->stopAllRoutines();
    c->cancelInvoke();
    c->destroying_ = true;
    if (c->awoken_) c->onDestroy();
  }
  if (Transform* p = object.transform().parent()) std::erase(p->children_, &object.transform());
  object.transform().parent_ = nullptr;
  object.scene().remove(object);
}

void Runtime::endOfFrame() {
  while (!delayed_.empty() && delayed_.top().due <= gameTime_ + 1e-7) {
    const DelayedDestroy d = delayed_.top();
    delayed_.pop();
    if (GameObject* o = d.object.get(); o && !(o->destroying_ && destroyRequested(*o))) {
      markDestroying(*o);
      destroyQueue_.push_back(d.object);
    }
  }
  settle();
}

bool Runtime::canSettleNow() const {
  return !inFrame_ && !CallbackScope::open();
}

void Runtime::settle() {
  // Requests made by the callbacks below join the queues and are served by these loops.
  CallbackScope scope;
  destroyQueued();
  if (pendingLoads_.empty()) return;
  // Loads asked for while these run wait for the next settle, so a scene that loads itself
  // from its awake cannot spin here.
  loadScratch_.swap(pendingLoads_);
  // Served in the order asked, so an unload followed by a load of the same name rebuilds the
  // scene.
  for (const PendingLoad& l : loadScratch_) {
    if (l.unload) {
      if (Scene* s = sceneByName(l.name)) unloadNow(*s);
    } else {
      buildScene(l.name, l.mode);
    }
  }
  loadScratch_.clear();
  // What the new scenes destroyed from their awake or enable steps goes before they start.
  destroyQueued();
}

void Runtime::destroyQueued() {
  // Destroy callbacks may destroy more; loop until the queues are empty. Components first: a
  // component destroyed on its own goes before any object in the same batch.
  while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
    // Swapped out so that destroy callbacks add to an empty queue instead of the list being
    // walked. Handles read null for components that went in the meantime.
    componentScratch_.swap(componentDestroyQueue_);
    for (const Handle<Component>& h : componentScratch_)
      if (Component* c = h.get()) destroyComponentNow(*c);
    componentScratch_.clear();
    objectScratch_.swap(destroyQueue_);
    for (const Handle<GameObject>& h : objectScratch_)
      if (GameObject* o = h.get()) destroyNow(*o);
    objectScratch_.clear();
  }
  // Destroyed components have left nulls in the step lists, and no step is walking them when a
  // settle runs.
  compactLists();
}

GameObject* Runtime::find(std::string_view path) const {
  for (Scene* s : loadedScenes())
    if (GameObject* o = s->find(path)) return o;
  return nullptr;
}

}  // namespace citywide::platform
