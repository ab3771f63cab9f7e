// citywide: runs the game's scenes headless (docs/script.md, docs/log-format.md).
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "app/runner.hpp"
#include "app/script.hpp"
#include "fmt/format.h"
#include "scenes/scenes.hpp"

namespace {

using namespace citywide::app;

// Frame counts beyond this would no longer be exact in a double (and no run is that long).
constexpr double kMaxFrames = 9007199254740992.0;  // 2^53
// What --fps and --seconds accept (also in --help and docs/script.md).
constexpr double kMinFps = 0.01, kMaxFps = 1000;
constexpr double kMaxSeconds = 1e7;
// What --threads accepts: the game thread and at most this many more in all.
constexpr int kMaxThreads = 64;

// The message goes to stderr because stdout carries the log. The exit code is returned so that
// main can report and leave in one statement.
int badOption(const std::string& message) {
  fmt::print(stderr, "citywide: {}\n", message);
  return kExitBadInput;
}

// Writes `out` only on success and `error` only on failure, so the default in `out` survives a bad
// value.
bool positiveNumber(const std::string& option, const std::string& text, double& out,
                    std::string& error) {
  const std::optional<double> v = parseNumber(text);
  if (!v || *v <= 0) {
    error = fmt::format("{}: '{}' is not a number > 0", option, text);
    return false;
  }
  out = *v;
  return true;
}

// What --help adds below the options: the scenes, the script commands and one example.
std::string helpFooter() {
  // Both lists are built from the tables the program itself uses, so a new scene or command shows
  // up in the help without an edit here.
  std::string scenes, commands;
  for (const char* s : citywide::scenes::kSceneNames)
    scenes += std::string(scenes.empty() ? "" : ", ") + s;
  for (const CommandSpec& c : citywide::app::commands())
    commands += std::string(commands.empty() ? "" : ", ") + std::string(c.name);
  return fmt::format(
      "\nScenes: {}\nScript commands: {} (docs/script.md)\n\nExample:\n"
      "  citywide run --settings :memory: --seconds 60 --script assets/scripts/openworld.txt "
      "--replay /tmp/run.html\n",
      scenes, commands);
}

}  // namespace

// The function try block also covers the option setup and the run itself, so an exception from
// either ends in the handler at the bottom with kExitFault.
int main(int argc, char** argv) try {
  CLI::App app{"citywide: the game, headless"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("citywide ") + CITYWIDE_VERSION);
  app.footer(helpFooter());

  RunOptions options;
  {
    // This has to come before the options are added: capture_default_str copies the current value
    // into the help text. If the link cannot be read, ec is set and an empty program path is
    // passed on instead.
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    options.assetsDir = defaultAssetsDir(ec ? std::string() : exe, CITYWIDE_ASSETS_DIR);
  }
  // Numbers are read as text and checked here, so every message names its option the same way.
  std::string seconds = "60", fps = "60", seed = "1", threads = "2";
  CLI::App* run = app.add_subcommand(
      "run", "Run a scene headless for a span of real time and print its log to stdout.");
  run->footer(helpFooter());
  run->add_option("--scene", options.scene, "Scene to load")
      ->type_name("NAME")
      ->capture_default_str();
  run->add_option("--seconds", seconds, "Real seconds to run, > 0 and at most 10000000")
      ->type_name("S")
      ->capture_default_str();
  run->add_option("--fps", fps, "Frames per real second, 0.01..1000")
      ->type_name("F")
      ->capture_default_str();
  run->add_option("--seed", seed, "Seed of the random generator")
      ->type_name("N")
      ->capture_default_str();
  run->add_option("--threads", threads,
                  "Threads the game may use, 1..64: 1 runs everything on the game thread, 2 or "
                  "more gives the traffic its worker; never taken from the machine")
      ->type_name("N")
      ->capture_default_str();
  // The option's handle is kept because count() is what tells an empty path given by the user from
  // no option at all.
  CLI::Option* settings =
      run->add_option("--settings", options.settingsPath,
                      "Settings file, or :memory: (default $XDG_DATA_HOME/citywide/settings.db, "
                      "else ~/.local/share/citywide/settings.db)")
          ->type_name("FILE");
  run->add_option("--script", options.scriptPath, "Script of timed input commands")
      ->type_name("FILE");
  run->add_option("--assets", options.assetsDir,
                  "Folder of the scenes' asset files (default: $CITYWIDE_ASSETS, else assets/ "
                  "beside the program, else ../share/citywide/assets from it, else the source "
                  "tree's)")
      ->type_name("DIR")
      ->capture_default_str();
  run->add_option("--config", options.configPath,
                  "The open world's configuration: spawn, camera and city (default "
                  "openworld.json in the assets folder)")
      ->type_name("FILE");
  run->add_flag("--quiet", options.quiet, "Print warnings and errors only");
  run->add_flag("--pretty", options.pretty, "Print dumps as indented JSON over several lines");
  CLI::Option* replay =
      run->add_option("--replay", options.replayPath,
                      "Also write the run's replay, a page to open in a browser (docs/replay.md)")
          ->type_name("FILE.html");

  // Bare, the command says how to use it.
  if (argc < 2) {
    // Must come before parse, where require_subcommand(1) would turn the bare command into an
    // error.
    fmt::print("{}", app.help());
    return 0;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The library also throws for --help and --version, with exit code 0; app.exit prints their
    // text. Real errors go through badOption instead, so they end with this program's own exit
    // code.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    return badOption(e.what());
  }

  std::string error;
  // The second check is skipped when the first fails, so `error` holds the message of the first
  // bad option.
  if (!positiveNumber("--seconds", seconds, options.seconds, error) ||
      !positiveNumber("--fps", fps, options.fps, error))
    return badOption(error);
  // Ranges a run can keep: a frame of at most 100 s and at least 1 ms, at most about four
  // months of run.
  if (options.fps < kMinFps || options.fps > kMaxFps)
    return badOption(fmt::format("--fps: '{}' is outside {}..{}", fps, kMinFps, kMaxFps));
  if (options.seconds > kMaxSeconds)
    return badOption(fmt::format("--seconds: '{}' is more than {}", seconds, kMaxSeconds));
  if (options.seconds * options.fps > kMaxFrames)
    return badOption(
        fmt::format("--seconds: {} s at {} frames per second is too many frames", seconds, fps));
  // from_chars skips no spaces, accepts no plus sign and reports a value too large for the type.
  // It stops quietly at the first character it cannot use, so the end has to be compared too:
  // "12x" yields 12 with the end at "x" and is refused.
  const auto [end, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), options.seed);
  if (ec != std::errc() || end != seed.data() + seed.size())
    return badOption(
        fmt::format("--seed: '{}' is not a whole number from 0 to 18446744073709551615", seed));
  {
    // Parsed into a local so that options.threads changes only once the value is known to be in
    // range: "0" and "65" both parse but are refused.
    int n = 0;
    const auto [tend, tec] = std::from_chars(threads.data(), threads.data() + threads.size(), n);
    if (tec != std::errc() || tend != threads.data() + threads.size() || n < 1 || n > kMaxThreads)
      return badOption(
          fmt::format("--threads: '{}' is not a whole number from 1 to {}", threads, kMaxThreads));
    options.threads = n;
  }
  // An empty path is an error only when the option was given; otherwise it means that the default
  // is looked up below.
  if (options.settingsPath.empty() && settings->count() > 0)
    return badOption("--settings: the path is empty; give a settings file or :memory:");
  if (options.replayPath.empty() && replay->count() > 0)
    return badOption("--replay: the path is empty; give the file to write the replay to");
  if (options.settingsPath.empty()) {
    options.settingsPath = defaultSettingsPath();
    if (options.settingsPath.empty())
      return badOption(
          "--settings: neither XDG_DATA_HOME nor HOME is set; give a settings file or :memory:");
  }
  // Collects up to 65536 bytes before writing, so that log lines do not each cost a system call.
  // setvbuf has to precede the first output on the stream; the help paths above that print to
  // stdout have returned by now.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  return citywide::app::run(options, stdout, stderr);
} catch (const std::exception& e) {
  fmt::print(stderr, "citywide: internal error: {}\n", e.what());
  return kExitFault;
}
