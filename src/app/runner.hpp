#pragma once
// `citywide run`: one scene, stepped headless in frames of a fixed real duration, with the
// script's commands applied between frames and the log printed as it is written.
#include <cstdint>
#include <cstdio>
#include <string>

namespace citywide::app {

// Exit statuses of the command (docs/script.md).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;     // the log could not be written, or a bug
inline constexpr int kExitBadInput = 2;  // an option, the script or a scene name
inline constexpr int kExitAssets = 3;    // the scenes' asset files could not be read

struct RunOptions {
  std::string scene = "OpenWorld";
  double seconds = 60;  // real seconds to run; > 0
  double fps = 60;      // frames per real second; > 0
  uint64_t seed = 1;
  int threads = 2;           // 1: everything on the game thread; 2 or more: the traffic worker
  std::string settingsPath;  // a file, or ":memory:"
  std::string scriptPath;    // "" for no script
  std::string assetsDir;
  std::string configPath;  // the open world's file; "" for assetsDir/openworld.json
  bool quiet = false;      // print warnings and errors only
  bool pretty = false;     // dumps as indented JSON over several lines
  std::string replayPath;  // also write the run's replay page here; "" for none
};

// The number of frames of a run: the fewest whole frames of 1/fps that cover `seconds`.
int64_t frameCount(double seconds, double fps);

// Where the settings live when no --settings is given: $XDG_DATA_HOME/citywide/settings.db,
// else ~/.local/share/citywide/settings.db; "" when neither variable is set.
// Where the assets are when --assets is not given, the first that holds openworld.json of:
// $CITYWIDE_ASSETS; "assets" beside the program; "../share/citywide/assets" from the
// program's folder (an installed copy); the source tree the program was built from
// (`builtIn`). `exe` is the program's own path (/proc/self/exe).
std::string defaultAssetsDir(const std::string& exe, const std::string& builtIn);

std::string defaultSettingsPath();

// Runs as `options` say, printing the log to `out` and bad input to `err`. Returns the exit
// status.
int run(const RunOptions& options, std::FILE* out, std::FILE* err);

}  // namespace citywide::app
