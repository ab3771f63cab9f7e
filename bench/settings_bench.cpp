// The settings store: one set-and-save on a file (the cost of a save at scene change or after a
// purchase) and one read (what game code pays per lookup). Each runs beside its baseline: the
// same transaction on plain SQLite, and a lookup in a plain hash map.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <unordered_map>

#include "platform/runtime/settings.hpp"

namespace {

using citywide::platform::SettingsStore;
namespace fs = std::filesystem;

// A fresh folder in /tmp per benchmark, removed when it ends.
class BenchFolder {
 public:
  explicit BenchFolder(const char* name)
      : dir_(fs::path("/tmp") /
             ("citywide-settings-bench-" + std::to_string(getpid()) + "-" + name)) {
    fs::remove_all(dir_);
  }
  ~BenchFolder() { fs::remove_all(dir_); }
  std::string file() const { return (dir_ / "settings.db").string(); }

 private:
  fs::path dir_;
};

// A store the size of a real profile, so the save and the lookup do not run on a toy.
void fillProfile(SettingsStore& store) {
  for (int i = 0; i < 100; ++i) store.setInt("Player" + std::to_string(i), i % 2);
  store.setInt("coins", 500);
  store.save();
}

void BM_SetAndSave(benchmark::State& state) {
  BenchFolder folder("save");
  auto store = SettingsStore::open(folder.file());
  fillProfile(*store);
  int coins = 0;
  for (auto _ : state) {
    store->setInt("coins", ++coins);
    if (!store->save()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SetAndSave)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// The same transaction written straight to SQLite with the same journal settings.
void BM_SetAndSavePlainSqlite(benchmark::State& state) {
  BenchFolder folder("plain");
  { fillProfile(*SettingsStore::open(folder.file())); }
  sqlite3* db = nullptr;
  sqlite3_open(folder.file().c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO settings (key, type, value) VALUES ('coins', 'int', ?1) "
                     "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value",
                     -1, &upsert, nullptr);
  sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
  int coins = 0;
  for (auto _ : state) {
    sqlite3_step(begin);
    sqlite3_reset(begin);
    sqlite3_bind_int(upsert, 1, ++coins);
    sqlite3_step(upsert);
    sqlite3_reset(upsert);
    if (sqlite3_step(commit) != SQLITE_DONE) state.SkipWithError("commit failed");
    sqlite3_reset(commit);
  }
  sqlite3_finalize(begin);
  sqlite3_finalize(upsert);
  sqlite3_finalize(commit);
  sqlite3_close(db);
}
BENCHMARK(BM_SetAndSavePlainSqlite)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_GetInt(benchmark::State& state) {
  BenchFolder folder("read");
  auto store = SettingsStore::open(folder.file());
  fillProfile(*store);
  for (auto _ : state) benchmark::DoNotOptimize(store->getInt("coins"));
}
BENCHMARK(BM_GetInt);

void BM_GetIntPlainMap(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < 100; ++i) map["Player" + std::to_string(i)] = i % 2;
  map["coins"] = 500;
  const std::string key = "coins";
  for (auto _ : state) benchmark::DoNotOptimize(map.find(key)->second);
}
BENCHMARK(BM_GetIntPlainMap);

}  // namespace
