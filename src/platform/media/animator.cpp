/*
 * Keeps an animator's parameters in maps by name and moves the playing clip forward in game time,
 * sending the clip's events as messages to the object. A clip passes through addClip, which
 * validates it and sorts its events, then play, which resolves one override and points playing_ at
 * the stored entry, then update, which advances the position through fireUntil. Since event
 * handlers can call back into play or addClip, both bump serial_ when they restart the playing
 * clip, and fireUntil compares it after each message. Both also wake update, which puts itself to
 * sleep when nothing is playing.
 */
#include "platform/media/animator.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

namespace {
// Game time is a sum of frame steps; an event placed exactly on a frame boundary must fire on
// that frame, not one later because of rounding.
constexpr double kTimeTolerance = 1e-9;

// Looks up by string_view first, so a std::string key is built only the first time a name is
// stored.
template <class Map, class V>
void store(Map& map, std::string_view name, V value) {
  if (auto it = map.find(name); it != map.end()) {
    it->second = value;
    return;
  }
  map.emplace(std::string(name), value);
}

// Leaves the map as it is when the name is absent, so asking for an unknown parameter doesn't make
// it appear in the dump.
template <class Map>
auto read(const Map& map, std::string_view name) -> typename Map::mapped_type {
  auto it = map.find(name);
  return it == map.end() ? typename Map::mapped_type{} : it->second;
}

float clampWeight(float w) {
  // Written as a negated test because every comparison with NaN is false; `w <= 0` would let NaN
  // through.
  if (!(w > 0)) return 0;  // also NaN
  return w > 1 ? 1 : w;
}
}  // namespace

// --- parameters ---------------------------------------------------------------------------

void Animator::setInteger(std::string_view name, int v) {
  store(ints_, name, v);
}
void Animator::setFloat(std::string_view name, float v) {
  store(floats_, name, v);
}
void Animator::setBool(std::string_view name, bool v) {
  store(bools_, name, v);
}

// The count rises even if the trigger is already set: two calls without a reset leave it set with
// a count of 2.
void Animator::setTrigger(std::string_view name) {
  store(triggers_, name, true);
  store(triggerCounts_, name, read(triggerCounts_, name) + 1);
}

// Clears the flag but keeps the count; a name never set gets no entry.
void Animator::resetTrigger(std::string_view name) {
  if (auto it = triggers_.find(name); it != triggers_.end()) it->second = false;
}

int Animator::getInteger(std::string_view name) const {
  return read(ints_, name);
}
float Animator::getFloat(std::string_view name) const {
  return read(floats_, name);
}
bool Animator::getBool(std::string_view name) const {
  return read(bools_, name);
}
bool Animator::isTriggerSet(std::string_view name) const {
  return read(triggers_, name);
}
int Animator::triggerCount(std::string_view name) const {
  return read(triggerCounts_, name);
}

void Animator::setLayerWeight(int layer, float weight) {
  if (layer < 0) {
    // One report per animator, whichever negative layer comes first.
    if (!reportedLayer_) {
      reportedLayer_ = true;
      log::error("{}: Animator has no layer {}", gameObject().path(), layer);
    }
    return;
  }
  layerWeights_[layer] = clampWeight(weight);
}

float Animator::getLayerWeight(int layer) const {
  auto it = layerWeights_.find(layer);
  if (it != layerWeights_.end()) return it->second;
  return layer == 0 ? 1.0f : 0.0f;
}

// --- clips --------------------------------------------------------------------------------

void Animator::addClip(AnimationClipDef clip) {
  // The finite test is needed beside the sign test, as infinity is > 0 and update() relies on
  // reaching the clip's end.
  if (!std::isfinite(clip.length) || clip.length <= 0) {
    log::error("{}: Animator clip '{}': length {} is not a number of seconds > 0",
               gameObject().path(), clip.name, clip.length);
    return;
  }
  // One bad event rejects the whole clip, and a clip already stored under that name stays as it
  // was.
  for (const AnimationEvent& e : clip.events) {
    if (std::isfinite(e.time) && e.time >= 0 && e.time <= clip.length + kTimeTolerance) continue;
    log::error("{}: Animator clip '{}': event '{}' at {} s is outside 0..{}", gameObject().path(),
               clip.name, e.method, e.time, clip.length);
    return;
  }
  // fireUntil stops at the first event that is not yet due, so the order must be by time. The
  // stable sort keeps events with equal times in the order given.
  std::stable_sort(
      clip.events.begin(), clip.events.end(),
      [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  auto it = clips_.find(clip.name);
  if (it == clips_.end()) {
    std::string name = clip.name;
    clips_.emplace(std::move(name), std::move(clip));
    return;
  }
  // Assigned in place: the map entry keeps its address, so playing_ stays valid and can be
  // compared with it.
  it->second = std::move(clip);
  if (playing_ == &it->second) {
    clipTime_ = 0;
    nextEvent_ = 0;
    finished_ = false;
    ++serial_;
    wakeUpdate();
  }
}

void Animator::overrideClip(std::string_view original, std::string_view replacement) {
  if (replacement.empty()) {
    if (auto it = overrides_.find(original); it != overrides_.end()) overrides_.erase(it);
    return;
  }
  store(overrides_, original, std::string(replacement));
}

void Animator::play(std::string_view clip) {
  std::string_view name = clip;
  if (auto o = overrides_.find(clip); o != overrides_.end()) name = o->second;
  auto it = clips_.find(name);
  if (it == clips_.end()) {
    // Keyed by the name after overrides, so two clips overridden to the same missing one share a
    // single error.
    if (reportedClips_.find(name) == reportedClips_.end()) {
      reportedClips_.emplace(name);
      if (name == clip)
        log::error("{}: Animator has no clip named '{}'", gameObject().path(), name);
      else
        log::error("{}: Animator has no clip named '{}' (override of '{}')", gameObject().path(),
                   name, clip);
    }
    return;
  }
  // std::map entries don't move when others are added, so this pointer survives later addClip
  // calls.
  playing_ = &it->second;
  current_ = it->first;
  clipTime_ = 0;
  nextEvent_ = 0;
  finished_ = false;
  ++serial_;
  wakeUpdate();
}

bool Animator::fireUntil(double until) {
  const uint64_t serial = serial_;
  const std::vector<AnimationEvent>& events = playing_->events;
  while (nextEvent_ < events.size() && events[nextEvent_].time <= until + kTimeTolerance) {
    // nextEvent_ moves on before the message goes out. A handler that restarts the clip sets it to
    // 0, and an increment afterwards would skip the new pass's first event.
    const AnimationEvent& e = events[nextEvent_++];
    // Handlers that read clipTime() see the event's own time.
    clipTime_ = e.time;
    // No handler ran when the message found no receiver, so `e` is still valid for the report.
    if (!gameObject().sendMessage(e.method) &&
        reportedMethods_.find(e.method) == reportedMethods_.end()) {
      reportedMethods_.emplace(e.method);
      log::error("{}: Animator event '{}' of clip '{}' has no receiver", gameObject().path(),
                 e.method, current_);
    }
    // Tested before `events` or `e` is used again, as a handler may have replaced the clip that
    // owns them. Replaying the same clip leaves playing_ unchanged, so only the serial reveals it.
    // If the animator was switched off, clipTime_ stays at this event's time and the rest of the
    // step is dropped.
    if (serial_ != serial || !isActiveAndEnabled()) return false;
  }
  clipTime_ = until;
  return true;
}

void Animator::update() {
  // Nothing playing: asleep until a clip plays (play, addClip).
  if (!playing_ || finished_) return sleepUpdate();
  const double step = runtime().deltaTime() * std::max(0.0f, speed);
  if (!std::isfinite(step)) return;
  const double length = playing_->length;
  // With a looping clip of length 1 at 0.9 and a step of 2.3, pos is 3.2: the clip's end is
  // reached three times, leaving 2.2, 1.2, then 0.2, where the last fireUntil stops.
  double pos = clipTime_ + step;
  // A long frame step can cover several passes of a looping clip; each pass sends its events.
  // The loop is bounded: the length is > 0 and the step finite.
  for (;;) {
    if (pos < length - kTimeTolerance) {
      fireUntil(pos);
      return;
    }
    if (!fireUntil(length)) return;
    if (!playing_->loop) {
      finished_ = true;
      return;
    }
    // pos can be just under length here because of the tolerance, which would give a tiny negative
    // start. The next turn of the loop sends events at time 0 in this same frame, even when pos is
    // 0.
    pos = std::max(0.0, pos - length);
    clipTime_ = 0;
    nextEvent_ = 0;
  }
}

const Fields<Animator>& Animator::fields() {
  using A = Animator;
  using json = nlohmann::json;
  static const auto table =
      Fields<A>()
          .computed("parameters",
                    [](const A& a) {
                      json params;
                      // The four groups are created as empty objects first, so a group without
                      // entries is dumped as {} and not left out.
                      params["integers"] = json::object();
                      params["floats"] = json::object();
                      params["bools"] = json::object();
                      params["triggers"] = json::object();
                      for (const auto& [k, v] : a.ints_) params["integers"][k] = v;
                      for (const auto& [k, v] : a.floats_) params["floats"][k] = v;
                      for (const auto& [k, v] : a.bools_) params["bools"][k] = v;
                      for (const auto& [k, v] : a.triggers_)
                        params["triggers"][k] = {{"set", v}, {"count", read(a.triggerCounts_, k)}};
                      return params;
                    })
          .computed("layerWeights",
                    [](const A& a) {
                      json layers = json::object();
                      for (const auto& [layer, w] : a.layerWeights_)
                        layers[std::to_string(layer)] = w;
                      return layers;
                    })
          .computed(
              "currentClip",
              [](const A& a) { return a.current_.empty() ? json(nullptr) : json(a.current_); })
          .field("clipTime", &A::clipTime_, {.unit = "s"})
          .field("finished", &A::finished_)
          .field("speed", &A::speed, {.min = 0})
          .field("applyRootMotion", &A::applyRootMotion);
  return table;
}

}  // namespace citywide::platform
