#pragma once
// Scene objects, transforms and components.
#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <new>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::platform {

class GameObject;
class Transform;
class Scene;
class Runtime;
class Collider;
struct Collision;
class FieldTable;
template <class T>
class Fields;

// The base of every behaviour. Callbacks run in the order written down in docs/lifecycle.md.
class Component : public Object {
 public:
  ~Component() override;

  // Components come from pools of their size, so the components a frame step walks lie close
  // together instead of each between its object and transform (bench/frame_bench.cpp).
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, std::align_val_t align);
  static void operator delete(void* p, std::size_t size) noexcept;
  static void operator delete(void* p, std::size_t size, std::align_val_t align) noexcept;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const { return *transform_; }
  // The runtime this component lives in: its clocks, scheduler, random generator, settings,
  // services and instances. The one way from a component to its world.
  Runtime& runtime() const;

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  // isActiveAndEnabled() for a component in its own update, fixedUpdate or lateUpdate, told
  // without reading its object: a component on a step list is live (a disable or deactivation
  // takes it off at once), so only a destroy asked for this frame can have stopped it. Per-unit
  // code asks every frame, and the object's line of memory is seldom in the cache.
  bool activeInStep() const { return enabled_ && !destroying_; }

  // The type's name without namespaces, e.g. "MGameController".
  const std::string& typeName() const;
  // The component's configured and run-time state, for dumps, replays and scene tests: its
  // enabled flag and the rows of its field table. Override only to add what a table cannot say.
  virtual void describe(nlohmann::json& out) const;
  // The component's table of fields and named methods (fields.hpp); null for one without.
  virtual const FieldTable* fieldTable() const { return nullptr; }

  // Timed routines owned by this component.
  RoutineHandle startRoutine(Routine routine, std::string name = {});
  void stopRoutine(RoutineHandle handle);
  void stopRoutine(std::string_view name);  // every routine of this component with that name
  void stopAllRoutines();
  bool isRoutineRunning(std::string_view name) const;

  // Delayed calls of this component's exposed methods. Unlike routines they go on while the
  // object is inactive (pools use them to return an object after it has been switched off).
  void invoke(std::string_view method, double gameSeconds);
  void invokeRepeating(std::string_view method, double gameSeconds, double repeatSeconds);
  void cancelInvoke(std::string_view method);
  void cancelInvoke();
  bool isInvoking(std::string_view method) const;
  bool isInvoking() const { return extras_ && !extras_->invokes.empty(); }

  // Calls a named method (from the component's table, or one it exposed); false when it has
  // no such method or the argument does not fit.
  bool call(std::string_view method, const std::any& arg = {});
  bool exposes(std::string_view method) const;
  // Every method callable by name, the table's first.
  std::vector<std::string> methodNames() const;

 protected:
  Component() = default;

  // Called once, when the component is added to its object, before anything else: from here
  // on its object and runtime are reachable (the constructor has neither).
  virtual void joined() {}
  // Lifecycle callbacks.
  virtual void awake() {}
  virtual void onEnable() {}
  virtual void onDisable() {}
  virtual void start() {}
  // A component that does not override a step is taken off that step's list the first time
  // the base version runs, so steps cost only the components that use them.
  virtual void fixedUpdate() { stepMask_ &= ~kFixed; }
  virtual void update() { stepMask_ &= ~kUpdate; }
  virtual void lateUpdate() { stepMask_ &= ~kLate; }
  // A component with nothing to do in its update for a while (an animator with no clip
  // playing) sleeps: it keeps its place in the frame's walk, which passes over it without
  // reading it, until it wakes. Whatever gives it work again must wake it.
  void sleepUpdate() { setUpdateAsleep(true); }
  void wakeUpdate() { setUpdateAsleep(false); }
  virtual void onDestroy() {}

  // Physics callbacks, delivered after each fixed step.
  virtual void onTriggerEntered(Collider& other) { (void)other; }
  virtual void onTriggerExited(Collider& other) { (void)other; }
  virtual void onCollisionEntered(const Collision& collision) { (void)collision; }
  virtual void onCollisionExited(const Collision& collision) { (void)collision; }

  // Makes `method` callable by name for this one component (messages, delayed calls); a method
  // every component of a kind has belongs in its field table instead.
  template <class T>
  void expose(std::string name, void (T::*method)()) {
    T* self = static_cast<T*>(this);
    extras().methods.push_back({std::move(name), [self, method](const std::any&) {
                          (self->*method)();
                          return true;
                        }});
  }
  template <class T, class A>
  void expose(std::string name, void (T::*method)(A)) {
    using Arg = std::remove_cvref_t<A>;
    T* self = static_cast<T*>(this);
    extras().methods.push_back({std::move(name), [self, method](const std::any& arg) {
                          const Arg* value = std::any_cast<Arg>(&arg);
                          if (!value) return false;
                          (self->*method)(*value);
                          return true;
                        }});
  }

 private:
  friend class GameObject;
  friend class Runtime;
  friend class Scheduler;
  friend void sendTriggerEnter(GameObject& receiver, Collider& other);
  friend void sendTriggerExit(GameObject& receiver, Collider& other);
  friend void sendCollisionEnter(GameObject& receiver, const Collision& collision);
  friend void sendCollisionExit(GameObject& receiver, const Collision& collision);

  static constexpr uint8_t kFixed = 1, kUpdate = 2, kLate = 4;
  struct Exposed {
    std::string name;
    std::function<bool(const std::any&)> fn;
  };
  struct PendingInvoke {
    uint64_t id;
    std::string method;
    double repeatSeconds;  // 0: call once
  };

  GameObject* gameObject_ = nullptr;
  // The object's transform, kept here too: per-unit code asks for it every frame, and going
  // through the object reads a line of memory that is seldom in the cache.
  Transform* transform_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool live_ = false;  // enable delivered, disable not yet: on the step lists
  bool destroying_ = false;
  uint8_t stepMask_ = kFixed | kUpdate | kLate;
  uint8_t asleepMask_ = 0;  // the steps it sleeps in (sleepUpdate)
  int32_t listIndex_[3] = {-1, -1, -1};
  void setUpdateAsleep(bool asleep);
  // What only some components use, kept apart so that the few lines of memory a frame step
  // reads of a component hold its own fields rather than three mostly empty lists.
  struct Extras {
    std::vector<Exposed> methods;
    std::vector<RoutineHandle> routines;
    std::vector<PendingInvoke> invokes;
  };
  Extras& extras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
  }
  const Extras& extrasOrNone() const;
  std::unique_ptr<Extras> extras_;
};

class Transform final : public Component {
 public:
  Vec3 localPosition() const { return localPosition_; }
  Quat localRotation() const { return localRotation_; }
  Vec3 localScale() const { return localScale_; }
  void setLocalPosition(const Vec3& p);
  void setLocalRotation(const Quat& q);
  void setLocalScale(const Vec3& s);
  Vec3 localEulerAngles() const { return platform::eulerAngles(localRotation_); }
  void setLocalEulerAngles(const Vec3& deg) { setLocalRotation(euler(deg)); }

  Vec3 position() const;
  Quat rotation() const;
  Vec3 lossyScale() const;
  void setPosition(const Vec3& p);
  void setRotation(const Quat& q);
  void setPositionAndRotation(const Vec3& p, const Quat& q);
  Vec3 eulerAngles() const { return platform::eulerAngles(rotation()); }
  void setEulerAngles(const Vec3& deg) { setRotation(euler(deg)); }

  Vec3 forward() const { return rotation() * kForward; }
  Vec3 right() const { return rotation() * kRight; }
  Vec3 up() const { return rotation() * kUp; }
  Vec3 transformPoint(const Vec3& local) const;
  Vec3 inverseTransformPoint(const Vec3& world) const;
  Vec3 transformDirection(const Vec3& local) const { return rotation() * local; }
  void translate(const Vec3& world) { setPosition(position() + world); }
  void lookAt(const Vec3& worldTarget, const Vec3& up = kUp);

  Transform* parent() const { return parent_; }
  // Keeps the world pose when `keepWorld`, else keeps the local values. A null parent makes
  // the object a root of its scene.
  void setParent(Transform* parent, bool keepWorld = true);
  const std::vector<Transform*>& children() const { return children_; }
  size_t childCount() const { return children_.size(); }
  Transform* child(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
  Transform* find(std::string_view path) const;  // "a/b/c" below this transform
  bool isChildOf(const Transform& other) const;
  Transform& root();
  // Increments whenever this transform or one above it moves; physics uses it to sync.
  uint64_t version() const { return version_; }
  // A slot that one platform piece (physics) keeps for this transform, or -1. While it is set,
  // every move of the transform (or of one above it) queues it, once, for that piece to take
  // with Runtime::takeMovedTransforms, so that it visits only what moved. Game thread only.
  int32_t watchSlot() const { return watchSlot_; }
  void setWatchSlot(int32_t slot) { watchSlot_ = slot; }

  void describe(nlohmann::json& out) const override;

 private:
  friend class GameObject;
  friend class Runtime;
  void touch();
  void touchTree(Runtime& rt);  // touch, with the runtime in hand for the transforms below
  // What a move writes and passes down comes first, where the component's fields begin: a
  // move of a unit touches every transform below it, and reads only these of each.
  uint64_t version_ = 0;
  int32_t watchSlot_ = -1;
  bool queued_ = false;  // in the runtime's list of moved transforms
  std::vector<Transform*> children_;
  Transform* parent_ = nullptr;
  Vec3 localPosition_{0, 0, 0};
  Quat localRotation_{1, 0, 0, 0};
  Vec3 localScale_{1, 1, 1};
};

class GameObject final : public Object {
 public:
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  bool compareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void setLayer(int layer);  // 0..31; others are clamped and reported

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void setActive(bool active);

  Transform& transform() { return *transform_; }
  const Transform& transform() const { return *transform_; }
  Scene& scene() const { return *scene_; }
  Runtime& runtime() const { return *runtime_; }
  // "Root/Child/Grandchild".
  std::string path() const;
  // Scheduled for destruction at the end of this frame.
  bool destroying() const { return destroying_; }

  template <class T, class... A>
  T& addComponent(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::unique_ptr<T>(new T(std::forward<A>(args)...));
    T& ref = *c;
    attach(std::move(c));
    return ref;
  }
  template <class T>
  T* getComponent() const {
    for (auto& c : components_)
      if (auto* t = as<T>(c.get()); t && !c->destroying_) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = as<T>(c.get()); t && !c->destroying_) out.push_back(t);
    return out;
  }
  // `c` as a `T`, or null. A final class with a field table of its own is told by that table,
  // one call: the run-time type search compares type names at every class it passes, and most
  // of the components a lookup looks at are not what it looks for.
  template <class T>
  static T* as(Component* c) {
    if constexpr (std::is_final_v<T> && requires {
                    { T::fields() } -> std::same_as<const Fields<T>&>;
                  })
      return c->fieldTable() == static_cast<const FieldTable*>(&T::fields()) ? static_cast<T*>(c)
                                                                              : nullptr;
    else
      return dynamic_cast<T*>(c);
  }
  // Depth first from this object; inactive objects only when `includeInactive`.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    visit(includeInactive, [&](const GameObject& o) {
      found = o.getComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    visit(includeInactive, [&](const GameObject& o) {
      for (T* t : o.getComponents<T>()) out.push_back(t);
      return true;
    });
    return out;
  }
  template <class T>
  T* getComponentInParent() const {
    for (const Transform* t = transform_; t; t = t->parent())
      if (T* c = t->gameObject().getComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Calls `method` on every component of this object that exposes it; no error when none does.
  // Returns whether any component handled it.
  bool sendMessage(std::string_view method, const std::any& arg = {});
  // The same on this object, then on each parent up to the root.
  bool sendMessageUpwards(std::string_view method, const std::any& arg = {});
  // The same on this object and all its descendants.
  bool broadcastMessage(std::string_view method, const std::any& arg = {});

  nlohmann::json describe() const;

 private:
  friend class Scene;
  friend class Runtime;
  friend class Transform;
  friend class Component;
  GameObject(Scene& scene, std::string name);

  void attach(std::unique_ptr<Component> c);
  // Calls f on this object and its descendants (active ones only unless includeInactive)
  // until f returns false.
  bool visit(bool includeInactive, const std::function<bool(const GameObject&)>& f) const;
  void updateHierarchyActive();

  Scene* scene_;
  Runtime* runtime_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;  // set when the object is born into its scene
  bool born_ = false;
  bool destroying_ = false;
  bool dontDestroyOnLoad_ = false;
  size_t sceneIndex_ = 0;
  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
};

inline Runtime& Component::runtime() const {
  return gameObject_->runtime();
}

}  // namespace citywide::platform
