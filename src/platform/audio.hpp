#pragma once
// Audio: clips, sources and clip loading by name. Nothing is heard; sources keep the state a
// player would hear (which clip, playing or paused, position in the clip, volume), and
// one-shots are counted, so scene tests can assert on sounds.
#include <memory>
#include <string>
#include <vector>

#include "platform/math.hpp"
#include "platform/object.hpp"
#include "platform/runtime.hpp"

namespace citywide::platform {

struct AudioClip {
  std::string name;
  double length = 1;  // seconds
};
using ClipRef = std::shared_ptr<const AudioClip>;

class AudioSource : public Component {
 public:
  ClipRef clip;
  bool loop = false;
  bool playOnAwake = false;
  float pitch = 1;
  float volume() const { return volume_; }
  void setVolume(float v);  // kept within 0..1

  void play();  // from the start of `clip`; nothing when there is no clip
  void stop();
  void pause();
  void unPause();
  void playOneShot(const ClipRef& oneShot, float volumeScale = 1);
  bool isPlaying() const { return playing_; }
  bool isPaused() const { return paused_; }
  double time() const { return time_; }  // seconds into the clip
  // Every clip started on this source, plays and one-shots alike, oldest first (capped).
  const std::vector<std::string>& history() const { return history_; }
  int playCount() const { return playCount_; }

  void describe(nlohmann::json& out) const override;

 protected:
  void awake() override;
  void update() override;  // advances the clip in real time; ends non-looping clips

 private:
  float volume_ = 1;
  bool playing_ = false;
  bool paused_ = false;
  double time_ = 0;
  int playCount_ = 0;
  std::vector<std::string> history_;
};

// The clips the game can load by name, and their asynchronous loading.
class AudioClips : public FrameSystem {
 public:
  explicit AudioClips(Runtime& rt);

  // Makes a clip loadable by name (what assets/ declares).
  void registerClip(std::string name, double lengthSeconds);
  bool has(std::string_view name) const;
  // Synchronous load; null (and one error per name) for an unknown name.
  ClipRef load(std::string_view name);

  struct Request {
    bool isDone = false;
    ClipRef clip;  // null when the name is unknown
  };
  using RequestRef = std::shared_ptr<const Request>;
  // Completes `loadFrames` frames later (2 by default), like a load from storage.
  RequestRef loadAsync(std::string_view name);
  void setLoadFrames(int frames);

  void beginFrame() override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace citywide::platform
