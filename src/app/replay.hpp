#pragma once
// The replay of a run: what a person watching it needs, sampled between frames, and written
// as one self-contained HTML page (docs/replay.md has the page and its data format).
//
// Everything recorded comes from the scene and the run's own clock, never from the machine,
// so equal runs write equal bytes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/runtime/handle.hpp"
#include "platform/runtime/log.hpp"

namespace citywide::platform {
class Runtime;
class GameObject;
}  // namespace citywide::platform
namespace citywide::police {
class MPoliceController;
}

namespace citywide::app {

struct ReplayRun {
  std::string scene;
  uint64_t seed = 1;
  double fps = 60;
  double seconds = 60;
  std::string script;  // the file as given; "" for none
};

class ReplayRecorder {
 public:
  static constexpr int kSampleHz = 10;

  explicit ReplayRecorder(ReplayRun run);
  ~ReplayRecorder();
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  // Real seconds since the run began, given to the log lines written from now on.
  void setTime(double seconds);
  // Between frames, at real time `seconds`: takes a sample when one is due (the first frame
  // boundary at or after each tenth of a second), and the map with the first one.
  void sampleIfDue(platform::Runtime& rt, double seconds);
  // Takes a sample now, due or not.
  void sample(platform::Runtime& rt, double seconds);

  size_t sampleCount() const { return times_.size(); }
  // The data as JSON text (docs/replay.md), and the whole page around it.
  std::string data() const;
  std::string html() const;

 private:
  // Keys with their values as JSON text; a sample's state is sorted by key.
  using StateMap = std::vector<std::pair<std::string, std::string>>;
  struct Change {
    int sample;
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> removed;
  };
  struct Span {
    int from;
    std::vector<int32_t> x, z, h;  // decimetres, decimetres, degrees 0..359
  };
  struct Track {
    std::string name, kind;
    int lastSample = -1;
    std::vector<Span> spans;
    StateMap state;
    std::vector<Change> changes;
  };

  void takeMap(platform::Runtime& rt);
  void sampleObjects(platform::Runtime& rt, int sample);
  void sampleHud(platform::Runtime& rt, int sample);
  void sampleOverlays(platform::Runtime& rt, int sample);
  static void diff(StateMap& last, StateMap& now, int sample, std::vector<Change>& out);
  static void writeChanges(const std::vector<Change>& changes, std::string& out);

  ReplayRun run_;
  int nextDue_ = 0;  // index of the next tenth of a second a sample is due at
  bool mapTaken_ = false;
  std::string map_;             // JSON text
  std::vector<int64_t> times_;  // ms
  std::vector<Track> tracks_;
  std::unordered_map<uint64_t, size_t> trackOf_;  // object handle -> index in tracks_
  StateMap hud_;
  StateMap scratch_;  // the state being read; swapped with the last one, so buffers are reused
  std::vector<Change> hudChanges_;
  StateMap overlays_;  // the areas and lines drawn over the map (docs/replay.md, "overlays")
  std::vector<Change> overlayChanges_;
  platform::Handle<police::MPoliceController> police_;

  // Log lines may be written from other threads; the log calls sinks one at a time, the
  // mutex keeps data() apart from them.
  struct LogLine {
    int64_t ms;
    platform::log::Level level;
    std::string text;
  };
  mutable std::mutex logMutex_;
  std::vector<LogLine> log_;
  std::atomic<double> time_{0};
  platform::log::SinkId sink_;
};

// The page the data goes into (src/app/replay_viewer.html, compiled in).
extern const char kReplayViewer[];

}  // namespace citywide::app
