// The script parser, on its own. The test program links the game's libraries but not the
// command's own sources, so the parser is compiled in here.
#include "app/script.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace citywide::app {
namespace {

// The scene names passed to each parseScript call, so load can be checked against a fixed list.
// The unknown-scene rejection case spells out all three names, so a change here has to be matched
// in that message.
const std::vector<std::string> kScenes = {"NewNewMenu", "OpenWorld", "Tutorial"};

TEST(ScriptParser, ReadsCommandsWithCommentsQuotesAndLineEndings) {
  // One script gathers the accepted spellings: a UTF-8 byte order mark before the first comment,
  // CRLF on one line, tabs and runs of spaces, a # inside quotes that stays part of the path, and
  // a last line with no newline. In the first literal the '#' also ends the \xBF escape; a hex
  // digit in that place would be read as part of the escape.
  const std::string source =
      "\xEF\xBB\xBF# a whole-line comment\n"
      "\n"
      "0 tap HUD/PowerButton0\r\n"
      "  0.5\tdown   HUD/PowerButton0   # trailing comment\n"
      "0.5 up \"HUD/Power Button #1\"\n"
      "1e1 teleport -1.5 0 2.25\n"
      "10 load Tutorial\n"
      "10 timescale 0\n"
      "12 dump Player\n"
      "12 quit";
  Script script;
  std::string error;
  ASSERT_TRUE(parseScript(source, "s.txt", kScenes, script, error)) << error;
  EXPECT_EQ(script.file, "s.txt");

  struct Want {
    // Compared exactly below, which works because 0, 0.5, 10 and 12 have exact binary values.
    double time;
    int line;
    std::string_view name;
    std::vector<std::string> texts;
  };
  const std::vector<Want> want = {
      {0, 3, "tap", {"HUD/PowerButton0"}},
      {0.5, 4, "down", {"HUD/PowerButton0"}},
      {0.5, 5, "up", {"HUD/Power Button #1"}},
      {10, 6, "teleport", {"-1.5", "0", "2.25"}},
      {10, 7, "load", {"Tutorial"}},
      {10, 8, "timescale", {"0"}},
      {12, 9, "dump", {"Player"}},
      {12, 10, "quit", {}},
  };
  // Stops the test on a count mismatch, since the loop indexes both lists with the same i.
  ASSERT_EQ(script.commands.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Command& c = script.commands[i];
    SCOPED_TRACE(want[i].line);
    EXPECT_EQ(c.time, want[i].time);
    EXPECT_EQ(c.line, want[i].line);
    EXPECT_EQ(c.cmd->name, want[i].name);
    // Fatal for the same reason: the next loop reads texts[a] for each parsed argument.
    ASSERT_EQ(c.args.size(), want[i].texts.size());
    for (size_t a = 0; a < c.args.size(); ++a) EXPECT_EQ(c.args[a].text, want[i].texts[a]);
  }
  const Command& teleport = script.commands[3];
  EXPECT_EQ(teleport.args[0].number, -1.5);
  EXPECT_EQ(teleport.args[1].number, 0);
  EXPECT_EQ(teleport.args[2].number, 2.25);
}

TEST(ScriptParser, EmptyOrCommentOnlyScriptHasNoCommands) {
  Script script;
  std::string error;
  ASSERT_TRUE(parseScript("", "s.txt", kScenes, script, error));
  EXPECT_TRUE(script.commands.empty());
  // The last line would be a valid quit command if the # were ignored.
  ASSERT_TRUE(parseScript("# nothing\n\n   \n# 1 quit\n", "s.txt", kScenes, script, error));
  EXPECT_TRUE(script.commands.empty());
}

TEST(ScriptParser, RejectsTheFirstBadLineNamingFileAndLine) {
  // Both unknown-command cases end with this list, so a command added to the parser must be added
  // here in the same position.
  const std::string commands =
      "commands: tap, down, up, teleport, load, timescale, dump, tree, methods, walk, kill, call, "
      "ad, drive, fly, enter, spawn, quit";
  const struct {
    std::string source;
    std::string message;
  } cases[] = {
      {"x tap A", "s.txt:1: bad time 'x': expected seconds, a number >= 0"},
      {"1.5s tap A", "s.txt:1: bad time '1.5s': expected seconds, a number >= 0"},
      {"inf tap A", "s.txt:1: bad time 'inf': expected seconds, a number >= 0"},
      {"-1 tap A", "s.txt:1: negative time '-1'"},
      {"2 quit\n# fine\n1.5 quit",
       "s.txt:3: time '1.5' is before time '2' on line 1; times must not decrease"},
      {"3", "s.txt:1: no command after the time '3'"},
      {"1 jump", "s.txt:1: unknown command 'jump' (" + commands + ")"},
      {"1 tap", "s.txt:1: tap takes 1 argument (PATH), got 0"},
      {"1 dump", "s.txt:1: dump takes the arguments PATH [FIELD...], got 0"},
      {"1 tree A B", "s.txt:1: tree takes the arguments [PATH], got 2"},
      {"1 methods A B", "s.txt:1: methods takes 1 argument (PATH), got 2"},
      {"1 teleport 1 2", "s.txt:1: teleport takes 3 arguments (X Y Z), got 2"},
      {"1 quit now", "s.txt:1: quit takes no arguments, got 1"},
      {"1 teleport 1 y 3", "s.txt:1: teleport: Y 'y' is not a number"},
      {"1 teleport 1 2 nan", "s.txt:1: teleport: Z 'nan' is not a number"},
      {"1 teleport 1e999 2 3", "s.txt:1: teleport: X '1e999' is not a number"},
      {"1 teleport 1e39 0 1e39", "s.txt:1: teleport: X '1e39' is outside -1000000..1000000 metres"},
      {"1 walk 0 -2e6", "s.txt:1: walk: Z '-2e6' is outside -1000000..1000000 metres"},
      {"1 timescale -0.5", "s.txt:1: timescale: V '-0.5' must not be negative"},
      {"1 timescale 1e300", "s.txt:1: timescale: V '1e300' is more than 1000"},
      {"1 tap \"\"", "s.txt:1: tap: PATH is empty"},
      {"1 ad skip", "s.txt:1: ad: 'skip' is not one of close|watch|fail|click|offline|online"},
      {"1 ad", "s.txt:1: ad takes 1 argument (close|watch|fail|click|offline|online), got 0"},
      {"1 drive 1.5 0 0", "s.txt:1: drive: THROTTLE '1.5' is outside 0..1"},
      {"1 drive 1 -0.1 0", "s.txt:1: drive: BRAKE '-0.1' is outside 0..1"},
      {"1 drive 1 0 -1.01", "s.txt:1: drive: STEER '-1.01' is outside -1..1"},
      {"1 drive 1 0 0 0 2", "s.txt:1: drive: NITROUS '2' is outside 0..1"},
      {"1 drive 1 0",
       "s.txt:1: drive takes the arguments THROTTLE BRAKE STEER [HANDBRAKE] [NITROUS], got 2"},
      {"1 enter A B", "s.txt:1: enter takes the arguments [PATH], got 2"},
      {"1 spawn PoliceHelicopter 40", "s.txt:1: spawn takes 3 arguments (TEMPLATE X Z), got 2"},
      {"1 spawn PoliceHelicopter 40 2e6",
       "s.txt:1: spawn: Z '2e6' is outside -1000000..1000000 metres"},
      {"1 tap \"HUD/Power", "s.txt:1: unterminated quote"},
      {"1 load Nowhere",
       "s.txt:1: load: no scene named 'Nowhere' (scenes: NewNewMenu, OpenWorld, Tutorial)"},
      // Only the first fault is reported, and blank and comment lines still count.
      {"0 tap A\n\n# c\n1 jump\n2 jump", "s.txt:4: unknown command 'jump' (" + commands + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Script script;
    // Without this planted element, the emptiness check below would pass even if the parser never
    // touched the script.
    script.commands.resize(1);  // a failed parse leaves nothing behind
    std::string error;
    EXPECT_FALSE(parseScript(c.source, "s.txt", kScenes, script, error));
    EXPECT_EQ(error, c.message);
    EXPECT_TRUE(script.commands.empty());
  }
}

TEST(ScriptFile, UnreadableFileNamesThePathAndTheReason) {
  // A writable array, because mkdtemp replaces the XXXXXX in place; the path is copied into dir
  // only after that.
  char dirTemplate[] = "/tmp/citywide-script-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::string source, error;

  EXPECT_FALSE(readScriptFile(dir + "/missing.txt", source, error));
  EXPECT_EQ(error, dir + "/missing.txt: cannot read the script: No such file or directory");
  // A directory exists and can be opened for reading on Linux, where the error appears only at the
  // read, so this covers a different failure from the missing file.
  EXPECT_FALSE(readScriptFile(dir, source, error));
  EXPECT_EQ(error, dir + ": cannot read the script: Is a directory");

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(dir + "/s.txt") << "0 quit\n";
  ASSERT_TRUE(readScriptFile(dir + "/s.txt", source, error)) << error;
  EXPECT_EQ(source, "0 quit\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace citywide::app
