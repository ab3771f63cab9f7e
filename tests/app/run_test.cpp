// `citywide run` end to end: the built program, run in a fresh folder with fixed inputs.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/settings.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The player character the game controller creates in "OpenWorld" (the default character).
constexpr const char* kPlayerPath = "FireManNew1(Clone)";

struct Result {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out, err;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The lines the script's own commands wrote (dumps and script diagnostics), in order; the
// scene's own lines and the trace of each command as it runs ("INFO  s.txt:3: dump X") are
// left out so these tests do not depend on what the game logs.
std::vector<std::string> scriptLines(const std::string& out) {
  std::vector<std::string> picked;
  for (const std::string& line : lines(out))
    if (line.find(" INFO  s.txt:") == std::string::npos &&
        (line.find(" s.txt:") != std::string::npos || line.find(" dump ") != std::string::npos))
      picked.push_back(line);
  return picked;
}

class CitywideRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/citywide-run-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void writeScript(const std::string& text) { std::ofstream(dir_ / "s.txt") << text; }

  // Runs the program in the test's folder, stdin from /dev/null; `env` entries
  // ("NAME=value") replace or add to the environment.
  Result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& exe = CITYWIDE_EXE) {
    Result r;
    const pid_t pid = start(args, env, exe);
    if (pid < 0) return r;
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    r.out = readFile(dir_ / "out.txt");
    r.err = readFile(dir_ / "err.txt");
    return r;
  }

  // Starts the program as run() does and returns its process id (-1 if it cannot start),
  // its output going to out.txt and err.txt in the test's folder.
  pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& exe = CITYWIDE_EXE) {
    std::vector<std::string> argStore{exe};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore = env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const std::string& o : env) replaced |= o.substr(0, o.find('=')) == name;
      if (!replaced) envStore.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outPath = dir_ / "out.txt", errPath = dir_ / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << CITYWIDE_EXE;
    return spawned == 0 ? pid : -1;
  }

  fs::path dir_;
};

const std::vector<std::string> kShort = {"run", "--settings", ":memory:", "--script", "s.txt"};

std::vector<std::string> withArgs(std::vector<std::string> args) {
  args.insert(args.begin(), kShort.begin(), kShort.end());
  return args;
}

TEST_F(CitywideRun, CommandsRunAtTheFirstFrameStartAtOrAfterTheirTime) {
  // Frames of 0.1 s start at 0, 0.1, ... 0.4; the run ends at 0.5. A missing object is an
  // error line, after which the run goes on.
  writeScript(
      "0 dump Nowhere\n"
      "0.05 dump Nowhere\n"
      "0.1 dump Nowhere\n"
      "0.31 dump Nowhere\n"
      "0.5 dump Nowhere\n"
      "0.51 dump Nowhere\n"
      "0.6 tap Nowhere\n");
  const Result r = run(withArgs({"--fps", "10", "--seconds", "0.5"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> want = {
      "   0.000 ERROR s.txt:1: dump: no object at 'Nowhere'",
      "   0.100 ERROR s.txt:2: dump: no object at 'Nowhere'",
      "   0.100 ERROR s.txt:3: dump: no object at 'Nowhere'",
      "   0.400 ERROR s.txt:4: dump: no object at 'Nowhere'",
      "   0.500 ERROR s.txt:5: dump: no object at 'Nowhere'",
      "   0.500 WARN  s.txt:6: not run, nor the 1 command after it: the run ended at 0.500 s",
  };
  EXPECT_EQ(scriptLines(r.out), want);
}

TEST_F(CitywideRun, TeleportAndDumpReachTheSceneAndQuitEndsTheRun) {
  writeScript(
      fmt::format("0 dump {0}\n"
                  "0.5 teleport 1 0 3.5\n"
                  "0.5 dump {0}   # after the teleport: same time, file order\n"
                  "0.5 tap {0}\n"
                  "1 quit\n"
                  "1 dump Nowhere\n",
                  kPlayerPath));
  const Result r = run(withArgs({"--seconds", "5"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> got = scriptLines(r.out);
  ASSERT_EQ(got.size(), 3u) << r.out;

  const std::string dump = "INFO  dump ";
  const auto position = [&](const std::string& line) {
    return nlohmann::json::parse(line.substr(line.find(dump) + dump.size())).at("position");
  };
  EXPECT_TRUE(got[0].starts_with("   0.000 " + dump)) << got[0];
  EXPECT_EQ(position(got[0]), nlohmann::json::parse("[0.0, 0.0, 0.0]"));
  EXPECT_TRUE(got[1].starts_with("   0.500 " + dump)) << got[1];
  // The player's agent puts it on the mesh surface, a hair above the ground's top.
  EXPECT_EQ(position(got[1])[0], 1.0);
  EXPECT_NEAR(position(got[1])[1].get<double>(), 0.0, 0.01);
  EXPECT_EQ(position(got[1])[2], 3.5);
  EXPECT_EQ(got[2], fmt::format("   0.500 ERROR s.txt:4: tap: '{}' has no Button", kPlayerPath));

  // Nothing is printed from frames after the quit.
  for (const std::string& line : lines(r.out)) EXPECT_LE(std::stod(line.substr(0, 8)), 1.0) << line;
}

TEST_F(CitywideRun, WalkMovesThePlayerOverTheMeshAndKillEndsIt) {
  writeScript(
      fmt::format("0 walk 6 -4\n"
                  "5 dump {0}\n"
                  "5 kill {0}\n"
                  "5 kill Nowhere\n",
                  kPlayerPath));
  const Result r = run(withArgs({"--seconds", "6"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> got = scriptLines(r.out);
  ASSERT_EQ(got.size(), 2u) << r.out;
  const std::string dump = "INFO  dump ";
  const auto j = nlohmann::json::parse(got[0].substr(got[0].find(dump) + dump.size()));
  EXPECT_NEAR(j.at("position")[0].get<double>(), 6, 0.5);
  EXPECT_NEAR(j.at("position")[2].get<double>(), -4, 0.5);
  EXPECT_EQ(got[1], "   5.000 ERROR s.txt:4: kill: no object at 'Nowhere'");
  // The game controller hears the character's death.
  EXPECT_NE(r.out.find("   5.000 INFO  Dying\n"), std::string::npos) << r.out;
}

TEST_F(CitywideRun, CallReachesANamedMethodAndSaysWhenNothingHasIt) {
  writeScript(
      "0 call WantedLevel OnCivilianKilled\n"
      "0 call WantedLevel Nope\n"
      "0.1 dump WantedLevel\n");
  const Result r = run(withArgs({"--seconds", "0.2"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> got = scriptLines(r.out);
  ASSERT_EQ(got.size(), 2u) << r.out;
  EXPECT_TRUE(got[0].starts_with(
      "   0.000 ERROR s.txt:2: call: no component of 'WantedLevel' has a method 'Nope' that "
      "takes no argument (methods: OnCivilianKilled, OnPolicemanKilled, "))
      << got[0];
  const auto dump = nlohmann::json::parse(got[1].substr(got[1].find('{')));
  EXPECT_GT(dump["components"][0]["currentProgress"].get<double>(), 0.04);
}

TEST_F(CitywideRun, MistakesNameWhatExists) {
  writeScript(
      "0 tap HUD/PowerButton0\n"          // the middle of the path left out
      "0 dump HUD/PlayerControls/Nope\n"  // a parent that exists: its children
      "0 walk 540 3\n");                  // beyond the city's edge, off the walkable ground
  const Result r = run(withArgs({"--seconds", "0.2"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> got = scriptLines(r.out);
  ASSERT_EQ(got.size(), 3u) << r.out;
  EXPECT_EQ(got[0],
            "   0.000 ERROR s.txt:1: tap: no object at 'HUD/PowerButton0'; did you mean "
            "'HUD/PlayerControls/PlayerController/PowerPanel/PowerButton0'?");
  EXPECT_TRUE(
      got[1].starts_with("   0.000 ERROR s.txt:2: dump: no object at "
                         "'HUD/PlayerControls/Nope'; did you mean "
                         "'HUD/PlayerControls/PlayerController', "))
      << got[1];
  EXPECT_TRUE(
      got[2].starts_with("   0.000 ERROR s.txt:3: walk: no way to (540, 3); the nearest "
                         "walkable point is ("))
      << got[2];
}

TEST_F(CitywideRun, TreeMethodsAndPickedFieldsShowWhatIsThere) {
  writeScript(
      "0 tree HUD/PlayerControls/PlayerController\n"
      "0 methods WantedLevel\n"
      "0 dump WantedLevel fleeTime currentProgress nope\n"
      "0 tree\n");
  const Result r = run(withArgs({"--seconds", "0.2"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines(r.out);
  auto has = [&](const std::string& line) {
    return std::find(out.begin(), out.end(), line) != out.end();
  };
  EXPECT_TRUE(has("   0.000 INFO  tree HUD/PlayerControls/PlayerController")) << r.out;
  EXPECT_TRUE(has("   0.000 INFO  tree   PowerPanel [RectTransform, RewardedPowerHandler]"));
  EXPECT_TRUE(has("   0.000 INFO  tree       Ads [RectTransform, Image] (inactive)"));
  EXPECT_TRUE(has("   0.000 INFO  tree WantedLevel [PoliceWantedLevelController]")) << r.out;
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const std::string& l) {
    return l.starts_with(
        "   0.000 INFO  methods WantedLevel: PoliceWantedLevelController: "
        "OnCivilianKilled, OnPolicemanKilled,");
  })) << r.out;
  EXPECT_TRUE(has("   0.000 WARN  s.txt:3: dump: 'WantedLevel' has no field 'nope'")) << r.out;
  // --pretty: the same dump, indented over several lines.
  const Result pretty = run(withArgs({"--seconds", "0.2", "--pretty"}));
  EXPECT_NE(pretty.out.find("   0.000 INFO  dump {\n  \"components\": [\n    {\n      "
                            "\"currentProgress\": 0.0,\n      \"fleeTime\": 3.0,"),
            std::string::npos)
      << pretty.out;
  EXPECT_TRUE(
      has("   0.000 INFO  dump {\"components\":[{\"currentProgress\":0.0,\"fleeTime\":3.0,"
          "\"type\":\"PoliceWantedLevelController\"}],\"path\":\"WantedLevel\"}"))
      << r.out;
}

TEST_F(CitywideRun, TheRunSaysWhatItRunsEachCommandAndHowItEnded) {
  writeScript(
      "0 walk 30 30\n"
      "0.5 tap HUD/PlayerControls/PlayerController/PowerPanel/PowerButton0\n"
      "1 tap \"HUD/No such\"\n");
  const Result r = run(withArgs({"--seconds", "2"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines(r.out);
  ASSERT_GE(out.size(), 5u) << r.out;
  EXPECT_EQ(out.front(),
            "   0.000 INFO  run: scene OpenWorld, seed 1, settings :memory:, script s.txt, 2 s at "
            "60 frames a second");
  auto has = [&](const std::string& line) {
    return std::find(out.begin(), out.end(), line) != out.end();
  };
  EXPECT_TRUE(has("   0.000 INFO  s.txt:1: walk 30 30")) << r.out;
  EXPECT_TRUE(
      has("   0.500 INFO  s.txt:2: tap HUD/PlayerControls/PlayerController/PowerPanel/"
          "PowerButton0"))
      << r.out;
  EXPECT_TRUE(has("   1.000 INFO  s.txt:3: tap \"HUD/No such\"")) << r.out;  // quoted as written
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](const std::string& l) {
                            return l.ends_with(
                                " INFO  s.txt:1: walk 30 30 interrupted: the player was switched "
                                "off (a power or a vehicle took over)");
                          }),
            1)
      << r.out;
  EXPECT_TRUE(
      out.back().starts_with("   2.000 INFO  run: ended at 2.000 s after 120 frames: "
                             "2.000 s of game, "))
      << out.back();
  EXPECT_TRUE(out.back().ends_with(" objects, 0 warnings, 1 error")) << out.back();
}

TEST_F(CitywideRun, ACopiedProgramFindsTheAssetsBesideItOrWhereTheEnvironmentSays) {
  // A copy of the program with a copy of the assets beside it, whose advert interval differs.
  fs::create_directories(dir_ / "bin");
  fs::copy_file(CITYWIDE_EXE, dir_ / "bin" / "citywide");
  fs::copy(CITYWIDE_ASSETS_DIR, dir_ / "bin" / "assets", fs::copy_options::recursive);
  const fs::path config = dir_ / "bin" / "assets" / "openworld.json";
  std::string text = readFile(config);
  const size_t at = text.find("\"gameplayAdSeconds\": \"45\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 25, "\"gameplayAdSeconds\": \"77\"");
  std::ofstream(config) << text;
  writeScript("0 dump GameController adTime\n");
  auto adTime = [](const Result& r) {
    const std::string out = r.out;
    const size_t at = out.find("\"adTime\":");
    return at == std::string::npos ? std::string() : out.substr(at + 9, 4);
  };
  const Result beside =
      run(withArgs({"--seconds", "0.1"}), {}, (dir_ / "bin" / "citywide").string());
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(adTime(beside), "77.0") << beside.out;
  // The environment comes first; the program built in the tree uses its own assets otherwise.
  const Result env = run(withArgs({"--seconds", "0.1"}),
                         {"CITYWIDE_ASSETS=" + (dir_ / "bin" / "assets").string()});
  EXPECT_EQ(adTime(env), "77.0") << env.out;
  EXPECT_EQ(adTime(run(withArgs({"--seconds", "0.1"}))), "45.0");
}

TEST_F(CitywideRun, AReplayPathIsReplacedOnlyBySuccessAndNeverRemoved) {
  std::ofstream(dir_ / "prev.html") << "an earlier replay";
  // A failed run (a mistake in its script) leaves the earlier replay and nothing beside it.
  writeScript("0 tap\n");
  EXPECT_EQ(run(withArgs({"--seconds", "0.1", "--replay", "prev.html"})).status, 2);
  EXPECT_EQ(readFile(dir_ / "prev.html"), "an earlier replay");
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos)
        << "a run leaves no unfinished file behind";
  // Something that is not a regular file is refused, and left alone.
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  writeScript("");
  const Result pipe = run(withArgs({"--seconds", "0.1", "--replay", "pipe"}));
  EXPECT_EQ(pipe.status, 2);
  EXPECT_TRUE(pipe.err.starts_with("citywide: --replay: pipe: not a regular file")) << pipe.err;
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  // A run that succeeds replaces it.
  ASSERT_EQ(run(withArgs({"--seconds", "0.1", "--replay", "prev.html"})).status, 0);
  EXPECT_TRUE(readFile(dir_ / "prev.html").starts_with("<!doctype html>"));
}

TEST_F(CitywideRun, AnotherProgramsDatabaseAsSettingsIsRefusedUntouched) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "scores.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE scores (name TEXT); INSERT INTO scores VALUES ('ada')", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
  }
  const std::string before = readFile(dir_ / "scores.db");
  writeScript("0 dump Nowhere\n");
  const Result r = run({"run", "--seconds", "0.1", "--settings", "scores.db", "--script", "s.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(
      r.err.starts_with("citywide: --settings: 'scores.db' is not a settings file of this "
                        "game (a database of another program: it has no settings table)"))
      << r.err;
  EXPECT_EQ(r.out.find("dump"), std::string::npos) << "nothing ran";
  EXPECT_EQ(readFile(dir_ / "scores.db"), before);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find("corrupt"), std::string::npos);
}

TEST_F(CitywideRun, BadInputLeavesTheDiskAsItWas) {
  // A mistake in the script with a settings file in folders that do not exist yet: none made.
  writeScript("0 tap\n");
  EXPECT_EQ(run(withArgs({"--settings", "new/dir/s.db"})).status, 2);
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  // An unknown scene with a broken settings file: the file is not set aside.
  std::ofstream(dir_ / "broken.db") << "not a database";
  writeScript("");
  EXPECT_EQ(
      run({"run", "--scene", "Nowhere", "--settings", "broken.db", "--script", "s.txt"}).status, 2);
  EXPECT_EQ(readFile(dir_ / "broken.db"), "not a database");
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find("corrupt"), std::string::npos);
}

// What a settings file holds, read with a plain connection after its integrity check; the
// check's own answer is under "integrity".
std::map<std::string, std::string> settingsIn(const fs::path& path) {
  std::map<std::string, std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    out["integrity"] = sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
  }
  auto each = [&](const char* sql, auto&& row) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) row(st);
    sqlite3_finalize(st);
  };
  auto text = [](sqlite3_stmt* st, int i) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return std::string(t ? t : "");
  };
  each("PRAGMA integrity_check", [&](sqlite3_stmt* st) { out["integrity"] += text(st, 0); });
  each("SELECT key, value FROM settings",
       [&](sqlite3_stmt* st) { out["key:" + text(st, 0)] = text(st, 1); });
  sqlite3_close(db);
  return out;
}

// Kill trials: the program is killed with SIGKILL at random moments while it saves settings
// again and again (each mission completed adds a quest and its coins; each scene load saves),
// on one file, run after run. After every kill the file is sound, no saved value went back, and
// quest and coins were saved together; at the end the game starts on it cleanly. A small city
// keeps each load (a save point) quick.
TEST_F(CitywideRun, SettingsSurviveBeingKilledAtRandomMomentsOfSaving) {
  {
    std::ifstream in(std::string(CITYWIDE_ASSETS_DIR) + "/openworld.json");
    nlohmann::json config = nlohmann::json::parse(in);
    config["city"]["citySize"] = 300;
    config["city"]["plazaCount"] = 1;
    config["city"]["spawnPoints"] = {
        {"police", 8}, {"playerVehicle", 2}, {"jetPack", 1}, {"heli", 1}};
    std::ofstream(dir_ / "small.json") << config.dump(1);
  }
  std::string script;
  constexpr int kMissions = 20;
  for (int k = 0; k < kMissions; ++k)
    script += fmt::format("{} call GameController levelcompelet\n{} load OpenWorld\n", k * 0.02,
                          k * 0.02 + 0.01);
  writeScript(script);
  const std::vector<std::string> args = {"run",   "--settings", "s.db",       "--seconds",
                                         "0.4",   "--fps",      "100",        "--script",
                                         "s.txt", "--config",   "small.json", "--quiet"};
  // One whole run first: how long a run lasts here sets the range of the kill moments (at most
  // 1 s, so that a slow build keeps the trial short). Runs vary with the machine's load: each
  // that ends before its kill narrows the range.
  const auto began = std::chrono::steady_clock::now();
  const Result whole = run(args);
  ASSERT_EQ(whole.status, 0) << whole.err;
  int64_t range = std::min<int64_t>(1000000, std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::steady_clock::now() - began)
                                                 .count());
  int quest = std::stoi(settingsIn(dir_ / "s.db")["key:QuestNumber"]);
  ASSERT_EQ(quest, kMissions);

  std::mt19937 random(20261224);
  // A run that ends before its kill counts for the checks but not as a kill.
  constexpr int kKills = 55;
  int killed = 0;
  for (int trial = 0; killed < kKills && trial < 3 * kKills; ++trial) {
    SCOPED_TRACE(fmt::format("trial {}", trial));
    const pid_t pid = start(args);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, range)(random)));
    kill(pid, SIGKILL);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    if (WIFSIGNALED(wstatus))
      ++killed;
    else
      range = range * 3 / 4;
    std::map<std::string, std::string> held = settingsIn(dir_ / "s.db");
    ASSERT_EQ(held["integrity"], "ok");
    const int now = std::stoi(held["key:QuestNumber"]);
    EXPECT_GE(now, quest) << "a saved quest went back";
    EXPECT_EQ(std::stoi(held["key:coins"]), now * 50) << "quest and coins saved apart";
    quest = now;
  }
  EXPECT_EQ(killed, kKills);
  const Result after = run(args);
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out.find("settings"), std::string::npos) << after.out;
  EXPECT_EQ(std::stoi(settingsIn(dir_ / "s.db")["key:QuestNumber"]), quest + kMissions);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find("corrupt"), std::string::npos);
}

TEST_F(CitywideRun, SameSeedAndScriptPrintTheSameLogInTheDocumentedFormat) {
  writeScript(
      fmt::format("0 dump {0}\n"
                  "0.25 teleport 4 0 -4\n"
                  "0.5 dump {0}\n"
                  "1.5 dump Nowhere\n",
                  kPlayerPath));
  const std::vector<std::string> args = withArgs({"--seconds", "2", "--seed", "42"});
  const Result first = run(args);
  const Result second = run(args);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  ASSERT_FALSE(first.out.empty());
  EXPECT_EQ(first.out, second.out);

  for (const std::string& line : lines(first.out)) {
    SCOPED_TRACE(line);
    ASSERT_GE(line.size(), 15u);
    const std::string time = line.substr(0, 8), level = line.substr(9, 5);
    EXPECT_EQ(fmt::format("{:8.3f}", std::stod(time)), time);
    EXPECT_TRUE(level == "INFO " || level == "WARN " || level == "ERROR");
    EXPECT_EQ(line[8], ' ');
    EXPECT_EQ(line[14], ' ');
  }
}

TEST_F(CitywideRun, QuietPrintsOnlyWarningsAndErrors) {
  writeScript(fmt::format("0 dump {}\n0 dump Nowhere\n", kPlayerPath));
  const Result r = run(withArgs({"--seconds", "0.5", "--quiet"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> got = lines(r.out);
  ASSERT_FALSE(got.empty());
  for (const std::string& line : got) EXPECT_NE(line.substr(9, 5), "INFO ") << line;
  EXPECT_EQ(scriptLines(r.out),
            std::vector<std::string>{"   0.000 ERROR s.txt:2: dump: no object at 'Nowhere'"});
}

TEST_F(CitywideRun, BadInputExitsWithOneMessageBeforeAnythingRuns) {
  const struct {
    std::vector<std::string> args;
    std::string script;  // written to s.txt; its first line would print if anything ran
    int status;
    std::string message;  // the start of the one line on stderr
  } cases[] = {
      {{"run", "--bogus"}, "", 2, "citywide: The following argument was not expected: --bogus"},
      {{"--seed", "1"}, "", 2, "citywide: A subcommand is required"},
      {withArgs({"--scene", "Nowhere"}), "0 dump Nowhere\n", 2,
       "citywide: --scene: no scene named 'Nowhere' (scenes: "},
      {withArgs({"--seconds", "0"}), "", 2, "citywide: --seconds: '0' is not a number > 0"},
      {withArgs({"--config", "missing.json"}), "0 dump Nowhere\n", 3,
       "citywide: missing.json: cannot be read: No such file or directory"},
      {withArgs({"--config", "/"}), "0 dump Nowhere\n", 3,
       "citywide: /: cannot be read: Is a directory"},
      {withArgs({"--fps", "abc"}), "", 2, "citywide: --fps: 'abc' is not a number > 0"},
      {withArgs({"--fps", "5000"}), "", 2, "citywide: --fps: '5000' is outside 0.01..1000"},
      {withArgs({"--fps", "1e-300"}), "", 2, "citywide: --fps: '1e-300' is outside 0.01..1000"},
      {withArgs({"--seconds", "1e9"}), "", 2, "citywide: --seconds: '1e9' is more than 10000000"},
      {withArgs({"--threads", "0"}), "", 2,
       "citywide: --threads: '0' is not a whole number from 1 to 64"},
      {withArgs({"--threads", "two"}), "", 2,
       "citywide: --threads: 'two' is not a whole number from 1 to 64"},
      {withArgs({"--seed", "-3"}), "", 2,
       "citywide: --seed: '-3' is not a whole number from 0 to 18446744073709551615"},
      {{"run", "--settings", ":memory:", "--script", "missing.txt"},
       "",
       2,
       "citywide: missing.txt: cannot read the script: No such file or directory"},
      {kShort, "0 dump Nowhere\n1 jump\n", 2, "citywide: s.txt:2: unknown command 'jump' ("},
      {kShort, "0 dump Nowhere\n0.5 teleport 1 2\n", 2,
       "citywide: s.txt:2: teleport takes 3 arguments (X Y Z), got 2"},
      {kShort, "0 dump Nowhere\n2 quit\n1 quit\n", 2,
       "citywide: s.txt:3: time '1' is before time '2' on line 2; times must not decrease"},
      {kShort, "0 dump Nowhere\n1 load Nowhere\n", 2,
       "citywide: s.txt:2: load: no scene named 'Nowhere' (scenes: "},
      // The asset reader's message names the file; the scenes' tests check its wording.
      {withArgs({"--assets", "no-assets"}), "0 dump Nowhere\n", 3, "citywide: no-assets/"},
      {withArgs({"--replay", ""}), "0 dump Nowhere\n", 2,
       "citywide: --replay: the path is empty; give the file to write the replay to"},
      {withArgs({"--replay", "no-dir/r.html"}), "0 dump Nowhere\n", 2,
       "citywide: --replay: no-dir/r.html: No such file or directory"},
      // Settings that are not a regular file (here a link to a device) are refused before
      // SQLite could make a journal beside them.
      {{"run", "--settings", "null", "--script", "s.txt"},
       "0 dump Nowhere\n",
       2,
       "citywide: --settings: 'null' is a character device, not a settings file; give another "
       "file or :memory:"},
      // A run that fails after the replay file was made leaves no file behind.
      {withArgs({"--scene", "Nowhere", "--replay", "r.html"}), "0 dump Nowhere\n", 2,
       "citywide: --scene: no scene named 'Nowhere'"},
  };
  fs::create_symlink("/dev/null", dir_ / "null");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    writeScript(c.script);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out.find("Nowhere"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "r.html"));
    EXPECT_FALSE(fs::exists(dir_ / "null-journal"));
  }
}

TEST_F(CitywideRun, SettingsDefaultToTheUsersDataFolder) {
  writeScript("");
  const fs::path xdg = dir_ / "data";
  const Result r = run({"run", "--seconds", "0.1", "--script", "s.txt"},
                       {"XDG_DATA_HOME=" + xdg.string(), "HOME=" + (dir_ / "home").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(xdg / "citywide" / "settings.db"));
  EXPECT_FALSE(fs::exists(dir_ / "home" / ".local"));
}

// The front end's script walks the menu like a player and its purchases stay stored.
TEST_F(CitywideRun, TheFrontEndScriptBuysUnlocksPlaysAndComesBack) {
  const std::string script = std::string(CITYWIDE_ASSETS_DIR) + "/scripts/frontend.txt";
  const fs::path db = dir_ / "settings.db";
  const Result r = run({"run", "--scene", "NewNewMenu", "--settings", db.string(), "--seconds",
                        "45", "--script", script});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines(r.out);
  // Each step, in this order.
  const char* steps[] = {"roster: first start, 500 coins",
                         "roster: FireManNew2 bought (200 coins)",
                         "roster: FireManNew3 costs 600 coins, 200 held",
                         "roster: FireManNew3 unlocked by a rewarded video (200 coins)",
                         "ads: rewarded video closed before its end; no reward",
                         "coins: 500 for a rewarded video (700 held)",
                         "roster: FireManNew3 selected",
                         "loading: OpenWorld",
                         "Player name==FireManNew3(Clone)",
                         "loading: OpenWorld ready",
                         "ads: mediated interstitial shown",
                         "Power Done   0",
                         "ads: rewarded video closed before its end; no reward",
                         "ads: mediated rewarded video paid",
                         "power one added",
                         "loading: NewNewMenu ready"};
  size_t at = 0;
  for (const char* step : steps) {
    while (at < out.size() && out[at].find(step) == std::string::npos) ++at;
    EXPECT_LT(at, out.size()) << "missing, or out of order: " << step << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find(" ERROR "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" WARN "), std::string::npos) << r.out;
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](const std::string& l) { return l.find("coins: 500") != l.npos; }),
            1);

  auto stored = citywide::platform::SettingsStore::open(db.string());
  EXPECT_EQ(stored->getInt("coins"), 700);
  EXPECT_EQ(stored->getInt("Player0"), 1);
  EXPECT_EQ(stored->getInt("Player1"), 1);
  EXPECT_EQ(stored->getInt("Player2"), 1);
  EXPECT_FALSE(stored->hasKey("Player3"));
  EXPECT_EQ(stored->getInt("PlayerBought"), 2);
  EXPECT_EQ(stored->getInt("gameOpenCounter"), 2);  // the menu was opened twice
  EXPECT_EQ(stored->getInt("otp"), 1);              // the open world was entered
  // One charge at the first start, spent; the early-closed video paid none, the watched one two.
  EXPECT_EQ(stored->getInt("P_SuperP_1"), 2);
}

// The data of a replay page (docs/replay.md).
nlohmann::json replayData(const std::string& page) {
  const std::string open = R"(<script id="replay-data" type="application/json">)";
  const size_t start = page.find(open);
  const size_t end = page.find("</script>", start);
  if (start == std::string::npos || end == std::string::npos) return nullptr;
  return nlohmann::json::parse(page.substr(start + open.size(), end - start - open.size()));
}

TEST_F(CitywideRun, ReplayShowsThePlayerWalkingTheScriptedRoute) {
  // Across the spawn plaza at walking pace (2 m/s).
  writeScript("0 walk 8 0\n6 walk 8 8\n");
  const Result r = run(withArgs({"--seconds", "12", "--replay", "r.html"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json d = replayData(readFile(dir_ / "r.html"));
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d["run"]["scene"], "OpenWorld");
  EXPECT_EQ(d["times"].size(), 121u);  // 0 to 12 s, ten a second
  // The city is on the map: lanes of every kind, buildings, the mesh and each kind of spawn
  // point.
  std::set<std::string> laneKinds, spawnKinds;
  for (const auto& lane : d["map"]["lanes"]) laneKinds.insert(lane["kind"].get<std::string>());
  for (const auto& spawn : d["map"]["spawns"]) spawnKinds.insert(spawn["kind"].get<std::string>());
  EXPECT_TRUE(laneKinds.count("road") && laneKinds.count("junction") &&
              laneKinds.count("sidewalk"));
  EXPECT_EQ(spawnKinds, (std::set<std::string>{"heli", "jetPack", "playerVehicle", "police"}));
  EXPECT_FALSE(d["map"]["blocks"].empty());
  EXPECT_FALSE(d["map"]["navmesh"].empty());

  const nlohmann::json* player = nullptr;
  for (const auto& o : d["objects"])
    if (o["kind"] == "player") player = &o;
  ASSERT_NE(player, nullptr);
  ASSERT_EQ((*player)["spans"].size(), 1u);
  // Where it is at the end: the sum of the differences, near the second goal.
  int x = 0, z = 0;
  for (const auto& v : (*player)["spans"][0]["x"]) x += v.get<int>();
  for (const auto& v : (*player)["spans"][0]["z"]) z += v.get<int>();
  EXPECT_NEAR(x / 10.0, 8, 0.5);
  EXPECT_NEAR(z / 10.0, 8, 0.5);
}

TEST_F(CitywideRun, SameInputsGiveTheSameLogAndReplayByteForByte) {
  // The default run on the default city, twice, each from a fresh copy of one settings file.
  writeScript("");
  ASSERT_EQ(run({"run", "--seconds", "0.1", "--settings", "seed.db", "--script", "s.txt"}).status,
            0);
  const std::string script = std::string(CITYWIDE_ASSETS_DIR) + "/scripts/openworld.txt";
  Result results[2];
  std::string pages[2];
  for (int i = 0; i < 2; ++i) {
    fs::copy_file(dir_ / "seed.db", dir_ / "s.db", fs::copy_options::overwrite_existing);
    results[i] = run(
        {"run", "--seconds", "30", "--settings", "s.db", "--script", script, "--replay", "r.html"});
    ASSERT_EQ(results[i].status, 0) << results[i].err;
    pages[i] = readFile(dir_ / "r.html");
  }
  EXPECT_EQ(results[0].out, results[1].out);
  ASSERT_GT(pages[0].size(), 10000u);
  EXPECT_TRUE(pages[0] == pages[1]) << "the replays differ";
}

// The traffic with its worker (the default, --threads 2) and on the game thread alone
// (--threads 1): each run is the same every time, and in each the pool fills the road and
// parks and re-places cars as the player moves.
TEST_F(CitywideRun, TrafficRunsAreReproducibleWithAndWithoutTheWorker) {
  writeScript(
      "10 dump TrafficSpawner totalFarCars spawned parked worker\n"
      "11 teleport 400 0 400\n"
      "25 dump TrafficSpawner totalFarCars spawned parked worker\n");
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    Result results[2];
    for (Result& r : results) {
      r = run(withArgs({"--seconds", "26", "--threads", threads}));
      ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(results[0].out, results[1].out);
    const std::string& out = results[0].out;
    EXPECT_NE(out.find(std::string("\"worker\":") + (threads[0] == '1' ? "false" : "true")),
              std::string::npos);
    // 80 on the road of a pool of 104 at 10 s and again at 25 s, after the move.
    size_t at = 0;
    int dumps = 0;
    while ((at = out.find("\"totalFarCars\":24", at)) != std::string::npos) ++dumps, ++at;
    EXPECT_EQ(dumps, 2) << out;
    EXPECT_EQ(out.find("\"parked\":0,"), std::string::npos) << "the move parks cars";
  }
}

// FNV-1a, 64 bits: enough to notice any change of a few hundred kilobytes.
std::string fingerprint(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return fmt::format("{:016x}", h);
}

// The default run's outcome, pinned: any change to what it logs or records shows here. When a
// change moves an outcome on purpose, update these with the reason in the commit message.
constexpr const char* kDefaultRunLog = "76329756805354c1";
constexpr const char* kDefaultRunReplay = "f1a6756189af496d";

TEST_F(CitywideRun, TheDefaultRunKeepsItsPinnedLogAndReplay) {
  // The replay records the script's path as given: the same relative path as `make run`'s.
  fs::create_directories(dir_ / "assets/scripts");
  fs::copy_file(std::string(CITYWIDE_ASSETS_DIR) + "/scripts/openworld.txt",
                dir_ / "assets/scripts/openworld.txt");
  const Result r = run({"run", "--settings", ":memory:", "--script", "assets/scripts/openworld.txt",
                        "--replay", "default.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fingerprint(r.out), kDefaultRunLog) << r.out;
  EXPECT_EQ(fingerprint(readFile(dir_ / "default.html")), kDefaultRunReplay);
}

// The script examples of the docs: every fenced block without a language whose lines are all
// script lines ("<time> <command> ...", comments, blank) runs as written, with no error naming
// the script.
std::vector<std::string> scriptExamples(const std::string& markdown) {
  std::vector<std::string> blocks;
  const std::vector<std::string> all = lines(markdown);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind("```", 0) != 0) continue;
    std::string block;
    bool script = all[i] == "```", any = false;  // a block with a language is not a script
    size_t j = i + 1;
    for (; j < all.size() && all[j].rfind("```", 0) != 0; ++j) {
      const std::string& l = all[j];
      block += l + "\n";
      if (l.empty() || l[0] == '#') continue;
      any = true;
      const size_t sp = l.find_first_of(" \t");
      const std::string time = l.substr(0, sp);
      const size_t cmd = sp == std::string::npos ? sp : l.find_first_not_of(" \t", sp);
      script = script && !time.empty() &&
               time.find_first_not_of("0123456789.") == std::string::npos &&
               cmd != std::string::npos && std::islower(static_cast<unsigned char>(l[cmd]));
    }
    if (script && any) blocks.push_back(block);
    i = j;
  }
  return blocks;
}

// The file a script example is named as in its first line ("# adverts.txt"), or "".
std::string exampleFileName(const std::string& block) {
  if (!block.starts_with("# ")) return "";
  const std::string name = block.substr(2, block.find('\n') - 2);
  return name.ends_with(".txt") && name.find(' ') == std::string::npos ? name : "";
}

// Script examples run for 10 s in the open world, unless a command example of the same doc runs
// the example by its file name (another scene, a longer run): that one runs it as written.
TEST_F(CitywideRun, EveryScriptExampleOfTheDocsRunsAsWritten) {
  const fs::path root = fs::path(CITYWIDE_ASSETS_DIR).parent_path();
  int examples = 0;
  for (const char* doc : {"README.md", "docs/script.md", "docs/replay.md"}) {
    const std::string text = readFile(root / doc);
    ASSERT_FALSE(text.empty()) << (root / doc);
    for (const std::string& block : scriptExamples(text)) {
      const std::string name = exampleFileName(block);
      if (!name.empty() && text.find("--script " + name) != std::string::npos) continue;
      ++examples;
      writeScript(block);
      const Result r = run(withArgs({"--seconds", "10"}));
      EXPECT_EQ(r.status, 0) << doc << ":\n" << block << r.err;
      for (const std::string& line : lines(r.out))
        EXPECT_FALSE(
            line.find(" s.txt:") != std::string::npos &&
            (line.find(" ERROR ") != std::string::npos || line.find(" WARN ") != std::string::npos))
            << doc << ":\n"
            << block << line;
    }
  }
  EXPECT_GE(examples, 2) << "the examples of docs/script.md were not found";
}

TEST_F(CitywideRun, BareHelpAndVersionSayHowToUseIt) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--help"}, {"run", "--help"}}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Scenes: NewNewMenu, OpenWorld, Tutorial"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Script commands: tap, down, up,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("citywide run --settings :memory:"), std::string::npos) << r.out;
  }
  const Result v = run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("citywide ", 0), 0u) << v.out;
}

// The command examples of the docs ("citywide run ..." in sh blocks) run as written, from a
// folder that has what they name: the assets, the docs' named script examples, and a script for the
// placeholder names (my.txt, s.txt); a redirection to a file is left out.
TEST_F(CitywideRun, EveryCommandExampleOfTheDocsRunsAsWritten) {
  const fs::path root = fs::path(CITYWIDE_ASSETS_DIR).parent_path();
  fs::create_directory_symlink(CITYWIDE_ASSETS_DIR, dir_ / "assets");
  const std::string scriptDoc = readFile(root / "docs/script.md");
  for (const std::string& block : scriptExamples(scriptDoc))
    if (const std::string name = exampleFileName(block); !name.empty())
      std::ofstream(dir_ / name) << block;
  for (const char* name : {"my.txt", "s.txt"})
    std::ofstream(dir_ / name) << "1 dump GameController\n";
  int examples = 0;
  for (const char* doc : {"README.md", "docs/script.md", "docs/replay.md"}) {
    bool inSh = false;
    for (const std::string& line : lines(readFile(root / doc))) {
      if (line.starts_with("```")) {
        inSh = line == "```sh" && !inSh;
        continue;
      }
      if (!inSh) continue;
      std::string command = line.substr(0, line.find(" >"));
      for (const char* program : {"build/release/src/citywide ", "citywide "})
        if (command.starts_with(program)) command = command.substr(std::strlen(program));
      if (!command.starts_with("run ")) continue;
      std::vector<std::string> args;
      std::istringstream words(command);
      for (std::string w; words >> w;) args.push_back(w);
      ++examples;
      const Result r = run(args, {"HOME=" + dir_.string(), "XDG_DATA_HOME=" + dir_.string()});
      EXPECT_EQ(r.status, 0) << doc << ": " << line << "\n" << r.err;
      for (const std::string& out : lines(r.out))
        EXPECT_FALSE(
            out.find(".txt:") != std::string::npos &&
            (out.find(" ERROR ") != std::string::npos || out.find(" WARN ") != std::string::npos) &&
            out.find("not run") == std::string::npos)
            << doc << ": " << line << "\n"
            << out;
    }
  }
  EXPECT_GE(examples, 5);
}

}  // namespace

namespace {

// The playable mission scripts of assets/scripts/, each run on one settings file (twice unless
// said): each run ends in its result, and what it stores adds up across runs.
TEST_F(CitywideRun, MissionScriptsPlayToTheirEndAndTheirProgressPersists) {
  struct Case {
    const char* script;
    const char* seconds;
    const char* endsWith;  // the dump that shows the result panel on
    // Stored key: its value after the first run and after the second.
    std::vector<std::pair<std::string, std::pair<int, int>>> stored;
    int runs = 2;
  };
  const std::vector<Case> cases = {
      {"quest.txt",
       "11",
       R"("activeSelf":true,"components":[],"path":"HUD/MissionComplete")",
       {{"QuestNumber", {1, 2}}, {"coins", {50, 100}}}},
      // The squad mission shows its reward on the panel and credits no coins; the dealer's
      // progress is never written, so the next run offers the same mission.
      {"gangsters.txt",
       "10",
       R"({"text":"$1500","type":"Text"}],"path":"HUD/MissionPassed/RewardText")",
       {{"coins", {0, 0}}, {"MOfficersDealerMission", {0, 0}}}},
      // The car missions show their reward and credit no coins either, and leave their dealers'
      // progress as it was.
      {"stealcar.txt",
       "12",
       R"({"text":"$2000","type":"Text"}],"path":"HUD/MissionPassed/RewardText")",
       {{"coins", {0, 0}}, {"MCarStollenDealerMission", {0, 0}}}},
      {"stunts.txt",
       "14",
       R"({"text":"$1200","type":"Text"}],"path":"HUD/MissionPassed/RewardText")",
       {{"coins", {0, 0}}, {"MCarStuntsDealerMission", {0, 0}}}},
      // Failed by its countdown: the out-of-time dialog, and closing it ends the mission.
      {"outoftime.txt",
       "26",
       R"("activeSelf":true,"components":[],"path":"HUD/OutOfTimeDialog")",
       {{"coins", {0, 0}}, {"MCarStollenDealerMission", {0, 0}}}},
      // The range's intro plays on the first run only; its completion is stored.
      {"targets.txt",
       "8",
       R"("activeSelf":true,"components":[],"path":"HUD/MissionPassed")",
       {{"ShootingRange", {1, 1}},
        {"taskSceneShootingRange", {1, 1}},
        {"tasOutroSceneShootingRange", {1, 1}}}},
      // Each run drives the next course of the ladder.
      {"stunt.txt",
       "20",
       R"("activeSelf":true,"components":[],"path":"StuntManager/LevelWinCutscene")",
       {{"SelectedStuntLevel", {1, 2}}}},
      // Played once: the fights are the fourth and fifth quests, after which the sequence
      // offers quests at random.
      {"waves.txt",
       "179",
       "enemy chain: the last enemy is gone",
       {{"QuestNumber", {5, 5}}, {"coins", {250, 250}}, {"SequenceCompleted", {1, 1}}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string script = std::string(CITYWIDE_ASSETS_DIR) + "/scripts/" + c.script;
    const std::string db = fmt::format("{}.db", c.script);
    for (int n = 1; n <= c.runs; ++n) {
      const Result r = run({"run", "--settings", db, "--seconds", c.seconds, "--script", script});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(c.endsWith), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find(" ERROR "), std::string::npos) << r.out;
      std::map<std::string, std::string> held = settingsIn(dir_ / db);
      for (const auto& [key, values] : c.stored) {
        // An absent integer key reads as 0.
        const auto it = held.find("key:" + key);
        EXPECT_EQ(it == held.end() ? 0 : std::stoi(it->second),
                  n == 1 ? values.first : values.second)
            << key << " after run " << n;
      }
    }
  }
}

}  // namespace
