#pragma once
// The runtime: scenes, templates, the frame loop, time, and the services every component can
// reach (scheduler, random, settings, per-runtime services and instances). All world state
// lives in a runtime; several can live side by side in one process, each used from one thread.
// A component reaches its own through Component::runtime().
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/runtime/object.hpp"
#include "platform/runtime/random.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/runtime/settings.hpp"

namespace citywide::platform {

class Runtime;

class Scene {
 public:
  const std::string& name() const { return name_; }
  int buildIndex() const { return buildIndex_; }
  Runtime& runtime() const { return *runtime_; }

  // A new root object, or a child of `parent`. It is born (awake, enable) at once, or at the
  // end of the enclosing build scope while a scene or template is being built.
  GameObject& createObject(std::string name, Transform* parent = nullptr);
  std::vector<GameObject*> rootObjects() const;
  // "Root/Child" from this scene's roots; destroyed objects are not found.
  GameObject* find(std::string_view path) const;
  size_t objectCount() const { return objects_.size(); }

 private:
  friend class Runtime;
  friend class GameObject;
  Scene(Runtime& runtime, std::string name, int buildIndex)
      : runtime_(&runtime), name_(std::move(name)), buildIndex_(buildIndex) {}
  void remove(GameObject& object);

  Runtime* runtime_;
  std::string name_;
  int buildIndex_;
  std::vector<std::unique_ptr<GameObject>> objects_;
};

// A small number per type, for the runtime's tables of services and instances: a vector index
// instead of a hash of the type's name. Assigned on first use; the same for every runtime.
namespace detail {
uint32_t nextTypeId();
}
template <class T>
uint32_t typeId() {
  static const uint32_t id = detail::nextTypeId();
  return id;
}

// Extension point for runtime services that step once per frame (tweens, audio loading, the
// game-thread context). Created on first use through Runtime::system<T>().
class FrameSystem {
 public:
  virtual ~FrameSystem() = default;
  // After the timed routines and the delayed calls, before the late frame step.
  virtual void afterRoutines(double deltaTime, double unscaledDeltaTime) {
    (void)deltaTime;
    (void)unscaledDeltaTime;
  }
  // Called after every fixed step (physics plugs in here).
  virtual void afterFixedStep(double fixedDeltaTime) { (void)fixedDeltaTime; }
  // Before the frame's starts and fixed steps.
  virtual void beginFrame() {}
  // When the runtime stops (end of the run): worker threads are released here.
  virtual void shutdown() {}
};

enum class LoadMode { Single, Additive };

class Runtime {
 public:
  struct Options {
    uint64_t seed = 1;
    double fixedDeltaTime = 0.02;
    // The most game time one frame may advance, seconds: a longer frame (a slow machine, a
    // tiny frame rate, a large time scale) advances the game by this much only, so a frame
    // runs at most maximumDeltaTime / fixedDeltaTime fixed steps and no game clock jumps.
    // Infinity leaves frames unbounded.
    double maximumDeltaTime = 1.0 / 3;
    // Threads the game may use, the game thread included: 1 keeps all work on the game thread;
    // from 2 a component with work to share (the traffic spawner) starts its worker. Set by
    // the run (--threads), never taken from the machine's processor count, so a run gives the
    // same result on any machine.
    int threads = 2;
    // The settings store; an in-memory one when null.
    std::unique_ptr<SettingsStore> settings;
    // The wall clock, for the few places that ask for real date and time.
    SettingsStore::WallClock wallClock;
  };

  Runtime();
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // --- the loop -------------------------------------------------------------------------
  // One frame of `realSeconds` of real time (docs/lifecycle.md lists the phases).
  void step(double realSeconds = 1.0 / 60);
  void runFrames(int frames, double realSeconds = 1.0 / 60);
  // Frames of `frameSeconds` until `seconds` of real time have passed.
  void runFor(double seconds, double frameSeconds = 1.0 / 60);
  // Saves the settings, stops frame systems (worker threads). Called at exit; idempotent.
  void shutdown();
  // A frame is being stepped (false between frames).
  bool inFrame() const { return inFrame_; }

  // --- time -----------------------------------------------------------------------------
  double time() const { return gameTime_; }          // game seconds since the run began
  double deltaTime() const { return deltaTime_; }    // game seconds of this frame
  double unscaledTime() const { return realTime_; }  // real seconds since the run began
  double unscaledDeltaTime() const { return realDelta_; }
  double fixedDeltaTime() const { return fixedDelta_; }
  double maximumDeltaTime() const { return maximumDelta_; }
  int threads() const { return threads_; }
  double fixedTime() const { return fixedTime_; }
  double timeScale() const { return timeScale_; }
  void setTimeScale(double scale);  // negative values are taken as 0
  int64_t frameCount() const { return frameCount_; }
  SettingsStore::WallClock::result_type wallClock() const;

  // --- services ---------------------------------------------------------------------------
  Scheduler& scheduler() { return scheduler_; }
  Random& random() { return random_; }
  SettingsStore& settings() { return *settings_; }

  // One object of type T per runtime, made on first use (from the runtime when T takes one,
  // else default-made) and destroyed with the runtime, after its scenes, newest first. Holds
  // what the game keeps "per process" or in static fields: broadcast events, game-wide state
  // that crosses scene loads, registries. A FrameSystem among them steps with the frame. A
  // service made from another's constructor is finished first, so it also goes last.
  template <class T>
  T& service() {
    const uint32_t id = typeId<T>();
    if (id < services_.size())
      if (void* p = services_[id].get()) return *static_cast<T*>(p);
    return createService<T>(id);
  }
  // The same, for the services that step with the frame.
  template <class T>
  T& system() {
    static_assert(std::is_base_of_v<FrameSystem, T>);
    return service<T>();
  }

  // The game's singletons (`Instance`, `instance`, `inst`): the current component of its kind,
  // held weakly, so it reads as null once that component is destroyed. The rule for all of
  // them: a component sets itself when it is created (awake) or enabled, as its kind says; a
  // later one replaces it; it clears itself (clearInstance) only where its kind says so, and
  // then only if it is still the current one. Key is the component's own type, or a tag type
  // for an interface (core's links).
  template <class Key>
  void setInstance(Component& component) {
    const uint32_t id = typeId<Key>();
    if (instances_.size() <= id) instances_.resize(id + 1);
    instances_[id] = Handle<Component>(&component);
  }
  template <class Key>
  void clearInstance(const Component& component) {
    const uint32_t id = typeId<Key>();
    if (id < instances_.size() && instances_[id].get() == &component) instances_[id].reset();
  }
  template <class Key>
  Component* instanceComponent() const {
    const uint32_t id = typeId<Key>();
    return id < instances_.size() ? instances_[id].get() : nullptr;
  }
  template <class T>
  T* instance() const {
    static_assert(std::is_base_of_v<Component, T>);
    return static_cast<T*>(instanceComponent<T>());
  }

  // Counters that tell whether anything changed: every move of every transform, every layer
  // change of every object. Game thread only.
  uint64_t transformMoveCount() const { return transformMoves_; }
  uint64_t layerChangeCount() const { return layerChanges_; }
  // The watched transforms (Transform::watchSlot) that moved since the last take, each once, in
  // the order they first moved; `out` is cleared first. Entries of destroyed transforms read
  // as absent. Only the game thread moves transforms: work from another thread (the traffic
  // worker) hands its moves to the game thread, so this list is never touched from two threads.
  void takeMovedTransforms(std::vector<Handle<Transform>>& out);
  bool hasMovedTransforms() const { return !movedTransforms_.empty(); }
  // Live objects and components (handle slots in use).
  size_t liveObjectCount() const { return handles_.liveCount(); }

  // --- templates ------------------------------------------------------------------------
  using TemplateBuilder = std::function<void(GameObject& root)>;
  // A template is a recipe: the builder fills in a fresh root object (named after the
  // template) with components and children.
  void registerTemplate(std::string name, TemplateBuilder builder);
  bool hasTemplate(std::string_view name) const;
  // A copy of template `name`, named "<name>(Clone)", at a world position and rotation, under
  // `parent` when given. Logs an error and returns null for an unknown name.
  GameObject* instantiate(std::string_view name, const Vec3& position = {},
                          const Quat& rotation = identityRotation(), Transform* parent = nullptr);

  // --- scenes ---------------------------------------------------------------------------
  using SceneBuilder = std::function<void(Scene&)>;
  // Build indices follow registration order, from 0.
  void registerScene(std::string name, SceneBuilder builder);
  bool hasScene(std::string_view name) const;
  const std::vector<std::string>& sceneNames() const { return sceneOrder_; }
  // Loads at the end of the current frame; between frames at once, unless asked from inside a
  // callback (then before the next frame). Single mode unloads every scene but the objects
  // kept across loads. Unknown names log an error and return false.
  bool loadScene(std::string_view name, LoadMode mode = LoadMode::Single);
  void unloadScene(std::string_view name);  // when a load would happen
  Scene* activeScene() const { return active_; }
  void setActiveScene(Scene& scene) { active_ = &scene; }
  Scene* sceneByName(std::string_view name) const;
  std::vector<Scene*> loadedScenes() const;
  // Moves a root object (and its tree) to the scene that survives loads.
  void dontDestroyOnLoad(GameObject& object);

  // "Root/Child" searched in every loaded scene, the active one first.
  GameObject* find(std::string_view path) const;
  // The first component of type T on any active object of any loaded scene.
  template <class T>
  T* findObjectOfType() const {
    for (Scene* s : loadedScenes())
      for (GameObject* root : s->rootObjects())
        if (T* t = root->getComponentInChildren<T>()) return t;
    return nullptr;
  }

  // --- destruction ----------------------------------------------------------------------
  // At the end of this frame, or `gameSeconds` later (then at the end of that frame). Between
  // frames at once, unless asked from inside a callback: then the object is only marked
  // (destroying()) and goes before the next frame. Handles read as absent once it has gone.
  void destroy(GameObject& object, double gameSeconds = 0);
  void destroy(Component& component);

  // --- building -------------------------------------------------------------------------
  // While a build scope is open, new objects are held unborn; closing the outermost scope
  // delivers awake and enable to them, in creation order, as one would for a loaded scene.
  class BuildScope {
   public:
    explicit BuildScope(Runtime& rt) : rt_(rt) { ++rt_.building_; }
    ~BuildScope() { rt_.closeBuildScope(); }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

   private:
    Runtime& rt_;
  };

 private:
  friend class Scene;
  friend class GameObject;
  friend class Component;
  friend class Transform;

  template <class T>
  T& createService(uint32_t id) {
    T* p;
    if constexpr (std::is_constructible_v<T, Runtime&>)
      p = new T(*this);
    else
      p = new T();
    // Made before it is stored: its constructor may ask for other services.
    if (services_.size() <= id) services_.resize(id + 1);
    services_[id] = ServicePtr(p, ServiceDeleter{[](void* q) { delete static_cast<T*>(q); }});
    serviceOrder_.push_back(id);
    if constexpr (std::is_base_of_v<FrameSystem, T>) systemOrder_.push_back(p);
    return *p;
  }

  enum Step { kFixedStep = 0, kUpdateStep = 1, kLateStep = 2 };

  void born(GameObject& object);
  void closeBuildScope();
  void activate(GameObject& object);    // hierarchy became active
  void deactivate(GameObject& object);  // hierarchy became inactive
  void enableComponent(Component& c);
  void disableComponent(Component& c);
  void addToLists(Component& c);
  void removeFromLists(Component& c);
  void setAsleep(Component& c, Step step, bool asleep);
  void runStarts();
  void runStep(Step step);
  void compactLists();
  void endOfFrame();
  // Serves queued destruction and scene loads. The end of every frame settles; between
  // frames a request settles at once unless it comes from inside a callback (see
  // CallbackScope), and then the next frame settles before it begins.
  void settle();
  bool canSettleNow() const;
  void destroyQueued();
  void destroyNow(GameObject& object);
  void destroyComponentNow(Component& c);
  void markDestroying(GameObject& object);
  // `object` was moved out from under an object being destroyed: unless it (or a child) was
  // destroyed in its own right, it no longer goes with that tree.
  void unmarkMovedOut(GameObject& object);
  bool destroyRequested(const GameObject& object) const;
  void buildScene(std::string_view name, LoadMode mode);
  void unloadNow(Scene& scene);
  Scene& persistentScene();

  // First, so it goes last: everything below may hold handles.
  HandleTable handles_;
  uint64_t transformMoves_ = 0, layerChanges_ = 0;
  std::vector<Handle<Transform>> movedTransforms_;

  Scheduler scheduler_;
  Random random_;
  std::unique_ptr<SettingsStore> settings_;
  SettingsStore::WallClock wallClock_;

  double gameTime_ = 0, realTime_ = 0, deltaTime_ = 0, realDelta_ = 0;
  double fixedDelta_ = 0.02, fixedTime_ = 0, fixedAccumulator_ = 0, timeScale_ = 1;
  double maximumDelta_ = 1.0 / 3;
  int threads_ = 2;
  int64_t frameCount_ = 0;
  bool inFrame_ = false;
  bool shutdown_ = false;

  // The components each step calls, in the order they joined. One asleep keeps its place and
  // is passed over without being read (Component::sleepUpdate).
  struct StepEntry {
    Component* component;
    bool asleep;
  };
  std::vector<StepEntry> lists_[3];
  bool listsDirty_ = false;
  std::vector<Handle<Component>> pendingStart_, startScratch_;

  int building_ = 0;
  std::vector<GameObject*> unborn_;

  struct DelayedDestroy {
    double due;
    uint64_t seq;
    Handle<GameObject> object;
    bool operator>(const DelayedDestroy& o) const {
      return due != o.due ? due > o.due : seq > o.seq;
    }
  };
  std::priority_queue<DelayedDestroy, std::vector<DelayedDestroy>, std::greater<>> delayed_;
  uint64_t destroySeq_ = 0;
  std::vector<Handle<GameObject>> destroyQueue_, objectScratch_;
  std::vector<Handle<Component>> componentDestroyQueue_, componentScratch_;

  struct TemplateEntry {
    TemplateBuilder builder;
  };
  std::map<std::string, TemplateEntry, std::less<>> templates_;
  std::map<std::string, SceneBuilder, std::less<>> scenes_;
  std::vector<std::string> sceneOrder_;
  std::vector<std::unique_ptr<Scene>> loaded_;
  Scene* active_ = nullptr;
  Scene* persistent_ = nullptr;
  struct PendingLoad {
    std::string name;
    LoadMode mode;
    bool unload;
  };
  std::vector<PendingLoad> pendingLoads_, loadScratch_;

  // Delayed calls by name, in game time.
  struct InvokeTimer {
    double due;
    uint64_t seq;
    Handle<Component> target;
    uint64_t id;
    bool operator>(const InvokeTimer& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  void scheduleInvoke(Component& c, uint64_t id, double gameSeconds);
  void runInvokes();
  std::priority_queue<InvokeTimer, std::vector<InvokeTimer>, std::greater<>> invokes_;
  std::vector<InvokeTimer> invokeScratch_;
  uint64_t invokeSeq_ = 0;
  uint64_t invokeId_ = 1;

  struct ServiceDeleter {
    void (*destroy)(void*) = nullptr;
    void operator()(void* p) const { destroy(p); }
  };
  using ServicePtr = std::unique_ptr<void, ServiceDeleter>;
  std::vector<ServicePtr> services_;  // by typeId
  std::vector<uint32_t> serviceOrder_;
  std::vector<FrameSystem*> systemOrder_;
  std::vector<Handle<Component>> instances_;  // by typeId of the key
};

// What the game keeps in a static field, one per runtime: perRuntime<Tag, T>(rt) is the
// runtime's T for that Tag (the class that declares the field, or a tag type of its own when a
// class has several), made on first use.
template <class Tag, class T>
T& perRuntime(Runtime& rt) {
  struct Box {
    T value{};
  };
  return rt.service<Box>().value;
}

}  // namespace citywide::platform
