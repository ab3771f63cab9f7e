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
  // Where the recording spills to disk as it grows (an unnamed file, gone with the recorder):
  // the folder of the page to be, so it needs no room elsewhere; "" for the system's temporary
  // folder. Not part of the data.
  std::string spoolFolder;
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
  // What a run records is kept as the very text it is written as (docs/replay.md has the
  // forms), appended as it comes; each piece moves to an unnamed file once it is a few KB long,
  // so a long run holds little more than the last bit of each piece and the last state of each
  // object.
  class Spool {
   public:
    explicit Spool(const std::string& folder);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    // Appends `bytes` from any thread; where they start, or -1 when they could not be written.
    int64_t put(std::string_view bytes);
    bool read(int64_t at, size_t size, std::string& out) const;
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    int error() const { return error_.load(std::memory_order_relaxed); }  // errno of the failure

   private:
    void fail(int error);
    int fd_ = -1;
    std::atomic<int64_t> end_{0};
    std::atomic<bool> failed_{false};
    std::atomic<int> error_{0};
  };
  using Sink = std::function<bool(std::string_view)>;
  struct Text {
    static constexpr size_t kSpillBytes = 4096;
    std::vector<std::pair<int64_t, uint32_t>> parts;  // in the spool, in order
    std::string tail;                                 // what follows them, not spilled yet
    bool any = false;                                 // something was appended
    void append(std::string_view bytes, Spool& spool);
    // Moves the tail to the spool, however short, and frees its room: it is done growing
    // for now.
    void spill(Spool& spool);
    bool write(const Sink& out, const Spool& spool) const;
  };
  struct Deltas {
    Text text;  // "first,d1,d2,..." without the brackets
    int32_t last = 0;
    void add(int32_t v, bool wrapDegrees, Spool& spool);
  };
  struct Span {
    int from;
    Deltas x, z, h;  // decimetres, decimetres, degrees 0..359
  };
  struct Track {
    std::string name, kind;
    platform::Handle<platform::GameObject> object;
    int lastSample = -1;
    std::vector<Span> spans;
    StateMap state;
    Text changes;  // joined by ",", without the list's brackets
  };

  void takeMap(platform::Runtime& rt);
  void sampleObjects(platform::Runtime& rt, int sample);
  void sampleHud(platform::Runtime& rt, int sample);
  void sampleOverlays(platform::Runtime& rt, int sample);
  void diff(StateMap& last, StateMap& now, int sample, Text& out);
  bool writeData(const Sink& out) const;
  bool writePage(const Sink& out) const;

  ReplayRun run_;
  Spool spool_;
  int nextDue_ = 0;  // index of the next tenth of a second a sample is due at
  bool mapTaken_ = false;
  std::string map_;  // JSON text
  size_t samples_ = 0;
  Text times_;  // ms from the sample before, joined by ","
  int64_t lastTime_ = 0;
  std::vector<Track> tracks_;
  std::unordered_map<uint64_t, size_t> trackOf_;  // object handle -> index in tracks_
  std::vector<size_t> sampled_, sampledBefore_;   // tracks in this sample and the one before
  StateMap hud_;
  StateMap scratch_;    // the state being read; swapped with the last one, so buffers are reused
  std::string change_;  // one change being written
  Text hudChanges_;
  StateMap overlays_;  // the areas and lines drawn over the map (docs/replay.md, "overlays")
  Text overlayChanges_;
  platform::Handle<police::MPoliceController> police_;

  // Log lines may be written from other threads; the log calls sinks one at a time, the
  // mutex keeps data() apart from them.
  mutable std::mutex logMutex_;
  Text log_;          // the lines as JSON arrays, joined by ","
  std::string line_;  // one line being written
  std::atomic<double> time_{0};
  platform::log::SinkId sink_;
};

// The page the data goes into (src/app/replay_viewer.html, compiled in).
extern const char kReplayViewer[];

}  // namespace citywide::app
