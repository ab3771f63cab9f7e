#include "app/runner.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>

#include "app/replay.hpp"
#include "app/script.hpp"
#include "platform/character/character.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "scenes/scenes.hpp"

namespace citywide::app {

namespace log = platform::log;

namespace {

// Prints every log line as "<real seconds> <level> <text>" (docs/log-format.md). The time is
// the runner's frame clock, never the machine's, so equal runs print equal logs. Lines may
// come from the traffic worker too; the log calls sinks one at a time, so the buffer is
// never shared.
class LogPrinter {
 public:
  LogPrinter(std::FILE* out, bool quiet) : out_(out), quiet_(quiet) {
    id_ = log::addSink([this](log::Level level, std::string_view text) { print(level, text); });
  }
  ~LogPrinter() { log::removeSink(id_); }
  LogPrinter(const LogPrinter&) = delete;
  LogPrinter& operator=(const LogPrinter&) = delete;

  // Real seconds since the run began, shown on the lines written from now on.
  void setTime(double seconds) { time_.store(seconds, std::memory_order_relaxed); }

  // Warnings and errors written so far, for the run's closing line.
  int warnings() const { return warnings_.load(std::memory_order_relaxed); }
  int errors() const { return errors_.load(std::memory_order_relaxed); }

 private:
  void print(log::Level level, std::string_view text) {
    if (level == log::Level::Warning) warnings_.fetch_add(1, std::memory_order_relaxed);
    if (level == log::Level::Error) errors_.fetch_add(1, std::memory_order_relaxed);
    if (quiet_ && level == log::Level::Info) return;
    line_.clear();
    fmt::format_to(std::back_inserter(line_), "{:8.3f} {:<5} {}\n",
                   time_.load(std::memory_order_relaxed), log::levelName(level), text);
    std::fwrite(line_.data(), 1, line_.size(), out_);
  }

  std::FILE* out_;
  bool quiet_;
  std::atomic<double> time_{0};
  std::atomic<int> warnings_{0}, errors_{0};
  fmt::memory_buffer line_;  // reused, so printing allocates only for an unusually long line
  log::SinkId id_;
};

// The start of frame `k` (0-based) in real seconds. Computed from k rather than summed, so
// that a frame boundary equals the script time written for it (e.g. 0.1 at 60 fps is k = 6).
double frameStart(int64_t k, double fps) {
  return static_cast<double>(k) / fps;
}

// The command as a script line would write it: its name and arguments, quoted where they hold
// a space or '#'.
std::string commandText(const Command& command) {
  std::string text(command.cmd->name);
  for (const Arg& a : command.args) {
    const bool quote = a.text.find_first_of(" \t#") != std::string::npos;
    text += quote ? " \"" + a.text + "\"" : " " + a.text;
  }
  return text;
}

// A walk the script started, watched until the player gets there or stops short of it.
struct WalkWatch {
  const Command* command = nullptr;
  platform::Handle<platform::Locomotion> locomotion;

  void check(const Script& script) {
    if (!command) return;
    platform::Locomotion* loco = locomotion.get();
    std::string why;
    if (!loco)
      why = "cut short: the player is gone";
    else if (!loco->gameObject().activeInHierarchy())
      why = "interrupted: the player was switched off (a power or a vehicle took over)";
    else if (loco->moving())
      return;
    else if (!loco->arrived())
      why = fmt::format("cut short: stopped {:.1f} m from the goal",
                        platform::distance(loco->transform().position(), loco->goal()));
    if (!why.empty())
      log::info("{}:{}: {} {}", script.file, command->line, commandText(*command), why);
    command = nullptr;
  }
};

void warnNotRun(const Script& script, size_t next, double end) {
  const size_t left = script.commands.size() - next;
  const Command& first = script.commands[next];
  if (left == 1)
    log::warning("{}:{}: not run: the run ended at {:.3f} s", script.file, first.line, end);
  else
    log::warning("{}:{}: not run, nor the {} command{} after it: the run ended at {:.3f} s",
                 script.file, first.line, left - 1, left == 2 ? "" : "s", end);
}

// The replay's file. The page is written to a new file beside the path ("<path>.partial-<pid>"),
// made before the run so that a path that cannot be written is bad input, and renamed over the
// path only when the run succeeds; a failed run removes only that file of its own. So an
// earlier replay at the path survives a failed run, and a path that is not a regular file (a
// device, a folder) is refused rather than replaced.
class ReplayFile {
 public:
  ReplayFile() = default;
  ~ReplayFile() { discard(); }
  ReplayFile(const ReplayFile&) = delete;
  ReplayFile& operator=(const ReplayFile&) = delete;

  bool open(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      error = fmt::format("{}: not a regular file; give a new file or a replay to replace", path);
      return false;
    }
    temp_ = fmt::format("{}.partial-{}", path, static_cast<long>(::getpid()));
    file_ = std::fopen(temp_.c_str(), "wbx");  // never one that is there already
    if (!file_) {
      error = fmt::format("{}: {}", path, std::strerror(errno));
      temp_.clear();
      return false;
    }
    path_ = path;
    return true;
  }
  bool isOpen() const { return file_ != nullptr; }
  // The folder the page goes into, where the recording may spill meanwhile.
  std::string folder() const {
    const std::string dir = std::filesystem::path(path_).parent_path().string();
    return dir.empty() ? "." : dir;
  }
  // Writes the page as the recorder gives it, piece by piece.
  bool write(const ReplayRecorder& replay, std::string& error) {
    const bool written = replay.writeHtml(file_);
    const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (written && flushed && closed && std::rename(temp_.c_str(), path_.c_str()) == 0) {
      temp_.clear();
      return true;
    }
    error = fmt::format("{}: could not be written: {}", path_, std::strerror(errno));
    discard();
    return false;
  }
  // Removes the run's own unfinished file; the path itself is left as it was.
  void discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
  }

 private:
  std::FILE* file_ = nullptr;
  std::string path_, temp_;
};

}  // namespace

int64_t frameCount(double seconds, double fps) {
  auto n = static_cast<int64_t>(std::ceil(seconds * fps));
  // The product may round either way; settle on the exact rule with the same division the
  // loop uses.
  while (n > 0 && frameStart(n - 1, fps) >= seconds) --n;
  while (frameStart(n, fps) < seconds) ++n;
  return n;
}

std::string defaultAssetsDir(const std::string& exe, const std::string& builtIn) {
  namespace fs = std::filesystem;
  auto holds = [](const fs::path& dir) {
    std::error_code ec;
    return !dir.empty() && fs::is_regular_file(dir / "openworld.json", ec);
  };
  if (const char* env = std::getenv("CITYWIDE_ASSETS"); env && env[0] != '\0') return env;
  const fs::path folder = fs::path(exe).parent_path();
  for (const fs::path& dir : {folder / "assets", folder / ".." / "share" / "citywide" / "assets"})
    if (!exe.empty() && holds(dir)) return dir.lexically_normal().string();
  return builtIn;
}

std::string defaultSettingsPath() {
  // Relative values of XDG_DATA_HOME are to be ignored, as the base-directory rules say.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/citywide/settings.db";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.local/share/citywide/settings.db";
  return {};
}

namespace {

// The run's clock as the log, the replay and the game's wall clock see it.
struct RunClock {
  LogPrinter& printer;
  ReplayRecorder* replay;
  std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(0);
  void set(double s) {
    printer.setTime(s);
    if (replay) replay->setTime(s);
    seconds->store(s, std::memory_order_relaxed);
  }
  // The date the game reads: a fixed start plus the run's real time, so that code reading the
  // wall clock cannot make two equal runs differ (docs/script.md).
  platform::SettingsStore::WallClock wallClock() const {
    return [seconds = seconds] {
      return platform::SettingsStore::runDate(seconds->load(std::memory_order_relaxed));
    };
  }
};

// Everything from the runtime's creation to its end; the runtime is gone, and every line it
// wrote while going is printed, when this returns. The replay, when one is asked for, has
// every sample and line of the run.
int runScene(const RunOptions& options, const std::string& source, LogPrinter& printer,
             ReplayRecorder* replay, std::string& error) {
  // Every input is checked before the settings file is opened (and so perhaps created, or set
  // aside): the assets, the scene and the script, on a runtime of their own, so that bad input
  // leaves the disk as it was.
  std::vector<std::string> sceneNames;
  {
    platform::Runtime check;
    if (!scenes::registerAll(check, scenes::Assets{options.assetsDir, options.configPath}, error))
      return kExitAssets;
    sceneNames = check.sceneNames();
  }
  if (std::find(sceneNames.begin(), sceneNames.end(), options.scene) == sceneNames.end()) {
    error = "--scene: " + unknownSceneMessage(options.scene, sceneNames);
    return kExitBadInput;
  }
  Script script;
  if (!options.scriptPath.empty() &&
      !parseScript(source, options.scriptPath, sceneNames, script, error))
    return kExitBadInput;

  RunClock clock{printer, replay};
  platform::Runtime::Options runtimeOptions;
  runtimeOptions.wallClock = clock.wallClock();
  runtimeOptions.seed = options.seed;
  runtimeOptions.threads = options.threads;
  runtimeOptions.settings = platform::SettingsStore::open(options.settingsPath);
  if (const std::string& refused = runtimeOptions.settings->refusal(); !refused.empty()) {
    error = "--settings: " + refused + "; give another file or :memory:";
    return kExitBadInput;
  }
  platform::Runtime rt(std::move(runtimeOptions));
  if (!scenes::registerAll(rt, scenes::Assets{options.assetsDir, options.configPath}, error))
    return kExitAssets;
  script.prettyDumps = options.pretty;

  log::info("run: scene {}, seed {}, settings {}, script {}, {} s at {} frames a second",
            options.scene, options.seed, options.settingsPath,
            options.scriptPath.empty() ? "none" : options.scriptPath, options.seconds, options.fps);
  rt.loadScene(options.scene);
  WalkWatch walk;

  // Frame k runs from k/fps to (k+1)/fps. At each boundary k, before frame k, every command
  // due at or before k/fps runs, in file order: a command at time t runs before the first
  // frame that starts at or after t. Commands due after the last frame started but no later
  // than the end of the run run after the last frame.
  const int64_t frames = frameCount(options.seconds, options.fps);
  const double frameSeconds = 1.0 / options.fps;
  size_t next = 0;
  bool quit = false;
  for (int64_t k = 0; k <= frames && !quit; ++k) {
    const double start = frameStart(k, options.fps);
    clock.set(start);
    while (next < script.commands.size() && script.commands[next].time <= start && !quit) {
      const Command& command = script.commands[next++];
      log::info("{}:{}: {}", script.file, command.line, commandText(command));
      CommandContext context(rt, script, command);
      command.cmd->run(context);
      quit = context.quitRequested();
      if (command.cmd->name == "walk") {
        platform::GameObject* player = scenes::player(rt);
        auto* loco = player ? player->getComponent<platform::Locomotion>() : nullptr;
        walk = loco && loco->moving() ? WalkWatch{&command, loco} : WalkWatch{};
      }
    }
    // After the commands due now, so a sample shows what they did.
    if (replay) {
      if (quit || k == frames)
        replay->sample(rt, start);  // the run's last moment is always in the replay
      else
        replay->sampleIfDue(rt, start);
    }
    if (quit || k == frames) break;
    clock.set(frameStart(k + 1, options.fps));
    rt.step(frameSeconds);
    walk.check(script);
  }
  if (!quit && next < script.commands.size())
    warnNotRun(script, next, frameStart(frames, options.fps));

  size_t objects = 0;
  for (platform::Scene* s : rt.loadedScenes()) objects += s->objectCount();
  log::info(
      "run: ended at {:.3f} s after {} frames: {:.3f} s of game, {} objects, {} warning{}, "
      "{} error{}",
      frameStart(rt.frameCount(), options.fps), rt.frameCount(), rt.time(), objects,
      printer.warnings(), printer.warnings() == 1 ? "" : "s", printer.errors(),
      printer.errors() == 1 ? "" : "s");
  rt.shutdown();
  return kExitOk;
}

}  // namespace

int run(const RunOptions& options, std::FILE* out, std::FILE* err) {
  std::string error, source;
  if (!options.scriptPath.empty() && !readScriptFile(options.scriptPath, source, error)) {
    fmt::print(err, "citywide: {}\n", error);
    return kExitBadInput;
  }
  // The replay file is made before the run, so that a path that cannot be written is bad input
  // rather than a run's worth of work lost at the end.
  ReplayFile replayFile;
  if (!options.replayPath.empty() && !replayFile.open(options.replayPath, error)) {
    fmt::print(err, "citywide: --replay: {}\n", error);
    return kExitBadInput;
  }
  int status;
  bool replayWritten = true;
  {
    // Installed before the settings are opened, so that a report about the file is printed.
    LogPrinter printer(out, options.quiet);
    std::optional<ReplayRecorder> replay;
    if (replayFile.isOpen())
      replay.emplace(ReplayRun{options.scene, options.seed, options.fps, options.seconds,
                               options.scriptPath, replayFile.folder()});
    status = runScene(options, source, printer, replay ? &*replay : nullptr, error);
    if (replay && status == kExitOk) replayWritten = replayFile.write(*replay, error);
  }
  if (status != kExitOk) {
    replayFile.discard();
    fmt::print(err, "citywide: {}\n", error);
    return status;
  }
  if (!replayWritten) {
    fmt::print(err, "citywide: --replay: {}\n", error);
    return kExitFault;
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    fmt::print(err, "citywide: the log could not be written to standard output\n");
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace citywide::app
