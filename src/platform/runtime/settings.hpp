#pragma once
// The persistent key-value settings store: integer, float and string values by key.
//
// Reads come from an in-memory copy; `set*` changes that copy and `save()` writes every change
// since the last save in one SQLite transaction. Once `save()` returns, the values survive the
// process being killed (WAL journal). A missing, unreadable or corrupt file never stops the
// game: it is reported once, a corrupt file is moved aside under a timestamped name, and the
// store starts empty; a sound file that cannot be written (a read-only or full disk) is played
// from its values and left as it is. The runtime saves at scene change and at exit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace citywide::platform {

class SettingsStore {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // The date a reproducible run reads: 2027-01-01 00:00:00 UTC plus `seconds` (the run's real
  // time), so code reading the wall clock cannot make two equal runs differ.
  static std::chrono::system_clock::time_point runDate(double seconds) {
    const auto start = std::chrono::sys_days{std::chrono::year{2027} / 1 / 1};
    return std::chrono::system_clock::time_point(start) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(
               std::chrono::duration<double>(seconds));
  }

  // An in-memory store (nothing reaches disk); what tests use.
  static std::unique_ptr<SettingsStore> inMemory();
  // A store backed by the SQLite file at `path` (":memory:" gives an in-memory store). Parent
  // folders are created. `clock` names the moved-aside file of a corrupt store.
  static std::unique_ptr<SettingsStore> open(const std::string& path, WallClock clock = {});
  // Why the path was refused (another program's database, or not a regular file: both left
  // untouched), or empty.
  // A refused store works in memory only; the command treats a refusal as bad input.
  const std::string& refusal() const;

  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Absent keys read 0, 0.0 and "" (or the given default). A key holds one value of one
  // type; reading it as another type gives the default.
  int getInt(std::string_view key, int defaultValue = 0) const;
  float getFloat(std::string_view key, float defaultValue = 0.0f) const;
  std::string getString(std::string_view key, std::string_view defaultValue = {}) const;
  bool hasKey(std::string_view key) const;

  void setInt(std::string_view key, int value);
  void setFloat(std::string_view key, float value);
  void setString(std::string_view key, std::string_view value);
  void deleteKey(std::string_view key);
  void deleteAll();

  // Writes every change since the last save. Returns false (and logs once per run of failed
  // saves) when the file cannot be written; the values stay in memory and the next save tries
  // again.
  bool save();
  // The last save of a run (the runtime's, at exit): as save(), but a failure is always
  // reported, naming the keys whose changes are lost. A store whose file could not be used
  // from the start says the same of every change the run made.
  bool saveAtExit();

  // The file this store reads and writes, or "" for an in-memory store.
  const std::string& path() const;

 private:
  struct Impl;
  explicit SettingsStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace citywide::platform
