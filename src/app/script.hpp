#pragma once
// The input script of `citywide run`: one timed command per line (docs/script.md).
//
// A script is read and checked as a whole before the run starts, so a bad line never leaves a
// run half-done. The commands are one table (kCommands in script.cpp): adding a command is
// adding one entry with its name, its arguments and its handler.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace citywide::app {

enum class ArgKind {
  Number,       // any finite decimal number
  Coordinate,   // a number of metres within the world's reach (|v| <= 1e6)
  NonNegative,  // a finite number >= 0
  Scale,        // a time scale, 0..1000
  Pedal,        // a pedal or lever, 0..1
  Steer,        // a steering wheel, -1 (full left) .. 1 (full right)
  Path,         // an object path in the running scene, e.g. HUD/PowerButton0
  Scene,        // a registered scene name, checked when the script is read
  Word,         // any non-empty word, e.g. a method name
  Choice,       // one of the words of its name, e.g. "close|watch|fail"
};

struct ArgSpec {
  ArgKind kind;
  std::string_view name;  // how messages and docs call it, e.g. "X"
};

struct Command;
class CommandContext;
using CommandHandler = void (*)(CommandContext&);

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  CommandHandler run;
  size_t optional = 0;      // how many of the last arguments may be left out
  bool repeatLast = false;  // the last argument may be given more than once
};

// Every command a script may use, in the order the docs list them.
std::span<const CommandSpec> commands();

struct Arg {
  std::string text;   // as written (quotes removed)
  double number = 0;  // the value, for Number and NonNegative arguments
};

struct Command {
  double time = 0;  // real seconds from the start of the run
  int line = 0;     // 1-based line in the script file
  const CommandSpec* cmd = nullptr;
  std::vector<Arg> args;
};

struct Script {
  std::string file;  // the file name as given, for messages
  std::vector<Command> commands;
  bool prettyDumps = false;  // dump lines as indented JSON (the run's --pretty)
};

// What a handler may touch while it runs between two frames.
class CommandContext {
 public:
  CommandContext(platform::Runtime& rt, const Script& script, const Command& command)
      : rt_(rt), script_(script), command_(command) {}

  platform::Runtime& runtime() const { return rt_; }
  const Command& command() const { return command_; }
  double number(size_t i) const { return command_.args[i].number; }
  const std::string& text(size_t i) const { return command_.args[i].text; }
  size_t argCount() const { return command_.args.size(); }
  const Script& script() const { return script_; }
  // "file:line: name", the start of every diagnostic a handler logs.
  std::string where() const;
  // Ends the run once this command returns: no more commands, no more frames.
  void quit() { quit_ = true; }
  bool quitRequested() const { return quit_; }

 private:
  platform::Runtime& rt_;
  const Script& script_;
  const Command& command_;
  bool quit_ = false;
};

// A finite decimal number, the whole of `text` (no sign '+', no spaces, no "inf" or "nan").
std::optional<double> parseNumber(std::string_view text);

// "no scene named 'X' (scenes: A, B, C)", for scripts and the --scene option alike.
std::string unknownSceneMessage(std::string_view name, std::span<const std::string> scenes);

// Reads every line of `source`. On the first bad line returns false and sets `error` to one
// message "file:line: what is wrong"; `out` is then left empty. `scenes` are the names a
// Scene argument may take.
bool parseScript(std::string_view source, std::string file, std::span<const std::string> scenes,
                 Script& out, std::string& error);

// Reads the file at `path` as it is given; an unreadable file is an error "path: why".
bool readScriptFile(const std::string& path, std::string& source, std::string& error);

}  // namespace citywide::app
