#pragma once
// Audio: clips, sources and clip loading by name. Nothing is heard; sources keep the state a
// player would hear (which clip, playing or paused, position in the clip, volume), and
// one-shots are counted, so scene tests can assert on sounds.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

struct AudioClip {
  std::string name;
  double length = 1;  // seconds
};
using ClipRef = std::shared_ptr<const AudioClip>;

// Sources run in real time: a paused game (time scale 0) does not pause its sounds; the game
// pauses the sources it wants silent. Disabling the source or its object stops it.
class AudioSource : public Component {
 public:
  CITYWIDE_FIELDS(AudioSource);
  // The most recent clip names kept in history(); older ones are dropped first.
  static constexpr size_t kHistoryCap = 64;

  ClipRef clip;
  bool loop = false;
  bool playOnAwake = false;
  float pitch = 1;  // playback rate; values below 0 are taken as 0 (no reverse play)
  float volume() const { return volume_; }
  void setVolume(float v);  // kept within 0..1

  void play();  // from the start of `clip`; nothing when there is no clip
  void stop();
  void pause();
  void unPause();
  // Plays over whatever the source plays: `clip` and the current position stay as they are.
  // A null clip is reported once per source.
  void playOneShot(const ClipRef& oneShot, float volumeScale = 1);
  bool isPlaying() const { return playing_; }  // false while paused
  bool isPaused() const { return paused_; }
  double time() const { return time_; }  // seconds into the clip
  // Every clip started on this source, plays and one-shots alike, oldest first (capped).
  const std::vector<std::string>& history() const { return history_; }
  int playCount() const { return playCount_; }

 protected:
  void awake() override;
  void onDisable() override;
  void update() override;  // advances the clip in real time; ends non-looping clips

 private:
  void remember(const std::string& name);

  float volume_ = 1;
  bool playing_ = false;
  bool paused_ = false;
  bool reportedNullOneShot_ = false;
  double time_ = 0;
  int playCount_ = 0;
  std::vector<std::string> history_;
};

// The clips the game can load by name, and their asynchronous loading.
class AudioClips : public FrameSystem {
 public:
  explicit AudioClips(Runtime& rt);

  // Makes a clip loadable by name (what assets/ declares). A length that is not a finite
  // number of seconds >= 0 is reported and the clip is not registered. Registering a name
  // again replaces the clip for later loads.
  void registerClip(std::string name, double lengthSeconds);
  bool has(std::string_view name) const;
  // Synchronous load; null (and one error per name) for an unknown name.
  ClipRef load(std::string_view name);

  struct Request {
    bool isDone = false;
    ClipRef clip;  // null when the name is unknown
  };
  using RequestRef = std::shared_ptr<const Request>;
  // Completes `loadFrames` frames later (2 by default), like a load from storage: at the start
  // of that frame, so a routine that checks once per frame sees it in that frame's steps.
  // The name is looked up when the load completes.
  RequestRef loadAsync(std::string_view name);
  void setLoadFrames(int frames);  // 0 completes loads at once; negative values are taken as 0
  int loadFrames() const { return loadFrames_; }
  size_t pendingLoads() const { return pending_.size(); }

  void beginFrame() override;

 private:
  ClipRef resolve(std::string_view name);

  struct Pending {
    std::shared_ptr<Request> request;
    std::string name;
    int framesLeft;
  };
  std::map<std::string, ClipRef, std::less<>> clips_;
  std::set<std::string, std::less<>> reportedUnknown_;
  std::vector<Pending> pending_;
  int loadFrames_ = 2;
};

}  // namespace citywide::platform
