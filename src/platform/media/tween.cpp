/*
 * Animates transforms, colours, alphas and plain numbers over time, and moves objects along lists
 * of points. A factory method stores a Tween and returns a TweenRef, whose setters find it again
 * by id. Each afterRoutines call takes the running tweens through advance, which uses begin once
 * to capture the start value and write to set the current one. Callbacks run inside that loop, so
 * tweens are only flagged as ended there, and the list being stepped is changed after it.
 * PathMover keeps its own state and does not use the tween lists.
 */
#include "platform/media/tween.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/media/ui.hpp"
#include "platform/runtime/log.hpp"

namespace citywide::platform {

namespace {
// Frame steps are sums of 1/60 s that drift in the last bits; without this slack a tween of
// exactly one second would end a frame late.
constexpr double kTimeSlack = 1e-7;

float easeInOutQuad(float r) {
  return r < 0.5f ? 2 * r * r : 1 - 2 * (1 - r) * (1 - r);
}
}  // namespace

// Selects what begin() reads and write() sets, so a new kind needs a case in both.
enum class TweenSystem::Kind : uint8_t {
  Move,
  MoveLocal,
  MoveY,
  MoveLocalY,
  Scale,
  RotateLocal,
  Alpha,
  Color,
  Value
};

// State of one tween, waiting or running. The Vec4 values are packed by kind: x, y, z for vectors
// and angles, y alone for the two Y moves, x for alpha and plain numbers, and r, g, b, a for
// colours.
struct TweenSystem::Tween {
  TweenId id = 0;
  Kind kind = Kind::Value;
  bool hasTarget = false;
  Handle<GameObject> target;
  Handle<Component> component;  // alpha and colour: the group or graphic, found at the start
  bool onGroup = false;         // alpha of a canvas group rather than of a graphic
  Vec4 from{0}, to{0};
  Vec4 span{0};         // to - from, for rotations the short way round; set at the start
  double duration = 0;  // seconds of one run
  double delay = 0;     // seconds left before the start
  double passed = 0;    // seconds into the current run
  // Whole runs finished so far; when it is odd, a ping-pong is on its way back.
  double runsDone = 0;
  double runs = 1;  // in total, ping-pong counting each way as one; negative: for ever
  bool pingPong = false;
  bool realTime = false;
  bool easeInOut = false;
  bool started = false;
  // Hides the tween from find() and the stepping loop while its entry still sits in a list.
  bool ended = false;
  int64_t bornFrame = 0;
  bool bornInFrame = false;  // made during frame `bornFrame`, before or while tweens stepped
  std::function<void()> onComplete;
  std::function<void(float)> apply;
};

// --- TweenRef -----------------------------------------------------------------------------

TweenRef& TweenRef::setDelay(double seconds) {
  // A delay is taken only before the start, and a negative one becomes 0. As in the other setters,
  // an id whose tween has ended is ignored.
  if (auto* t = sys_->find(id_); t && !t->started) t->delay = std::max(0.0, seconds);
  return *this;
}

TweenRef& TweenRef::setLoopPingPong(int loops) {
  if (auto* t = sys_->find(id_)) {
    t->pingPong = true;
    // A round trip is two runs, so 3 loops make 6 runs; 0 loops make one run out with no return.
    t->runs = loops < 0 ? -1.0 : loops == 0 ? 1.0 : 2.0 * loops;
  }
  return *this;
}

TweenRef& TweenRef::setLoopClamp(int loops) {
  if (auto* t = sys_->find(id_)) {
    t->pingPong = false;
    // Every run begins again at the start value; 0 and 1 both mean a single run.
    t->runs = loops < 0 ? -1.0 : std::max(1, loops);
  }
  return *this;
}

TweenRef& TweenRef::setUseRealTime(bool real) {
  if (auto* t = sys_->find(id_)) t->realTime = real;
  return *this;
}

TweenRef& TweenRef::setEaseInOut() {
  if (auto* t = sys_->find(id_)) t->easeInOut = true;
  return *this;
}

TweenRef& TweenRef::setOnComplete(std::function<void()> f) {
  if (auto* t = sys_->find(id_)) t->onComplete = std::move(f);
  return *this;
}

// --- TweenSystem: making and finding tweens -----------------------------------------------

TweenSystem::TweenSystem(Runtime& rt) : rt_(rt) {}
TweenSystem::~TweenSystem() = default;

// Common to all factories. Ids only increase and tweens are appended in id order, which find()
// relies on. The start value is not read here but in begin(), once the delay is over.
TweenRef TweenSystem::add(Kind kind, GameObject* target, const Vec4& to, double seconds) {
  Tween t;
  t.id = nextId_++;
  t.kind = kind;
  t.hasTarget = target != nullptr;
  t.target = target;
  t.to = to;
  t.duration = seconds;
  t.bornFrame = rt_.frameCount();
  t.bornInFrame = rt_.inFrame();
  (stepping_ ? incoming_ : tweens_).push_back(std::move(t));
  return TweenRef(*this, nextId_ - 1);
}

TweenRef TweenSystem::move(GameObject& target, const Vec3& to, double seconds) {
  return add(Kind::Move, &target, Vec4(to, 0), seconds);
}
TweenRef TweenSystem::moveLocal(GameObject& target, const Vec3& to, double seconds) {
  return add(Kind::MoveLocal, &target, Vec4(to, 0), seconds);
}
TweenRef TweenSystem::moveY(GameObject& target, float to, double seconds) {
  return add(Kind::MoveY, &target, Vec4(0, to, 0, 0), seconds);
}
TweenRef TweenSystem::moveLocalY(GameObject& target, float to, double seconds) {
  return add(Kind::MoveLocalY, &target, Vec4(0, to, 0, 0), seconds);
}
TweenRef TweenSystem::scale(GameObject& target, const Vec3& to, double seconds) {
  return add(Kind::Scale, &target, Vec4(to, 0), seconds);
}
TweenRef TweenSystem::rotateLocal(GameObject& target, const Vec3& toEulerDegrees, double seconds) {
  return add(Kind::RotateLocal, &target, Vec4(toEulerDegrees, 0), seconds);
}
TweenRef TweenSystem::alpha(GameObject& target, float to, double seconds) {
  return add(Kind::Alpha, &target, Vec4(to, 0, 0, 0), seconds);
}
TweenRef TweenSystem::color(GameObject& target, const Color& to, double seconds) {
  return add(Kind::Color, &target, Vec4(to.r, to.g, to.b, to.a), seconds);
}
TweenRef TweenSystem::value(float from, float to, double seconds,
                            std::function<void(float)> apply) {
  TweenRef ref = add(Kind::Value, nullptr, Vec4(to, 0, 0, 0), seconds);
  Tween* t = find(ref.id());
  t->from = Vec4(from, 0, 0, 0);
  t->apply = std::move(apply);
  return ref;
}

// Both lists are searched, so a tween made by a callback can be configured at once. Each is sorted
// by id, which the binary search needs. Use the pointer at once: adding or erasing tweens can
// invalidate it.
const TweenSystem::Tween* TweenSystem::find(TweenId id) const {
  for (const auto* list : {&tweens_, &incoming_}) {
    auto it = std::lower_bound(list->begin(), list->end(), id,
                               [](const Tween& t, TweenId want) { return t.id < want; });
    if (it != list->end() && it->id == id) return it->ended ? nullptr : &*it;
  }
  return nullptr;
}

TweenSystem::Tween* TweenSystem::find(TweenId id) {
  return const_cast<Tween*>(std::as_const(*this).find(id));
}

// A tween whose target was destroyed is already dead here, even before the stepping loop has
// flagged it.
bool TweenSystem::live(const Tween& t) const {
  return !t.ended && (!t.hasTarget || t.target.get() != nullptr);
}

void TweenSystem::cancel(TweenId id) {
  if (Tween* t = find(id)) {
    // Flagged, not erased, as the call may come from a callback during stepping. The value stays
    // where it was and onComplete is not called.
    t->ended = true;
    dirty_ = true;
  }
}

void TweenSystem::cancel(GameObject& target) {
  const Handle<GameObject> h(&target);
  for (auto* list : {&tweens_, &incoming_})
    for (Tween& t : *list)
      if (!t.ended && t.hasTarget && t.target == h) {
        t.ended = true;
        dirty_ = true;
      }
}

// Tweens still waiting out their delay count too.
bool TweenSystem::isTweening(GameObject& target) const {
  const Handle<GameObject> h(&target);
  for (const auto* list : {&tweens_, &incoming_})
    for (const Tween& t : *list)
      if (!t.ended && t.hasTarget && t.target == h) return true;
  return false;
}

bool TweenSystem::isTweening(TweenId id) const {
  const Tween* t = find(id);
  return t && live(*t);
}

size_t TweenSystem::count() const {
  size_t n = 0;
  for (const auto* list : {&tweens_, &incoming_})
    for (const Tween& t : *list) n += live(t);
  return n;
}

// --- TweenSystem: stepping ----------------------------------------------------------------

void TweenSystem::afterRoutines(double deltaTime, double unscaledDeltaTime) {
  const int64_t frame = rt_.frameCount();
  stepping_ = true;
  // Tweens made by callbacks go to `incoming_`, so this list keeps its storage throughout.
  for (Tween& t : tweens_) {
    if (t.ended) continue;
    if (t.hasTarget && !t.target) {
      t.ended = true;  // the target was destroyed: end quietly
      dirty_ = true;
      continue;
    }
    // A tween made earlier in this frame steps by 0 seconds, so without a delay it writes its
    // start value now and uses up time from the next frame on.
    const bool fresh = t.bornInFrame && t.bornFrame == frame;
    advance(t, fresh ? 0.0 : t.realTime ? unscaledDeltaTime : deltaTime);
  }
  stepping_ = false;
  if (dirty_) {
    dirty_ = false;
    std::erase_if(tweens_, [](const Tween& t) { return t.ended; });
  }
  // Tweens made by callbacks get their first step on the next call. Their ids are higher than
  // those already in tweens_, so appending keeps the order find() needs.
  if (!incoming_.empty()) {
    tweens_.insert(tweens_.end(), std::make_move_iterator(incoming_.begin()),
                   std::make_move_iterator(incoming_.end()));
    incoming_.clear();
  }
}

void TweenSystem::advance(Tween& t, double seconds) {
  if (!t.started) {
    // With 0.01 s of delay left and a step of 0.05 s, this gives -0.04, and the run starts 0.04 s
    // in.
    t.delay -= seconds;
    if (t.delay > kTimeSlack) return;
    seconds = std::max(0.0, -t.delay);  // the part of this frame past the delay counts
    t.delay = 0;
    // Start values are read only now, so whatever moved the object during the delay is taken into
    // account. If there is nothing to animate, the tween ends without calling onComplete.
    if (!begin(t)) {
      t.ended = true;
      dirty_ = true;
      return;
    }
    t.started = true;
  }

  bool done = false;
  float ratio = 1;
  // A tween with no length finishes on its first step at `to`, which also keeps zero out of the
  // divisions below.
  if (t.duration <= 0) {
    done = true;
  } else {
    t.passed += seconds;
    if (t.passed >= t.duration - kTimeSlack) {
      // One long step can finish several runs: with a duration of 0.5 and 1.2 s passed, 2 runs are
      // done and 0.2 s carries over. The slack is added here as well, or a time accepted just
      // short of the end would count as no finished run.
      const double finished = std::floor((t.passed + kTimeSlack) / t.duration);
      if (t.runs >= 0 && t.runsDone + finished >= t.runs) {
        done = true;
        // A ping-pong that made whole round trips ends where it began.
        const bool lastRunBack = t.pingPong && std::fmod(t.runs - 1, 2.0) == 1;
        ratio = lastRunBack ? 0 : 1;
      } else {
        t.runsDone += finished;
        // The slack can finish a run slightly early and leave a tiny negative remainder, which is
        // held at 0.
        t.passed = std::max(0.0, t.passed - finished * t.duration);
      }
    }
    if (!done) {
      ratio = static_cast<float>(std::clamp(t.passed / t.duration, 0.0, 1.0));
      if (t.pingPong && std::fmod(t.runsDone, 2.0) == 1) ratio = 1 - ratio;
    }
  }

  write(t, t.easeInOut ? easeInOutQuad(ratio) : ratio);
  if (!done || t.ended) return;  // ended here: cancelled from its own callback
  // Flagged before onComplete is called, so inside the callback this tween no longer counts as
  // running.
  t.ended = true;
  dirty_ = true;
  if (t.onComplete) {
    // Moved out first: the callback may make or cancel tweens, including this one's id.
    auto f = std::move(t.onComplete);
    f();
  }
}

// Captures the start value and, for alpha and colour, the component to write to; false means the
// object has no such component. The target must be alive, which afterRoutines() checks just
// before.
bool TweenSystem::begin(Tween& t) {
  if (t.kind == Kind::Value) {
    t.span = t.to - t.from;
    return true;
  }
  GameObject& obj = *t.target;
  Transform& tr = obj.transform();
  switch (t.kind) {
    case Kind::Move:
      t.from = Vec4(tr.position(), 0);
      break;
    case Kind::MoveLocal:
      t.from = Vec4(tr.localPosition(), 0);
      break;
    case Kind::MoveY:
      t.from.y = tr.position().y;
      break;
    case Kind::MoveLocalY:
      t.from.y = tr.localPosition().y;
      break;
    case Kind::Scale:
      t.from = Vec4(tr.localScale(), 0);
      break;
    case Kind::RotateLocal: {
      t.from = Vec4(tr.localEulerAngles(), 0);
      // The difference is brought into -180..180: from 350 to 10 the raw -340 becomes 20, so the
      // turn takes the short way. The final value written is still 10.
      for (int i = 0; i < 3; ++i)
        t.span[i] = static_cast<float>(std::remainder(t.to[i] - t.from[i], 360.0f));
      return true;
    }
    case Kind::Alpha:
      // A CanvasGroup is preferred when the object has both.
      if (auto* group = obj.getComponent<CanvasGroup>()) {
        t.component = group;
        t.onGroup = true;
        t.from.x = group->alpha();
      } else if (auto* graphic = obj.getComponent<Graphic>()) {
        t.component = graphic;
        t.from.x = graphic->color().a;
      } else {
        reportOnce(obj, "alpha tween: the object has no CanvasGroup or Graphic");
        return false;
      }
      break;
    case Kind::Color:
      if (auto* graphic = obj.getComponent<Graphic>()) {
        t.component = graphic;
        const Color c = graphic->color();
        t.from = Vec4(c.r, c.g, c.b, c.a);
      } else {
        reportOnce(obj, "color tween: the object has no Graphic");
        return false;
      }
      break;
    case Kind::Value:
      break;
  }
  t.span = t.to - t.from;
  return true;
}

void TweenSystem::write(Tween& t, float ratio) {
  // The exact end values at the ends, so a finished tween leaves exactly what was asked for.
  const Vec4 v = ratio >= 1 ? t.to : ratio <= 0 ? t.from : t.from + t.span * ratio;
  if (t.kind == Kind::Value) {
    if (t.apply) t.apply(v.x);
    return;
  }
  Transform& tr = t.target->transform();
  switch (t.kind) {
    case Kind::Move:
      tr.setPosition(Vec3(v));
      return;
    case Kind::MoveLocal:
      tr.setLocalPosition(Vec3(v));
      return;
    case Kind::MoveY: {
      // The position is read again on each step and only y replaced, so other code can move x and
      // z meanwhile.
      Vec3 p = tr.position();
      p.y = v.y;
      tr.setPosition(p);
      return;
    }
    case Kind::MoveLocalY: {
      Vec3 p = tr.localPosition();
      p.y = v.y;
      tr.setLocalPosition(p);
      return;
    }
    case Kind::Scale:
      tr.setLocalScale(Vec3(v));
      return;
    case Kind::RotateLocal:
      tr.setLocalEulerAngles(Vec3(v));
      return;
    case Kind::Alpha:
    case Kind::Color:
      break;
    case Kind::Value:
      return;
  }
  Component* c = t.component.get();
  if (!c) {  // the group or graphic was destroyed: end quietly
    // This also makes advance() return before onComplete.
    t.ended = true;
    dirty_ = true;
    return;
  }
  if (t.kind == Kind::Color) {
    static_cast<Graphic*>(c)->setColor({v.x, v.y, v.z, v.w});
  } else if (t.onGroup) {
    static_cast<CanvasGroup*>(c)->setAlpha(v.x);
  } else {
    auto* g = static_cast<Graphic*>(c);
    // Only alpha is replaced, so r, g and b set elsewhere during the tween are kept.
    Color col = g->color();
    col.a = v.x;
    g->setColor(col);
  }
}

// Logs one error per object, whichever message comes first. Handles of destroyed objects are
// dropped before a new one is added, so the list does not fill up with them.
void TweenSystem::reportOnce(GameObject& target, const char* what) {
  const Handle<GameObject> h(&target);
  if (std::find(reported_.begin(), reported_.end(), h) != reported_.end()) return;
  std::erase_if(reported_, [](const Handle<GameObject>& r) { return !r; });
  reported_.push_back(h);
  log::error("{}: {}", target.path(), what);
}

// --- PathMover ----------------------------------------------------------------------------

void PathMover::play() {
  if (points.empty()) {
    log::error("{}: PathMover.points is empty, nothing to follow", gameObject().path());
    playing_ = false;
    return;
  }
  transform().setPosition(points[0]);
  // Two points that coincide give no direction to look in, so the rotation is left alone.
  if (faceDirection && points.size() > 1 && distance(points[0], points[1]) > 1e-6f)
    transform().setRotation(lookRotation(points[1] - points[0]));
  // The object already stands on point 0. A path of one point therefore completes on its next
  // update, even with loop set.
  next_ = 1;
  playing_ = true;
}

void PathMover::update() {
  if (!playing_) return;
  const size_t n = points.size();
  if (n == 0) {
    playing_ = false;
    return;
  }
  // The distance to travel this frame is spent across as many points as it reaches. At 2 m/s and
  // 0.5 s it is 1 m; a point 0.4 m away leaves 0.6 m for the next leg.
  float budget = speed * static_cast<float>(runtime().deltaTime());
  Vec3 pos = transform().position();
  Vec3 heading{0, 0, 0};
  bool complete = false;
  // Each hop reaches one point; a path of coincident points must not spin here for ever.
  for (size_t hops = 0; hops <= n; ++hops) {
    if (next_ >= n) {
      if (!loop || n < 2) {
        complete = true;
        break;
      }
      // Looping adds a leg from the last point back to the first rather than jumping there.
      next_ = 0;
    }
    const Vec3 target = points[next_];
    const Vec3 d = target - pos;
    const float len = glm::length(d);
    // A point at the current position keeps the previous heading, which avoids dividing by zero.
    if (len > 1e-6f) heading = d / len;
    if (len > budget) {
      pos += heading * budget;
      break;
    }
    budget -= len;
    pos = target;
    ++next_;
    // After the last point the loop goes round once more even with nothing left to spend, so the
    // path completes or wraps in this frame.
    if (budget <= 0 && next_ < n) break;
  }
  transform().setPosition(pos);
  if (faceDirection && glm::length(heading) > 0) transform().setRotation(lookRotation(heading));
  if (complete) {
    // Cleared before the event is raised, so a handler that calls play() starts the path again and
    // is not overruled.
    playing_ = false;
    onPathComplete.raise();
  }
}

const Fields<PathMover>& PathMover::fields() {
  using M = PathMover;
  static const auto table = Fields<M>()
                                .field("points", &M::points, {.unit = "m"})
                                .field("speed", &M::speed, {.unit = "m/s", .min = 0})
                                .field("loop", &M::loop)
                                .field("faceDirection", &M::faceDirection)
                                .field("playing", &M::playing_)
                                .field("nextPoint", &M::next_);
  return table;
}

}  // namespace citywide::platform
