/*
 * Tracks what a sound player would be doing without producing any sound. An AudioSource is
 * stopped, playing or paused, held in two flags that its methods never set together, and its
 * update advances the position and decides when a clip ends or wraps. Plays and one-shots are
 * recorded through the same helper. AudioClips maps names to shared clips; immediate and delayed
 * loads use one lookup, and delayed ones finish in beginFrame after counting down their frames.
 */
#include "platform/media/audio.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/runtime/log.hpp"

namespace citywide::platform {

namespace {
// Frame steps are sums of binary fractions of a second; without this a clip of 0.5 s could end
// one frame late on rounding alone.
constexpr double kEndTolerance = 1e-9;

float clampVolume(float v) {
  if (!(v > 0)) return 0;  // also NaN
  return v > 1 ? 1 : v;
}
}  // namespace

// --- AudioSource --------------------------------------------------------------------------

void AudioSource::setVolume(float v) {
  volume_ = clampVolume(v);
}

// playCount_ keeps growing after history_ reaches its cap, so the count can exceed the number of
// names kept.
void AudioSource::remember(const std::string& name) {
  ++playCount_;
  if (history_.size() < kHistoryCap) {
    history_.push_back(name);
    return;
  }
  // Reuse the oldest entry's storage, so a busy source stops allocating once the cap is hit.
  std::rotate(history_.begin(), history_.begin() + 1, history_.end());
  history_.back().assign(name);
}

void AudioSource::play() {
  if (!clip) return;
  time_ = 0;
  playing_ = true;
  paused_ = false;
  remember(clip->name);
}

void AudioSource::stop() {
  playing_ = false;
  paused_ = false;
  time_ = 0;
}

void AudioSource::pause() {
  // Only a playing source can be paused, so unPause() cannot start one that was never played or
  // has been stopped. time_ is kept for resuming.
  if (!playing_) return;
  playing_ = false;
  paused_ = true;
}

void AudioSource::unPause() {
  if (!paused_) return;
  paused_ = false;
  playing_ = true;
}

void AudioSource::playOneShot(const ClipRef& oneShot, float volumeScale) {
  (void)volumeScale;  // nothing is mixed; the scale only matters to a listener
  if (!oneShot) {
    if (!reportedNullOneShot_) {
      reportedNullOneShot_ = true;
      log::error("{}: AudioSource.playOneShot was given no clip", gameObject().path());
    }
    return;
  }
  remember(oneShot->name);
}

void AudioSource::awake() {
  if (playOnAwake) play();
}

void AudioSource::onDisable() {
  // This clears the paused flag as well, so unPause() has nothing to resume once the source is
  // enabled again.
  stop();
}

void AudioSource::update() {
  if (!playing_) return;
  if (!clip) {  // the clip was taken away while playing
    stop();
    return;
  }
  const double rate = std::max(0.0f, pitch);
  time_ += runtime().unscaledDeltaTime() * rate;
  const double length = clip->length;
  // With a length of 0.5, steps that sum to 0.4999999999 already count as the end.
  if (time_ < length - kEndTolerance) return;
  if (!loop) {
    stop();
    return;
  }
  // The overshoot is kept so a loop stays in time: 1.02 s into a 1 s clip becomes 0.02 s. A zero
  // length must not reach fmod, which would return NaN.
  time_ = length > 0 ? std::fmod(time_, length) : 0;
  // A time that passed the end check only through the tolerance is still just below length, and
  // fmod leaves it there, so it wraps here.
  if (time_ > length - kEndTolerance) time_ = 0;
}

const Fields<AudioSource>& AudioSource::fields() {
  using S = AudioSource;
  using json = nlohmann::json;
  static const auto table =
      Fields<S>()
          .computed("clip", [](const S& s) { return s.clip ? json(s.clip->name) : json(nullptr); })
          .field("isPlaying", &S::playing_)
          .field("isPaused", &S::paused_)
          .field("time", &S::time_, {.unit = "s"})
          .field("volume", &S::volume_, {.unit = "0..1", .min = 0, .max = 1})
          .field("pitch", &S::pitch, {.min = 0})
          .field("loop", &S::loop)
          .field("playOnAwake", &S::playOnAwake)
          .field("playCount", &S::playCount_)
          .computed("lastPlayed", [](const S& s) {
            return s.history_.empty() ? json(nullptr) : json(s.history_.back());
          });
  return table;
}

// --- AudioClips ---------------------------------------------------------------------------

AudioClips::AudioClips(Runtime& rt) {
  (void)rt;
}

void AudioClips::registerClip(std::string name, double lengthSeconds) {
  if (!std::isfinite(lengthSeconds) || lengthSeconds < 0) {
    log::error("audio clip '{}': length {} is not a number of seconds >= 0", name, lengthSeconds);
    return;
  }
  auto clip = std::make_shared<AudioClip>(AudioClip{name, lengthSeconds});
  // Only the map's pointer is replaced; whoever holds the old ClipRef keeps the old clip
  // unchanged.
  clips_.insert_or_assign(std::move(name), std::move(clip));
}

bool AudioClips::has(std::string_view name) const {
  return clips_.find(name) != clips_.end();
}

ClipRef AudioClips::resolve(std::string_view name) {
  if (auto it = clips_.find(name); it != clips_.end()) return it->second;
  if (reportedUnknown_.find(name) == reportedUnknown_.end()) {
    reportedUnknown_.emplace(name);
    log::error("no audio clip named '{}'", name);
  }
  return nullptr;
}

ClipRef AudioClips::load(std::string_view name) {
  return resolve(name);
}

AudioClips::RequestRef AudioClips::loadAsync(std::string_view name) {
  auto request = std::make_shared<Request>();
  if (loadFrames_ == 0) {
    request->clip = resolve(name);
    request->isDone = true;
    return request;
  }
  // The frame count is fixed at the request; a later setLoadFrames() does not change loads already
  // pending.
  pending_.push_back({request, std::string(name), loadFrames_});
  return request;
}

void AudioClips::setLoadFrames(int frames) {
  loadFrames_ = std::max(0, frames);
}

void AudioClips::beginFrame() {
  if (pending_.empty()) return;
  // Complete in request order, so two loads due in the same frame report in a stable order.
  for (Pending& p : pending_) {
    // With 2 frames, the first call leaves 1 and moves on, and the second reaches 0 and completes
    // the load.
    if (--p.framesLeft > 0) continue;
    p.request->clip = resolve(p.name);
    p.request->isDone = true;
  }
  std::erase_if(pending_, [](const Pending& p) { return p.framesLeft <= 0; });
}

}  // namespace citywide::platform
