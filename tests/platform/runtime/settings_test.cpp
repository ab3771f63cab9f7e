/*
 * Checks a key-value settings store kept in an SQLite file by writing values, saving, closing or
 * killing the store, then opening the same path again and reading back. In-memory cases run as
 * plain tests, while the rest share a fixture that gives each test its own temporary folder.
 * Helpers damage a file's bytes, edit it through a plain SQLite connection, or put a failing file
 * system under the store. Reports are checked through log::Capture, which has to be created before
 * the call whose report is counted. Where files are compared byte for byte or opened again, the
 * store is usually destroyed first, so that what it writes while closing is part of the result.
 */
#include "platform/runtime/settings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <variant>

#include "platform/runtime/log.hpp"

namespace citywide::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Stored = std::variant<int, float, std::string>;

// Every case reads back exactly what was written, and only as the type it was written as.
void expectHolds(const SettingsStore& store, const std::string& key, const Stored& want) {
  SCOPED_TRACE("key '" + key + "'");
  ASSERT_TRUE(store.hasKey(key));
  // The fallbacks -7, -7.5f and "none" match no value used in these tests, so a getter of the
  // wrong type that converted the value, or returned 0, would be caught. For a stored 500, getInt
  // gives 500 while getFloat must give back -7.5f.
  if (const int* v = std::get_if<int>(&want)) {
    EXPECT_EQ(store.getInt(key, -7), *v);
    EXPECT_EQ(store.getFloat(key, -7.5f), -7.5f);
    EXPECT_EQ(store.getString(key, "none"), "none");
  } else if (const float* f = std::get_if<float>(&want)) {
    EXPECT_EQ(store.getFloat(key, -7.5f), *f);
    EXPECT_EQ(store.getInt(key, -7), -7);
    EXPECT_EQ(store.getString(key, "none"), "none");
  } else {
    EXPECT_EQ(store.getString(key, "none"), std::get<std::string>(want));
    EXPECT_EQ(store.getInt(key, -7), -7);
    EXPECT_EQ(store.getFloat(key, -7.5f), -7.5f);
  }
}

// A variant holds one alternative at a time and get_if returns null for the others, so one setter
// runs per call.
void put(SettingsStore& store, const std::string& key, const Stored& value) {
  if (const int* v = std::get_if<int>(&value)) store.setInt(key, *v);
  if (const float* f = std::get_if<float>(&value)) store.setFloat(key, *f);
  if (const auto* s = std::get_if<std::string>(&value)) store.setString(key, *s);
}

// A file that cannot be opened reads as an empty string, so comparing with known non-empty content
// also proves that the file exists.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string& path, std::string_view bytes, std::streamoff at = 0) {
  // Opening for both reading and writing keeps the existing bytes, so a patch at an offset leaves
  // the rest of the file alone. That mode fails when the file does not exist, and the second open
  // then creates it; a successful open also clears the stream's failed state.
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!out) out.open(path, std::ios::out | std::ios::binary);
  out.seekp(at);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs SQL on a file with a plain connection, as another program would.
void runSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A disk that fills up on demand: SQLite's default file system, with every write failing as
// on a full disk (SQLITE_FULL) while `full` is set, and every file opened for writing refused
// as on a read-only file system while `readOnly` is. Installed as the default for the scope's
// lifetime, so the store under test uses it unchanged.
class FullDisk {
 public:
  FullDisk() {
    // Null asks for the current default, so this has to come before our own registration, which
    // takes that place.
    real_ = sqlite3_vfs_find(nullptr);
    // The copy keeps every function of the real file system; only the name, the file size, the
    // open call and the private pointer are replaced below.
    vfs_ = *real_;
    vfs_.zName = "full-disk";
    // SQLite allocates this many bytes for each open file, which must hold our header and the real
    // file's state after it.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.xOpen = &FullDisk::open;
    vfs_.pAppData = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullDisk() {
    // SQLite holds a pointer to vfs_ while it is registered, and open files point into this
    // object. Stores opened through it must therefore be gone first, which is why the tests
    // declare the disk before the store.
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  // The registered address and pAppData both point at this very object, so a copy would not be the
  // one SQLite calls.
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool full = false;
  bool readOnly = false;

 private:
  // Our file in front, the real one's state right behind it.
  struct File {
    // Must stay the first member: SQLite passes a pointer to this part, and of() casts it back to
    // the whole File.
    sqlite3_file base;
    // The callbacks are plain functions without captures, so this is how a write finds the flags
    // of its disk.
    FullDisk* disk;
    // One File past this is the first byte after the header, matching the sum set in szOsFile.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File& of(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags,
                  int* outFlags) {
    auto* disk = static_cast<FullDisk*>(vfs->pAppData);
    File& file = of(f);
    // SQLite may call xClose on a file whose open failed if its method table is set, so the table
    // stays null until the real open has succeeded.
    file.base.pMethods = nullptr;
    file.disk = disk;
    // Refuses just the opens that ask for write access; a read-only open still goes through, so a
    // store can fall back to reading the values.
    if (disk->readOnly && (flags & SQLITE_OPEN_READWRITE)) return SQLITE_CANTOPEN;
    // The real file system is passed in place of ours, because its open may use its own pAppData,
    // which in our copy points to the FullDisk.
    const int rc = disk->real_->xOpen(disk->real_, name, file.real(), flags, outFlags);
    if (rc != SQLITE_OK || !file.real()->pMethods) return rc;
    // Copying the real table first keeps its iVersion, which tells SQLite which methods exist;
    // forward() then replaces the entries. The table is shared by all files of this disk, and each
    // call still looks up its own real file's methods.
    disk->methods_ = *file.real()->pMethods;
    forward(disk->methods_);
    file.base.pMethods = &disk->methods_;
    return rc;
  }

  // Every call goes to the real file; a write fails while the disk is full.
  static void forward(sqlite3_io_methods& m) {
    m.xClose = [](sqlite3_file* f) { return of(f).real()->pMethods->xClose(of(f).real()); };
    m.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
      return of(f).real()->pMethods->xRead(of(f).real(), b, n, at);
    };
    m.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
      // The flag is read at each write, so setting it also affects files that are already open,
      // such as the database of a running store.
      if (of(f).disk->full) return SQLITE_FULL;
      return of(f).real()->pMethods->xWrite(of(f).real(), b, n, at);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
      return of(f).real()->pMethods->xTruncate(of(f).real(), n);
    };
    m.xSync = [](sqlite3_file* f, int flags) {
      return of(f).real()->pMethods->xSync(of(f).real(), flags);
    };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
      return of(f).real()->pMethods->xFileSize(of(f).real(), n);
    };
    m.xLock = [](sqlite3_file* f, int l) { return of(f).real()->pMethods->xLock(of(f).real(), l); };
    m.xUnlock = [](sqlite3_file* f, int l) {
      return of(f).real()->pMethods->xUnlock(of(f).real(), l);
    };
    m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return of(f).real()->pMethods->xCheckReservedLock(of(f).real(), out);
    };
    m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return of(f).real()->pMethods->xFileControl(of(f).real(), op, arg);
    };
    m.xSectorSize = [](sqlite3_file* f) {
      return of(f).real()->pMethods->xSectorSize(of(f).real());
    };
    m.xDeviceCharacteristics = [](sqlite3_file* f) {
      return of(f).real()->pMethods->xDeviceCharacteristics(of(f).real());
    };
    // Version 1 tables have no shared-memory methods, and version 2 tables have no xFetch and
    // xUnfetch. Stopping here and below avoids offering SQLite a call that the real file does not
    // define.
    if (m.iVersion < 2) return;
    m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      return of(f).real()->pMethods->xShmMap(of(f).real(), page, size, extend, out);
    };
    m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return of(f).real()->pMethods->xShmLock(of(f).real(), offset, n, flags);
    };
    m.xShmBarrier = [](sqlite3_file* f) { of(f).real()->pMethods->xShmBarrier(of(f).real()); };
    m.xShmUnmap = [](sqlite3_file* f, int remove) {
      return of(f).real()->pMethods->xShmUnmap(of(f).real(), remove);
    };
    if (m.iVersion < 3) return;
    m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
      return of(f).real()->pMethods->xFetch(of(f).real(), at, n, out);
    };
    m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
      return of(f).real()->pMethods->xUnfetch(of(f).real(), at, p);
    };
  }

  // The default found at construction, which opens the real files and becomes the default again at
  // destruction.
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};  // the real file's, forwarding; one kind of file is opened
};

// 2024-03-05 07:08:09 UTC.
SettingsStore::WallClock fixedClock() {
  return [] { return std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h + 8min + 9s; };
}
// The time of fixedClock() as the store writes it into the name: 2024-03-05 07:08:09 becomes
// 20240305-070809. With a real clock the tests could not predict where a broken file goes.
constexpr const char* kAsideSuffix = ".corrupt-20240305-070809";

TEST(SettingsStoreTest, InMemoryStoresStartEmptyAndReadDefaults) {
  // The name ":memory:" must act like inMemory(): no path, no stored values, and a save that
  // succeeds although there is no file to write.
  std::unique_ptr<SettingsStore> stores[] = {SettingsStore::inMemory(),
                                             SettingsStore::open(":memory:")};
  for (auto& store : stores) {
    EXPECT_EQ(store->path(), "");
    EXPECT_FALSE(store->hasKey("coins"));
    EXPECT_EQ(store->getInt("coins"), 0);
    EXPECT_EQ(store->getFloat("volume"), 0.0f);
    EXPECT_EQ(store->getString("name"), "");
    EXPECT_EQ(store->getInt("coins", 500), 500);
    EXPECT_EQ(store->getFloat("volume", 1.0f), 1.0f);
    EXPECT_EQ(store->getString("name", "Hero"), "Hero");

    store->setInt("coins", 5);
    EXPECT_TRUE(store->save());
    EXPECT_EQ(store->getInt("coins"), 5);
  }
}

TEST(SettingsStoreTest, SettingAnotherTypeReplacesTheValue) {
  auto store = SettingsStore::inMemory();
  // Goes from int to float to string and back to int, so each step would show a value of the
  // former type that was left behind.
  const Stored sequence[] = {7, 0.5f, std::string("seven"), 8};
  for (const Stored& value : sequence) {
    put(*store, "k", value);
    expectHolds(*store, "k", value);
  }
}

TEST(SettingsStoreTest, NaNIsRefusedAndReportedWithTheKey) {
  auto store = SettingsStore::inMemory();
  store->setFloat("volume", 0.5f);
  log::Capture log;
  // SQLite stores a NaN as NULL, so it could not be read back as a float. The refused call must
  // leave the earlier 0.5 in place rather than clear the key.
  store->setFloat("volume", std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(log.countContaining("'volume'", log::Level::Error), 1);
  EXPECT_EQ(store->getFloat("volume"), 0.5f);
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "settings-XXXXXX";
    // mkdtemp replaces the X characters inside the string itself, so pattern holds the real folder
    // name afterwards. A failed assertion here keeps the test body from running.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // A folder that does not exist yet: open() creates it.
    path_ = dir_ + "/profile/settings.db";
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed cleanup cannot turn into a test
    // failure.
    fs::remove_all(dir_, ec);
  }

  std::string dir_;
  std::string path_;
};

TEST_F(SettingsFileTest, ValuesAndTheirTypesSurviveReopen) {
  const std::pair<std::string, Stored> cases[] = {
      {"coins", 500},
      {"lowest", INT_MIN},
      {"highest", INT_MAX},
      {"Tutorial", 6676},
      {"volume", 0.75f},
      {"whole float", 1.0f},  // must not come back as the integer 1
      {"zero float", 0.0f},
      {"tiny float", -3.25e-7f},
      {"infinite", std::numeric_limits<float>::infinity()},
      {"name", std::string("Hero")},
      {"numeric text", std::string("42")},  // must not come back as the integer 42
      {"empty text", std::string()},
      {"unicode text", std::string("Zoë ✓ 東京")},
      {"text with NUL", std::string("a\0b", 3)},
      {"it's", 1},
      {"\"quoted\"", 2},
      {"a;b", 3},
      {"'); DROP TABLE settings; --", 4},
      {"x' OR '1'='1", 5},
      {"", 6},
      {"Selected Level", 7},
      {"ключ", 8},
      {"line\nbreak", 9},
  };
  {
    // The inner block destroys this store before the next open, so the values below come from the
    // file and not from memory.
    auto store = SettingsStore::open(path_);
    EXPECT_EQ(store->path(), path_);
    for (const auto& [key, value] : cases) put(*store, key, value);
    ASSERT_TRUE(store->save());
  }
  log::Capture log;
  auto store = SettingsStore::open(path_);
  EXPECT_TRUE(log.lines().empty());
  for (const auto& [key, value] : cases) expectHolds(*store, key, value);
  // This key was never written, but another one starts with x and a quote; cutting that key at its
  // quote would make this one appear.
  EXPECT_FALSE(store->hasKey("x"));
}

TEST_F(SettingsFileTest, SavedValuesSurviveTheProcessBeingKilled) {
  // The child reports through its exit status, because failed expectations in it would not reach
  // the parent's test result: 1 means a save failed, 2 means the kill did not take effect.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    auto store = SettingsStore::open(path_);
    store->setInt("coins", 1);
    if (!store->save()) _exit(1);
    // Overwrites a value that was already saved, so the parent must find 1234 from the second save
    // and not 1 from the first.
    store->setInt("coins", 1234);
    store->setFloat("volume", 0.25f);
    store->setString("name", "Hero");
    if (!store->save()) _exit(1);
    // SIGKILL cannot be caught and runs no destructors, so nothing but the two saves can have put
    // the values on disk.
    raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
  // The store was never closed, so the saves are still only in the write-ahead log.
  EXPECT_TRUE(fs::exists(path_ + "-wal"));

  log::Capture log;
  auto store = SettingsStore::open(path_);
  // Recovering saves from the write-ahead log is ordinary work for the store and must not be
  // reported as a problem.
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(store->getInt("coins"), 1234);
  EXPECT_EQ(store->getFloat("volume"), 0.25f);
  EXPECT_EQ(store->getString("name"), "Hero");
}

TEST_F(SettingsFileTest, DeleteKeyRemovesOnlyThatKey) {
  {
    auto store = SettingsStore::open(path_);
    store->setInt("x' OR '1'='1", 1);
    store->setInt("x", 2);
    store->setInt("y", 3);
    store->setInt("never saved", 4);
    ASSERT_TRUE(store->save());

    // Spliced into SQL as text, this key would make the condition true for every row. That "x"
    // still holds 2 after the save shows the key is handled as data.
    store->deleteKey("x' OR '1'='1");
    store->deleteKey("y");
    store->setInt("y", 30);  // deleted and set again before the save: the new value wins
    store->deleteKey("absent");
    EXPECT_FALSE(store->hasKey("x' OR '1'='1"));
    EXPECT_EQ(store->getInt("x' OR '1'='1", -1), -1);
    ASSERT_TRUE(store->save());
  }
  auto store = SettingsStore::open(path_);
  EXPECT_FALSE(store->hasKey("x' OR '1'='1"));
  EXPECT_EQ(store->getInt("x"), 2);
  EXPECT_EQ(store->getInt("y"), 30);
  EXPECT_FALSE(store->hasKey("absent"));
}

TEST_F(SettingsFileTest, DeleteAllEmptiesTheStore) {
  {
    auto store = SettingsStore::open(path_);
    store->setInt("coins", 500);
    store->setString("name", "Hero");
    ASSERT_TRUE(store->save());

    // Takes effect in memory at once and in the file at the next save. The order of calls counts:
    // Player0 is set afterwards and has to survive that same save.
    store->deleteAll();
    EXPECT_FALSE(store->hasKey("coins"));
    EXPECT_EQ(store->getString("name"), "");
    store->setInt("Player0", 1);  // written after the delete-all, so it stays
    ASSERT_TRUE(store->save());
  }
  {
    auto store = SettingsStore::open(path_);
    EXPECT_FALSE(store->hasKey("coins"));
    EXPECT_FALSE(store->hasKey("name"));
    EXPECT_EQ(store->getInt("Player0"), 1);
    // Here nothing is set after the delete-all, so the save has to carry out the clearing alone.
    store->deleteAll();
    ASSERT_TRUE(store->save());
  }
  auto store = SettingsStore::open(path_);
  EXPECT_FALSE(store->hasKey("Player0"));
}

TEST_F(SettingsFileTest, CorruptFileIsReportedOnceMovedAsideAndReplaced) {
  struct Case {
    const char* name;
    // Leaves a file at the path that the store must reject; reason is the text its report must
    // then contain.
    void (*make)(const std::string& path);
    const char* reason;
  };
  const Case cases[] = {
      {"garbage",
       [](const std::string& p) { writeFile(p, std::string(3000, '\x5a') + "not a database"); },
       "file is not a database"},
      {"damaged page",
       [](const std::string& p) {
         {
           // Three hundred rows make the file grow past its first page, so there is content at
           // offset 4096 to damage. The block closes the store first, so the rows are in the main
           // file and no connection is using it.
           auto store = SettingsStore::open(p);
           for (int i = 0; i < 300; ++i) store->setString("key" + std::to_string(i), "value");
           ASSERT_TRUE(store->save());
         }
         // Overwrites bytes 4096 to 4195 and leaves the header on the first page intact. The file
         // still opens as a database, and it takes the integrity check to find the damage.
         writeFile(p, std::string(100, '\xa5'), 4096);  // the second page
       },
       "integrity check failed"},
      {"an older or newer version of ours",
       [](const std::string& p) {
         { SettingsStore::open(p); }
         runSql(p, "PRAGMA user_version = 7");
       },
       "unknown schema version 7"},
      {"value not of its type",
       [](const std::string& p) {
         { SettingsStore::open(p); }
         // Turning the constraint checks off lets this connection insert the text 'lots' under the
         // type 'int', which the table would otherwise reject. The store must find the bad row
         // when it opens the file.
         runSql(p,
                "PRAGMA ignore_check_constraints = ON; "
                "INSERT INTO settings VALUES ('coins', 'int', 'lots')");
       },
       "CHECK constraint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + c.name + "/settings.db";
    fs::create_directories(fs::path(path).parent_path());
    c.make(path);
    // Taken before the store sees the file, so the copy moved aside can be compared byte for byte.
    const std::string bad = readFile(path);
    const std::string aside = path + kAsideSuffix;

    log::Capture log;
    auto store = SettingsStore::open(path, fixedClock());
    // Must be an assertion that stops the test, since the next line reads the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    const log::Line line = log.lines()[0];
    EXPECT_EQ(line.level, log::Level::Error);
    EXPECT_NE(line.text.find("'" + path + "'"), std::string::npos) << line.text;
    EXPECT_NE(line.text.find(c.reason), std::string::npos) << line.text;
    EXPECT_NE(line.text.find("'" + aside + "'"), std::string::npos) << line.text;
    EXPECT_EQ(readFile(aside), bad);

    // The damaged files held one or the other of these keys in some cases; the replacement starts
    // empty and takes over nothing from them.
    EXPECT_FALSE(store->hasKey("coins"));
    EXPECT_FALSE(store->hasKey("key1"));
    store->setInt("coins", 9);
    ASSERT_TRUE(store->save());
    // Without this, the assignment below would open the new store while the old one still had the
    // file open.
    store.reset();
    store = SettingsStore::open(path, fixedClock());
    EXPECT_EQ(store->getInt("coins"), 9);
    // Still the one line from the first open: the replacement is a sound file and opens without a
    // report.
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

// Another program's database is not ours to move or change: the store refuses it and leaves
// it as it was (the command then exits with bad input).
TEST_F(SettingsFileTest, AnotherProgramsDatabaseIsRefusedAndLeftAlone) {
  // The second case has a table with the store's own table name but other columns, so the name
  // alone must not make a file count as ours.
  const struct {
    const char* name;
    const char* sql;
  } cases[] = {
      {"other tables", "CREATE TABLE scores (name TEXT, points INTEGER)"},
      {"a settings table of its own", "CREATE TABLE settings (k TEXT, v TEXT)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + c.name + "/settings.db";
    fs::create_directories(fs::path(path).parent_path());
    runSql(path, c.sql);
    const std::string before = readFile(path);
    log::Capture log;
    auto store = SettingsStore::open(path, fixedClock());
    EXPECT_NE(store->refusal().find("'" + path + "' is not a settings file of this game"),
              std::string::npos)
        << store->refusal();
    EXPECT_FALSE(store->save());
    // Closed before the comparison, so a write made while closing would show up too.
    store.reset();
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(fs::exists(path + kAsideSuffix));
  }
}

// A sound file that cannot be used just now (here another program holds it locked; a full disk
// or an I/O error are the same) is not moved aside: the game plays on in memory, says so once,
// and the file keeps every value for the next run.
TEST_F(SettingsFileTest, AFileThatCannotBeUsedNowIsLeftAsItIs) {
  fs::create_directories(fs::path(path_).parent_path());
  {
    auto store = SettingsStore::open(path_, fixedClock());
    store->setInt("coins", 1000);
    store->setInt("QuestNumber", 4);
    ASSERT_TRUE(store->save());
  }
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
  // In write-ahead mode BEGIN EXCLUSIVE alone still lets other connections read; the exclusive
  // locking mode keeps them out as well.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  {
    log::Capture log;
    auto store = SettingsStore::open(path_, fixedClock());
    EXPECT_EQ(log.countContaining("'" + path_ + "'", log::Level::Error), 1);
    // A refusal is for files that are not settings files. A locked one gives a usable store in
    // memory, whose save() returns false.
    EXPECT_TRUE(store->refusal().empty());
    EXPECT_FALSE(fs::exists(path_ + kAsideSuffix)) << "a locked file is not broken";
    store->setInt("coins", 5);
    EXPECT_FALSE(store->save());
  }
  // In exclusive locking mode a connection keeps its locks after the transaction ends, so it is
  // the close that frees the file for the next open.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  auto store = SettingsStore::open(path_, fixedClock());
  // The 5 set while the file was locked lived in memory only, so the file still has 1000.
  EXPECT_EQ(store->getInt("coins"), 1000);
  EXPECT_EQ(store->getInt("QuestNumber"), 4);
}

TEST_F(SettingsFileTest, MovedAsideNameAvoidsEarlierOnesAndTakesTheJournals) {
  fs::create_directories(dir_ + "/profile");
  // The name the store would pick first is already in use, so it has to add "-1" and leave the
  // earlier file alone.
  const std::string taken = path_ + kAsideSuffix;
  writeFile(taken, "earlier");
  writeFile(path_, "garbage that is no database at all");
  writeFile(path_ + "-wal", "old log");

  log::Capture log;
  auto store = SettingsStore::open(path_, fixedClock());
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(readFile(taken), "earlier");
  EXPECT_EQ(readFile(taken + "-1"), "garbage that is no database at all");
  // The journal follows its database under the same new name:
  // settings.db.corrupt-20240305-070809-1 gets "-wal" added. Left under the first name, it would
  // sit beside a database it does not belong to.
  EXPECT_EQ(readFile(taken + "-1-wal"), "old log");
  EXPECT_FALSE(fs::exists(taken + "-wal"));
  EXPECT_FALSE(store->hasKey("coins"));
  EXPECT_TRUE(store->save());
}

TEST_F(SettingsFileTest, UnusablePathKeepsTheStoreInMemoryAndReportsOnce) {
  // A regular file stands where the path needs a folder, so the folder cannot be created.
  writeFile(dir_ + "/a file", "x");
  for (const std::string& path : {dir_ + "/a file/settings.db"}) {
    SCOPED_TRACE(path);
    log::Capture log;
    auto store = SettingsStore::open(path, fixedClock());
    EXPECT_EQ(log.countContaining("'" + path + "'", log::Level::Error), 1);

    store->setInt("coins", 3);
    EXPECT_EQ(store->getInt("coins"), 3);
    EXPECT_FALSE(store->save());
    store->setInt("coins", 4);
    EXPECT_FALSE(store->save());
    EXPECT_EQ(store->getInt("coins"), 4);
    // The report at open covers the whole run: the two failed saves add no line of their own.
    EXPECT_EQ(log.lines().size(), 1u);
  }
  EXPECT_EQ(readFile(dir_ + "/a file"), "x");
}

// Only a regular file can hold settings: a folder, a device (here through a link to one) or a
// pipe at the path is refused as it is, with nothing made beside it.
TEST_F(SettingsFileTest, APathThatIsNotARegularFileIsRefusedAndNothingMadeBesideIt) {
  fs::create_directories(dir_ + "/a folder");
  fs::create_symlink("/dev/null", dir_ + "/null");
  // A plain open of a pipe for reading waits until a writer appears, so the store has to look at
  // the kind of file before it opens it.
  ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0644), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"/a folder", "is a folder"}, {"/null", "is a character device"}, {"/pipe", "is a pipe"}};
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    log::Capture log;
    auto store = SettingsStore::open(dir_ + name, fixedClock());
    EXPECT_EQ(store->refusal(), "'" + dir_ + name + "' " + kind + ", not a settings file");
    EXPECT_TRUE(log.lines().empty()) << "the caller reports a refusal";
  }
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.insert(entry.path().filename());
  // Comparing the whole listing catches any journal, new database or moved file, whatever its
  // name.
  EXPECT_EQ(left, (std::set<std::string>{"a folder", "null", "pipe"}));
  EXPECT_TRUE(fs::is_empty(dir_ + "/a folder"));
}

TEST_F(SettingsFileTest, FailedSaveIsReportedOnceAndKeepsTheChangesForTheNextSave) {
  auto store = SettingsStore::open(path_);
  store->setInt("kept", 1);
  ASSERT_TRUE(store->save());

  // Another connection holds the write lock, so every save fails until it lets go.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // Takes the write lock without changing anything; rolling back is enough to release it.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  log::Capture log;
  store->setInt("coins", 10);
  store->deleteKey("kept");
  EXPECT_FALSE(store->save());
  // Added after the first failure, so the save that works has to write changes from both rounds:
  // coins, the removal of "kept", and name.
  store->setString("name", "Hero");
  EXPECT_FALSE(store->save());
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.countContaining("'" + path_ + "'", log::Level::Error), 1);

  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(store->save());
  store.reset();

  store = SettingsStore::open(path_);
  EXPECT_EQ(store->getInt("coins"), 10);
  EXPECT_EQ(store->getString("name"), "Hero");
  EXPECT_FALSE(store->hasKey("kept"));
  EXPECT_EQ(log.lines().size(), 1u);
}

// A nearly full disk: a save that fails keeps every change for the next save point, which
// writes them once there is room; the exit save reports its failure even after an earlier one
// was reported, and names what is lost.
TEST_F(SettingsFileTest, AFullDiskLosesNothingThatALaterSaveCanWriteAndSaysWhatIsLost) {
  FullDisk disk;
  auto store = SettingsStore::open(path_);
  store->setInt("coins", 1000);
  ASSERT_TRUE(store->save());

  log::Capture log;
  disk.full = true;
  store->setInt("coins", 16000);
  store->setInt("QuestNumber", 2);
  EXPECT_FALSE(store->save());
  EXPECT_FALSE(store->save());
  EXPECT_EQ(log.countContaining("could not be saved (database or disk is full)", log::Level::Error),
            1);
  disk.full = false;
  EXPECT_TRUE(store->save()) << "the next save point writes what the failed ones kept";
  // A second store on the same file reads what is on disk, not what the first one holds in memory.
  EXPECT_EQ(SettingsStore::open(path_)->getInt("coins"), 16000);

  disk.full = true;
  store->setInt("coins", 31000);
  EXPECT_FALSE(store->save());
  EXPECT_FALSE(store->saveAtExit());
  EXPECT_EQ(log.countContaining("could not be saved at exit (database or disk is full); these "
                                "changes are lost: coins",
                                log::Level::Error),
            1);
  // Room is back before the store closes, yet 16000 is expected below: the 31000 reported as lost
  // at exit is not written later by the destructor.
  disk.full = false;
  store.reset();
  store = SettingsStore::open(path_);
  EXPECT_EQ(store->getInt("coins"), 16000);
  EXPECT_EQ(store->getInt("QuestNumber"), 2);
}

// A store whose file could not be used says at exit which changes of the run were not saved;
// one with nothing changed says nothing.
TEST_F(SettingsFileTest, AnUnusableFileSaysAtExitWhichChangesWereNotSaved) {
  writeFile(dir_ + "/a file", "x");
  const std::string unusable = dir_ + "/a file/settings.db";
  {
    log::Capture log;
    auto store = SettingsStore::open(unusable);
    // With no change waiting there is nothing to lose, so the exit save succeeds even though the
    // file cannot be used.
    EXPECT_TRUE(store->saveAtExit());
    EXPECT_EQ(log.lines().size(), 1u) << "the report at open only";
  }
  log::Capture log;
  auto store = SettingsStore::open(unusable);
  // Ten changes are more than the report lists by name: it gives key0 to key7 and counts the other
  // two as "2 more".
  for (int i = 0; i < 10; ++i) store->setInt(fmt::format("key{}", i), i);
  EXPECT_FALSE(store->save());
  EXPECT_FALSE(store->saveAtExit());
  EXPECT_EQ(log.countContaining("was not written this run; these changes are lost: key0, key1, "
                                "key2, key3, key4, key5, key6, key7 and 2 more",
                                log::Level::Error),
            1);
}

// A sound file on a disk that cannot be written (read-only, or full before the run starts) is
// read as it is: the game plays with the player's values, writes nothing, and says so once.
TEST_F(SettingsFileTest, AFileThatCannotBeWrittenIsPlayedFromItsValues) {
  {
    auto store = SettingsStore::open(path_);
    store->setInt("coins", 1000);
    store->setString("name", "Hero");
    ASSERT_TRUE(store->save());
  }
  const std::string before = readFile(path_);
  FullDisk disk;
  // Set after the file was written normally, so the next open is refused write access and has to
  // fall back to reading.
  disk.readOnly = true;
  log::Capture log;
  auto store = SettingsStore::open(path_, fixedClock());
  EXPECT_TRUE(store->refusal().empty());
  EXPECT_EQ(store->getInt("coins"), 1000);
  EXPECT_EQ(store->getString("name"), "Hero");
  EXPECT_EQ(log.countContaining("cannot be written", log::Level::Error), 1);
  EXPECT_EQ(log.countContaining("playing with its saved values", log::Level::Error), 1);
  store->setInt("coins", 2000);
  EXPECT_FALSE(store->save());
  // The change is kept for this run although it could not be saved; the comparison below shows
  // that the file did not get it.
  EXPECT_EQ(store->getInt("coins"), 2000);
  store.reset();
  disk.readOnly = false;
  EXPECT_EQ(readFile(path_), before);
  EXPECT_FALSE(fs::exists(path_ + kAsideSuffix));
}

TEST_F(SettingsFileTest, NaNDoesNotBlockLaterSaves) {
  auto store = SettingsStore::open(path_);
  // A refused value must not stay among the waiting changes, where it could make the next save
  // fail along with the valid coins.
  store->setFloat("volume", std::numeric_limits<float>::quiet_NaN());
  store->setInt("coins", 5);
  ASSERT_TRUE(store->save());
  store.reset();
  store = SettingsStore::open(path_);
  EXPECT_EQ(store->getInt("coins"), 5);
  EXPECT_FALSE(store->hasKey("volume"));
}

// SQLite would read a "file:" name as a URI whose parameters change where and how the store
// is kept; a path is only ever a file name.
TEST_F(SettingsFileTest, PathThatLooksLikeAUriIsAnOrdinaryFile) {
  const fs::path cwd = fs::current_path();
  // The name has to begin with "file:" to look like a URI, so it must be relative, and the working
  // folder is moved to keep the file inside the test's folder.
  fs::current_path(dir_);
  const std::string path = "file:settings.db?mode=memory";
  {
    auto store = SettingsStore::open(path);
    store->setInt("coins", 7);
    EXPECT_TRUE(store->save());
  }
  // Read as a URI, the name would ask for a database in memory: no file would appear and the
  // second open would find 0 coins. Both results are stored first, so the working folder is
  // restored before they are checked and before the fixture removes the test's folder.
  const bool created = fs::is_regular_file(path);
  const int coins = SettingsStore::open(path)->getInt("coins");
  fs::current_path(cwd);
  EXPECT_TRUE(created);
  EXPECT_EQ(coins, 7);
}

}  // namespace
}  // namespace citywide::platform
