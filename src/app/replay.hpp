#pragma once
// The replay of a run: what a person watching it needs, sampled between frames, and written
// as one self-contained HTML page (docs/replay.md has the page and its data format).
//
// Everything recorded comes from the scene and the run's own clock, never from the machine,
// so equal runs write equal bytes.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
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

  size_t sampleCount() const { return samples_; }
  // The data as JSON text (docs/replay.md), and the whole page around it.
  std::string data() const;
  std::string html() const;
  // Writes the page to `file` piece by piece, never holding it whole; false when a write
  // fails (errno says why).
  bool writeHtml(std::FILE* file) const;

 private:
  // Keys with their values as JSON text; a sample's state is sorted by key.
  using StateMap = std::vector<std::pair<std::string, std::string>>;
  // What a run records is kept as the very text it is written as, appended as it comes, so a
  // long run holds about what its file will (docs/replay.md has the forms).
  struct Deltas {
    std::string text;  // "first,d1,d2,..." without the brackets
    int32_t last = 0;
    bool any = false;
    void add(int32_t v, bool wrapDegrees);
  };
  struct Span {
    int from;
    Deltas x, z, h;  // decimetres, decimetres, degrees 0..359
  };
  struct Changes {
    std::string text;  // the changes joined by ",", without the list's brackets
  };
  struct Track {
    std::string name, kind;
    int lastSample = -1;
    std::vector<Span> spans;
    StateMap state;
    Changes changes;
  };
  using Sink = std::function<bool(std::string_view)>;

  void takeMap(platform::Runtime& rt);
  void sampleObjects(platform::Runtime& rt, int sample);
  void sampleHud(platform::Runtime& rt, int sample);
  void sampleOverlays(platform::Runtime& rt, int sample);
  static void diff(StateMap& last, StateMap& now, int sample, Changes& out);
  bool writeData(const Sink& out) const;
  bool writePage(const Sink& out) const;

  ReplayRun run_;
  int nextDue_ = 0;  // index of the next tenth of a second a sample is due at
  bool mapTaken_ = false;
  std::string map_;  // JSON text
  size_t samples_ = 0;
  std::string times_;  // ms from the sample before, joined by ","
  int64_t lastTime_ = 0;
  std::vector<Track> tracks_;
  std::unordered_map<uint64_t, size_t> trackOf_;  // object handle -> index in tracks_
  StateMap hud_;
  StateMap scratch_;  // the state being read; swapped with the last one, so buffers are reused
  Changes hudChanges_;
  StateMap overlays_;  // the areas and lines drawn over the map (docs/replay.md, "overlays")
  Changes overlayChanges_;
  platform::Handle<police::MPoliceController> police_;

  // Log lines may be written from other threads; the log calls sinks one at a time, the
  // mutex keeps data() apart from them.
  mutable std::mutex logMutex_;
  std::string log_;  // the lines as JSON arrays, joined by ","
  std::atomic<double> time_{0};
  platform::log::SinkId sink_;
};

// The page the data goes into (src/app/replay_viewer.html, compiled in).
extern const char kReplayViewer[];

}  // namespace citywide::app
