#include "platform/runtime/settings.hpp"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/runtime/log.hpp"

namespace citywide::platform {

namespace {

namespace fs = std::filesystem;

// Files of any other version (or none) are not ours and are moved aside as corrupt.
constexpr int kSchemaVersion = 1;

// Compared verbatim with what an existing file holds in sqlite_master. The CHECK keeps every
// row decodable, so a failed write can never leave a value that a later load has to refuse.
constexpr const char* kCreateTable =
    "CREATE TABLE settings ("
    "key TEXT PRIMARY KEY NOT NULL, "
    "type TEXT NOT NULL, "
    "value NOT NULL, "
    "CHECK ((type = 'int' AND typeof(value) = 'integer' "
    "AND value BETWEEN -2147483648 AND 2147483647) "
    "OR (type = 'float' AND typeof(value) = 'real') "
    "OR (type = 'string' AND typeof(value) = 'text'))"
    ") WITHOUT ROWID";

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// std::monostate marks a key deleted since the last save; it reads as absent.
using Value = std::variant<std::monostate, int, float, std::string>;

struct Entry {
  Value value;
  bool pending = false;  // changed since the last save
};

using Cache = std::unordered_map<std::string, Entry, StringHash, std::equal_to<>>;

struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

std::string errorOf(sqlite3* db) {
  std::string text = db ? sqlite3_errmsg(db) : "out of memory";
  if (db && sqlite3_errcode(db) == SQLITE_CANTOPEN && sqlite3_system_errno(db) != 0) {
    text += ": ";
    text += std::strerror(sqlite3_system_errno(db));
  }
  return text;
}

// Runs a statement to completion and resets it for the next use.
bool run(sqlite3* db, sqlite3_stmt* st, std::string& error) {
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) error = errorOf(db);
  sqlite3_reset(st);
  return rc == SQLITE_DONE;
}

void bindKey(sqlite3_stmt* st, const std::string& key) {
  sqlite3_bind_text64(st, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// "<path>.corrupt-YYYYMMDD-HHMMSS" in UTC, so the name does not depend on the machine's time
// zone; "-1", "-2"... are appended while the name (or its journal files) is already taken.
std::string asideName(const std::string& path, std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = path + ".corrupt-" + stamp;
  auto taken = [](const std::string& name) {
    std::error_code ec;
    return fs::exists(name, ec) || fs::exists(name + "-wal", ec) || fs::exists(name + "-shm", ec);
  };
  std::string name = base;
  for (int n = 1; taken(name); ++n) name = base + "-" + std::to_string(n);
  return name;
}

// Whether a write-ahead log with content lies beside the file: its saves are only in the log.
bool hasLog(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path + "-wal", ec);
  return !ec && size > 0;
}

// A URI that opens `path` read-only. `immutable` (allowed only when no log lies beside it,
// which it would ignore) reads without the shared-memory file that a read-only folder or a
// full disk cannot hold.
std::string readOnlyUri(const std::string& path, bool immutable) {
  std::string uri = "file:";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c))
      uri += static_cast<char>(c);
    else
      uri += fmt::format("%{:02X}", c);
  }
  uri += "?mode=ro";
  if (immutable) uri += "&immutable=1";
  return uri;
}

// Why SQLite cannot write `path` where the system can say so plainly (a read-only file system,
// no permission, a full disk), or "" when it cannot.
std::string unwritableCause(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  const std::string dir = folder.empty() ? "." : folder.string();
  if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) return std::strerror(errno);
  if (::access(dir.c_str(), W_OK) != 0)
    return fmt::format("its folder '{}': {}", dir, std::strerror(errno));
  struct statvfs disk {};
  if (::statvfs(dir.c_str(), &disk) == 0 && disk.f_bavail == 0) return "the disk is full";
  return {};
}

// What a path that is not a regular file names, for the refusal.
std::string kindOf(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::fifo:
      return "a pipe";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

}  // namespace

struct SettingsStore::Impl {
  std::string path;  // as given to open(); "" for an in-memory store
  // Null for an in-memory store and for a file store whose file could not be used.
  Db db;
  Stmt begin, commit, rollback, upsert, erase, eraseAll;

  // The whole store. Entries are nodes, so the pointers in `pending` stay valid until the
  // entry is erased, which only save() and deleteAll() do.
  Cache cache;
  std::vector<Cache::value_type*> pending;
  bool pendingDeleteAll = false;

  // The file could not be used: already reported at open, so save() fails silently. The
  // changes stay pending all the same, so that the exit can say which were not saved.
  bool fileUnusable = false;
  // Why the last open failed, which decides what is done with the file: only a file that is
  // truly broken (a failed integrity check, not a database, a wrong version of our own layout)
  // is moved aside; another program's database is refused; a file that cannot be used now (a
  // full disk, an I/O error, a lock, no permission) is left as it is.
  enum class Fault { None, Broken, NotOurs, Unavailable };
  Fault fault = Fault::None;
  std::string refusal;    // why the file was refused, when it was
  bool emptyNow = false;  // a file read only held no table at all
  // One report per run of failed saves; a successful save re-arms it.
  bool saveFailureReported = false;

  template <class T>
  const T* find(std::string_view key) const {
    auto it = cache.find(key);
    return it == cache.end() ? nullptr : std::get_if<T>(&it->second.value);
  }

  void put(std::string_view key, Value value) {
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(std::string(key), Entry{}).first;
    it->second.value = std::move(value);
    if (!it->second.pending) {
      it->second.pending = true;
      pending.push_back(&*it);
    }
  }

  // The pending changes are on disk (or there is no disk): forget them.
  void settle() {
    for (auto* node : pending) {
      node->second.pending = false;
      if (std::holds_alternative<std::monostate>(node->second.value)) cache.erase(node->first);
    }
    pending.clear();
    pendingDeleteAll = false;
  }

  // The keys whose changes are pending, for a report: "coins, QuestNumber", at most a few
  // names and then how many more.
  std::string pendingKeys() const {
    constexpr size_t kNamed = 8;
    std::string out = pendingDeleteAll ? "every key deleted" : "";
    for (size_t i = 0; i < pending.size() && i < kNamed; ++i)
      out += (out.empty() ? "" : ", ") + pending[i]->first;
    if (pending.size() > kNamed) out += fmt::format(" and {} more", pending.size() - kNamed);
    return out;
  }

  // Opens, checks and loads the file at `path`. Returns why the file cannot be used, or "" on
  // success. On failure nothing is kept open, so the file can be moved.
  std::string openFile(bool readOnly = false) {
    fault = Fault::None;
    std::string error = tryOpenFile(readOnly);
    if (!error.empty() && fault == Fault::None) fault = faultOf(db.get());
    if (error.empty()) return error;
    for (Stmt* st : {&begin, &commit, &rollback, &upsert, &erase, &eraseAll}) st->reset();
    db.reset();
    cache.clear();
    return error;
  }

  // A failure SQLite reported: broken for a damaged or non-database file, else unavailable.
  static Fault faultOf(sqlite3* d) {
    if (!d) return Fault::Unavailable;
    const int code = sqlite3_errcode(d) & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_CONSTRAINT
               ? Fault::Broken
               : Fault::Unavailable;
  }

  // `readOnly` reads a file that cannot be written (a read-only or full disk) without
  // creating anything beside it: the store takes its values and writes nothing.
  std::string tryOpenFile(bool readOnly) {
    // SQLite is built to read "file:..." names as URIs, whose parameters could redirect or
    // reopen the store; "./" keeps such a relative path an ordinary file name. The read-only
    // open is a URI of our own making, the path escaped.
    const std::string name = readOnly                    ? readOnlyUri(path, !hasLog(path))
                             : path.starts_with("file:") ? "./" + path
                                                         : path;
    sqlite3* raw = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                               : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK) return errorOf(db.get());
    // Closing would fold the write-ahead log into the file and delete it; a file found bad
    // must be moved aside exactly as it was found. Re-enabled once the file has passed.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    std::string error;
    if (Stmt check = prepare("PRAGMA quick_check", error)) {
      if (sqlite3_step(check.get()) != SQLITE_ROW) return errorOf(db.get());
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
      std::string_view result = text ? text : "no result";
      if (result != "ok") {
        // The report can run to many lines; the first problem is enough to name the fault.
        if (result.starts_with("*** ")) result.remove_prefix(result.find('\n') + 1);
        fault = Fault::Broken;
        return "integrity check failed: " + std::string(result.substr(0, result.find('\n')));
      }
    } else {
      return error;
    }

    if (std::string schema = checkSchema(readOnly); !schema.empty()) return schema;
    if (readOnly) return load();

    // WAL with synchronous=NORMAL: a commit is one append to the log with no fsync, so save()
    // is cheap, and a committed save survives the process being killed at any point (the log
    // is replayed on the next open). It does not promise to survive a power cut or an OS
    // crash; the last saves before one may be lost, but the file stays consistent. Should
    // WAL be unavailable (some network file systems), the default rollback journal keeps the
    // same promise at a higher cost, so the result is deliberately not checked.
    sqlite3_exec(db.get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db.get(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
      return errorOf(db.get());

    if (!(begin = prepare("BEGIN IMMEDIATE", error)) || !(commit = prepare("COMMIT", error)) ||
        !(rollback = prepare("ROLLBACK", error)) ||
        !(upsert = prepare("INSERT INTO settings (key, type, value) VALUES (?1, ?2, ?3) "
                           "ON CONFLICT (key) DO UPDATE SET type = excluded.type, "
                           "value = excluded.value",
                           error)) ||
        !(erase = prepare("DELETE FROM settings WHERE key = ?1", error)) ||
        !(eraseAll = prepare("DELETE FROM settings", error)))
      return error;
    if (std::string failure = load(); !failure.empty()) return failure;
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return {};
  }

  Stmt prepare(const char* sql, std::string& error) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      error = errorOf(db.get());
    return Stmt(st);
  }

  // Creates the table in a file with no schema at all (new or empty); otherwise requires
  // exactly ours. Read only, such a file just has no values (`emptyNow`).
  std::string checkSchema(bool readOnly) {
    std::string error;
    Stmt objects = prepare("SELECT count(*) FROM sqlite_master", error);
    if (!objects) return error;
    if (sqlite3_step(objects.get()) != SQLITE_ROW) return errorOf(db.get());
    if (sqlite3_column_int(objects.get(), 0) == 0) {
      if (readOnly) {
        emptyNow = true;
        return {};
      }
      const std::string create = std::string("BEGIN; ") + kCreateTable +
                                 "; PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                                 "; COMMIT;";
      if (sqlite3_exec(db.get(), create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return errorOf(db.get());
      return {};
    }

    // Ours is the settings table exactly as we create it; a database without it, or with a table
    // of that name laid out otherwise, belongs to another program.
    Stmt table =
        prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'settings'", error);
    if (!table) return error;
    const int rc = sqlite3_step(table.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return errorOf(db.get());
    const auto* sql = rc == SQLITE_ROW
                          ? reinterpret_cast<const char*>(sqlite3_column_text(table.get(), 0))
                          : nullptr;
    if (!sql || std::strcmp(sql, kCreateTable) != 0) {
      fault = Fault::NotOurs;
      return rc == SQLITE_DONE ? "a database of another program: it has no settings table"
                               : "a database of another program: its settings table has another "
                                 "layout";
    }

    Stmt version = prepare("PRAGMA user_version", error);
    if (!version) return error;
    if (sqlite3_step(version.get()) != SQLITE_ROW) return errorOf(db.get());
    const int found = sqlite3_column_int(version.get(), 0);
    if (found != kSchemaVersion) {
      fault = Fault::Broken;
      return "unknown schema version " + std::to_string(found) + ", expected " +
             std::to_string(kSchemaVersion);
    }
    return {};
  }

  std::string load() {
    if (emptyNow) return {};
    std::string error;
    Stmt rows = prepare("SELECT key, type, value FROM settings", error);
    if (!rows) return error;
    sqlite3_stmt* st = rows.get();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string key(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      static_cast<size_t>(sqlite3_column_bytes(st, 0)));
      const std::string_view type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      const int storage = sqlite3_column_type(st, 2);
      Value value;
      if (type == "int" && storage == SQLITE_INTEGER) {
        const sqlite3_int64 v = sqlite3_column_int64(st, 2);
        if (v >= INT32_MIN && v <= INT32_MAX) value = static_cast<int>(v);
      } else if (type == "float" && storage == SQLITE_FLOAT) {
        value = static_cast<float>(sqlite3_column_double(st, 2));
      } else if (type == "string" && storage == SQLITE_TEXT) {
        value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                            static_cast<size_t>(sqlite3_column_bytes(st, 2)));
      }
      if (std::holds_alternative<std::monostate>(value))
        return "the value of key '" + key + "' does not match its type";
      cache.emplace(std::move(key), Entry{std::move(value)});
    }
    if (rc != SQLITE_DONE) return errorOf(db.get());
    return {};
  }

  // Writes the pending changes in one transaction; on failure nothing is written and they
  // stay pending.
  bool write(std::string& error) {
    sqlite3* h = db.get();
    if (!run(h, begin.get(), error)) return false;
    bool ok = !pendingDeleteAll || run(h, eraseAll.get(), error);
    for (size_t i = 0; ok && i < pending.size(); ++i) {
      const auto& [key, entry] = *pending[i];
      sqlite3_stmt* st = nullptr;
      if (const auto* v = std::get_if<int>(&entry.value)) {
        st = upsert.get();
        sqlite3_bind_text(st, 2, "int", -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 3, *v);
      } else if (const auto* f = std::get_if<float>(&entry.value)) {
        st = upsert.get();
        sqlite3_bind_text(st, 2, "float", -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 3, *f);
      } else if (const auto* s = std::get_if<std::string>(&entry.value)) {
        st = upsert.get();
        sqlite3_bind_text(st, 2, "string", -1, SQLITE_STATIC);
        sqlite3_bind_text64(st, 3, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
      } else {
        st = erase.get();
      }
      bindKey(st, key);
      ok = run(h, st, error);
    }
    ok = ok && run(h, commit.get(), error);
    if (!ok && !sqlite3_get_autocommit(h)) {
      std::string ignored;
      run(h, rollback.get(), ignored);
    }
    return ok;
  }
};

SettingsStore::SettingsStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SettingsStore::~SettingsStore() = default;

std::unique_ptr<SettingsStore> SettingsStore::inMemory() {
  return std::unique_ptr<SettingsStore>(new SettingsStore(std::make_unique<Impl>()));
}

std::unique_ptr<SettingsStore> SettingsStore::open(const std::string& path, WallClock clock) {
  if (path == ":memory:") return inMemory();
  if (!clock) clock = [] { return std::chrono::system_clock::now(); };

  auto impl = std::make_unique<Impl>();
  impl->path = path;
  const auto keepInMemory = [&impl] {
    impl->fileUnusable = true;
    return std::unique_ptr<SettingsStore>(new SettingsStore(std::move(impl)));
  };
  constexpr const char* kInMemoryOnly = "settings are kept in memory only and will not be saved";

  if (path.empty()) {
    log::error("settings file '' cannot be opened (no path given); {}", kInMemoryOnly);
    return keepInMemory();
  }

  std::error_code ec;
  // Only a regular file (or nothing yet) can hold settings; anything else at the path (a
  // folder, a device) is refused before SQLite could create a journal beside it.
  if (const fs::file_status status = fs::status(path, ec);
      fs::exists(status) && !fs::is_regular_file(status)) {
    impl->refusal = "'" + path + "' is " + kindOf(status) + ", not a settings file";
    return keepInMemory();
  }
  const fs::path folder = fs::path(path).parent_path();
  std::string reason;
  if (!folder.empty() && !fs::create_directories(folder, ec) && ec)
    reason = "cannot create folder '" + folder.string() + "': " + ec.message();
  else
    reason = impl->openFile();
  if (reason.empty()) return std::unique_ptr<SettingsStore>(new SettingsStore(std::move(impl)));

  // Another program's database is refused: the caller stops (the command exits), the file
  // is left exactly as it is.
  if (impl->fault == Impl::Fault::NotOurs) {
    impl->refusal = "'" + path + "' is not a settings file of this game (" + reason + ")";
    return keepInMemory();
  }
  // Only a regular file found broken is moved aside; anything else at the path (nothing, a
  // folder), or a file that cannot be used just now (a full disk, a lock, an I/O error), is
  // left alone and the game plays on in memory.
  // The report names the system's cause where there is one (SQLite's can name another).
  if (impl->fault == Impl::Fault::Unavailable)
    if (std::string cause = unwritableCause(path); !cause.empty()) reason = std::move(cause);
  if (!fs::is_regular_file(path, ec)) {
    log::error("settings file '{}' cannot be opened ({}); {}", path, reason, kInMemoryOnly);
    return keepInMemory();
  }
  // A file that cannot be written just now is read as it is, so the game plays on with the
  // player's values.
  if (impl->fault == Impl::Fault::Unavailable) {
    if (impl->openFile(true).empty()) {
      impl->db.reset();
      log::error("settings file '{}' cannot be written ({}); playing with its saved values, {}",
                 path, reason, "changes are kept in memory only and will not be saved");
    } else {
      log::error("settings file '{}' cannot be opened ({}); {}", path, reason, kInMemoryOnly);
    }
    return keepInMemory();
  }

  const std::string aside = asideName(path, clock());
  fs::rename(path, aside, ec);
  if (ec) {
    log::error("settings file '{}' cannot be used ({}) and cannot be moved aside ({}); {}", path,
               reason, ec.message(), kInMemoryOnly);
    return keepInMemory();
  }
  // The journal files belong to the bad file; left behind, they would be replayed into the
  // new one. A failure here cannot happen once the main file has moved within its folder.
  for (const char* suffix : {"-wal", "-shm"}) {
    if (fs::exists(path + suffix, ec)) fs::rename(path + suffix, aside + suffix, ec);
  }

  if (std::string fresh = impl->openFile(); !fresh.empty()) {
    log::error(
        "settings file '{}' cannot be used ({}); moved it aside to '{}' but cannot create a "
        "new one ({}); {}",
        path, reason, aside, fresh, kInMemoryOnly);
    return keepInMemory();
  }
  log::error(
      "settings file '{}' cannot be used ({}); moved it aside to '{}' and starting with empty "
      "settings",
      path, reason, aside);
  return std::unique_ptr<SettingsStore>(new SettingsStore(std::move(impl)));
}

const std::string& SettingsStore::refusal() const {
  return impl_->refusal;
}

int SettingsStore::getInt(std::string_view key, int defaultValue) const {
  const int* v = impl_->find<int>(key);
  return v ? *v : defaultValue;
}

float SettingsStore::getFloat(std::string_view key, float defaultValue) const {
  const float* v = impl_->find<float>(key);
  return v ? *v : defaultValue;
}

std::string SettingsStore::getString(std::string_view key, std::string_view defaultValue) const {
  const std::string* v = impl_->find<std::string>(key);
  return v ? *v : std::string(defaultValue);
}

bool SettingsStore::hasKey(std::string_view key) const {
  auto it = impl_->cache.find(key);
  return it != impl_->cache.end() && !std::holds_alternative<std::monostate>(it->second.value);
}

void SettingsStore::setInt(std::string_view key, int value) {
  impl_->put(key, value);
}

void SettingsStore::setFloat(std::string_view key, float value) {
  // SQLite stores NaN as NULL, which would make every later save fail; refuse it up front.
  if (std::isnan(value)) {
    log::error("settings key '{}' not set: NaN cannot be stored", key);
    return;
  }
  impl_->put(key, value);
}

void SettingsStore::setString(std::string_view key, std::string_view value) {
  impl_->put(key, std::string(value));
}

void SettingsStore::deleteKey(std::string_view key) {
  // A key absent from the cache is absent from the file too (or about to be, after a pending
  // delete-all), so only present keys need a pending delete.
  if (hasKey(key)) impl_->put(key, std::monostate{});
}

void SettingsStore::deleteAll() {
  impl_->cache.clear();
  impl_->pending.clear();
  impl_->pendingDeleteAll = true;
}

bool SettingsStore::save() {
  Impl& s = *impl_;
  if (!s.db) {
    if (s.fileUnusable) return false;
    s.settle();
    return true;
  }
  if (s.pending.empty() && !s.pendingDeleteAll) return true;
  std::string error;
  if (!s.write(error)) {
    if (!s.saveFailureReported)
      log::error(
          "settings file '{}' could not be saved ({}); the changes stay in memory and the "
          "next save tries again",
          s.path, error);
    s.saveFailureReported = true;
    return false;
  }
  s.settle();
  s.saveFailureReported = false;
  return true;
}

bool SettingsStore::saveAtExit() {
  Impl& s = *impl_;
  const bool anything = !s.pending.empty() || s.pendingDeleteAll;
  if (s.fileUnusable) {
    if (anything)
      log::error("settings file '{}' was not written this run; these changes are lost: {}", s.path,
                 s.pendingKeys());
    return !anything;
  }
  if (!s.db) {
    s.settle();
    return true;
  }
  if (!anything) return true;
  std::string error;
  if (!s.write(error)) {
    log::error("settings file '{}' could not be saved at exit ({}); these changes are lost: {}",
               s.path, error, s.pendingKeys());
    return false;
  }
  s.settle();
  s.saveFailureReported = false;
  return true;
}

const std::string& SettingsStore::path() const {
  return impl_->path;
}

}  // namespace citywide::platform
