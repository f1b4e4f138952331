/*
 * Exercises ConfigStore, which keeps the app configuration and backup pairs in config.json and the
 * event history in backup-log.json, inside one folder. Each test builds a store over a temporary
 * folder with a fake wall clock and in-memory defaults, then inspects what it leaves on disk. That
 * covers exact bytes, the previous config kept as a backup, damaged files set aside under
 * time-stamped names, recovery, size and nesting limits, leftover temporaries, permissions, the
 * event cap, delayed log writes and change signals. Some cases drop privileges or mount a small
 * tmpfs to force read and write failures.
 */
#include "store/ConfigStore.h"

#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "platform/fakes/FakeWallClock.h"
#include "platform/fakes/MemoryUserDefaults.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/TempTree.h"
#include "support/ChildProcess.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

// Counts every exception allocation in the process. A test reads it before and after a load to
// show that skipping unreadable records throws nothing.
std::atomic<int> g_exceptionsThrown{0};

// C++ exceptions thrown by this process so far.
int exceptionsThrown()
{
    return g_exceptionsThrown.load();
}

} // namespace

// Every exception thrown is made here first: counted, then handed on to the runtime's own.
extern "C" void* __cxa_allocate_exception(std::size_t size) noexcept
{
    ++g_exceptionsThrown;
    // The runtime's own allocator is looked up once, on first use, as the next definition of the
    // same symbol after this one.
    static const auto allocate =
        reinterpret_cast<void* (*)(std::size_t) noexcept>(::dlsym(RTLD_NEXT, "__cxa_allocate_exception"));
    return allocate(size);
}

namespace {

// Seconds and milliseconds default to zero, so times stay whole unless a test asks for a fraction.
QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

// The id and name are fixed unless given, so pairs made with the defaults compare equal and share
// one id.
BackupPair samplePair(const char* id = "6f1c3e2a-9b7d-4c1e-8a2f-0123456789ab", const char* name = "Photos")
{
    BackupPair pair;
    pair.id = QUuid::fromString(QString::fromLatin1(id));
    pair.name = QString::fromLatin1(name);
    pair.sourceURL = "/home/ada/Photos";
    pair.destinationURL = "/media/ada/Backup";
    pair.createdAt = utc(2026, 3, 1, 9, 30);
    return pair;
}

// Each event gets a fresh random id but the sample pair's id. n goes into filesAffected, so tests
// can tell which events survived trimming.
BackupEvent sampleEvent(int n)
{
    BackupEvent event;
    event.id = QUuid::createUuid();
    event.pairId = samplePair().id;
    event.timestamp = utc(2026, 3, 1, 9, 30);
    event.filesAffected = n;
    return event;
}

// A config.json body holding one pair with the given name.
std::string configWithPair(const char* name)
{
    AppConfig config;
    // The manual interval gives recovery tests a literal to replace in the text, and a value to
    // check after loading.
    config.backupInterval = AppConfig::BackupInterval::manual;
    const platform::Json file{{"appConfig", config.toJson()}, {"pairs", {samplePair("6f1c3e2a-9b7d-4c1e-8a2f-0123456789ab", name).toJson()}}};
    return platform::encodeJsonPretty(file);
}

// The most memory this process has held so far.
std::int64_t peakResidentBytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, hence the factor of 1024.
    return std::int64_t(usage.ru_maxrss) * 1024;
}

ino_t inodeOf(const fs::path& path)
{
    struct stat st {};
    // Gives 0 when stat fails.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    // lstat describes a symbolic link itself rather than its target, and only the permission bits
    // are kept.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the process's umask for one scope.
struct ScopedUmask {
    // umask returns the previous mask, which the destructor puts back so later tests see the usual
    // one.
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    mode_t previous;
};

class ConfigStoreTest : public ::testing::Test {
protected:
    fs::path dir() const { return m_root / "Larkfold"; }
    fs::path file(const char* name) const { return dir() / name; }
    void put(const char* name, const std::string& content)
    {
        fs::create_directories(dir());
        writeFile(file(name), content);
    }

    TempDir m_root;
    // Every set-aside file name carries this clock's time, which is why the tests all expect the
    // same suffix.
    platform::FakeWallClock m_clock{utc(2026, 12, 10, 9, 30)};
    platform::MemoryUserDefaults m_defaults;
    // Holds pointers to the defaults and clock declared above, so both must exist when this member
    // is built and outlive every store that uses it.
    const ConfigStore::Environment m_environment{&m_defaults, &m_clock};
};

} // namespace

TEST_F(ConfigStoreTest, FirstLaunchCreatesTheFolderAndWritesNothing)
{
    {
        // Constructing creates the folder but writes no file until something is saved.
        ConfigStore store(dir(), m_environment);
        EXPECT_TRUE(fs::is_directory(dir()));
        EXPECT_TRUE(fs::is_empty(dir()));
        EXPECT_TRUE(store.pairs().empty());
        EXPECT_EQ(store.appConfig(), AppConfig{});
        EXPECT_TRUE(store.events().empty());
        store.save();
    }
    // save writes both files even when they are empty. The log is the compact "[]", and no backup
    // appears because there was no earlier config.json to keep.
    EXPECT_EQ(readFile(file("config.json")), platform::encodeJsonPretty(platform::Json{{"appConfig", AppConfig{}.toJson()}, {"pairs", platform::Json::array()}}));
    EXPECT_EQ(readFile(file("backup-log.json")), "[]");
    EXPECT_FALSE(fs::exists(file("config.json.backup")));
}

TEST_F(ConfigStoreTest, ConfigFileBytes)
{
    ConfigStore store(dir(), m_environment);
    AppConfig config;
    config.backupInterval = AppConfig::BackupInterval::thirtyMinutes;
    config.notificationLevel = AppConfig::NotificationLevel::dailySummary;
    config.launchAtLogin = false;
    config.hasCompletedOnboarding = true;
    config.bandwidthMode = AppConfig::BandwidthMode::quiet;
    store.setAppConfig(config);
    BackupPair pair = samplePair();
    pair.name = QStringLiteral("Ada's \"Photos\" / 2026");
    pair.destinationURL = "/media/ada/My Drive";
    pair.destinationBookmark = QByteArray("dst");
    pair.createdAt = utc(2026, 3, 1, 9, 30, 0, 500);
    pair.lastBackupAt = utc(2026, 3, 2, 10, 0, 5);
    pair.lastBackupFileCount = 12;
    pair.lastBackupByteCount = 5'000'000'000;
    pair.profile = BackupProfile::photography;
    // addPair writes config.json at once; the next line reads it back with no explicit save.
    store.addPair(pair);

    // In the expected text, keys are sorted and slashes escaped. Paths are stored as file URLs
    // with a trailing slash and a percent-encoded space, the bookmark bytes are encoded as text,
    // and ids are upper case. The half second of createdAt is dropped from the written time.
    EXPECT_EQ(readFile(file("config.json")), R"({
  "appConfig": {
    "backupInterval": "30min",
    "bandwidthMode": "quiet",
    "hasCompletedOnboarding": true,
    "launchAtLogin": false,
    "notificationLevel": "dailySummary",
    "trashReminderEnabled": true
  },
  "pairs": [
    {
      "createdAt": "2026-03-01T09:30:00Z",
      "destinationBookmark": "ZHN0",
      "destinationURL": "file:\/\/\/media\/ada\/My%20Drive\/",
      "didSuggestProfile": false,
      "id": "6F1C3E2A-9B7D-4C1E-8A2F-0123456789AB",
      "isEnabled": true,
      "lastBackupAt": "2026-03-02T10:00:05Z",
      "lastBackupByteCount": 5000000000,
      "lastBackupFileCount": 12,
      "name": "Ada's \"Photos\" \/ 2026",
      "profile": "photography",
      "sourceURL": "file:\/\/\/home\/ada\/Photos\/"
    }
  ]
})");

    BackupEvent event;
    event.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000a"));
    event.pairId = pair.id;
    event.timestamp = utc(2026, 3, 2, 10, 0, 5);
    event.type = BackupEvent::EventType::backup;
    event.filesAffected = 12;
    event.bytesTransferred = 4096;
    event.duration = 2.5;
    // addEvent does not write the log by itself, so save is called to flush it before the file is
    // read.
    store.addEvent(event);
    store.save();
    EXPECT_EQ(readFile(file("backup-log.json")), R"([
  {
    "bytesTransferred": 4096,
    "duration": 2.5,
    "filesAffected": 12,
    "id": "00000000-0000-4000-8000-00000000000A",
    "pairId": "6F1C3E2A-9B7D-4C1E-8A2F-0123456789AB",
    "timestamp": "2026-03-02T10:00:05Z",
    "type": "backup"
  }
])");

    // A second store reads back what the first wrote; the fraction of a second is gone.
    ConfigStore again(dir(), m_environment);
    // The read-back pair has lost its 500 ms, so the expected pair is set to the whole second
    // before comparing.
    pair.createdAt = utc(2026, 3, 1, 9, 30);
    EXPECT_EQ(again.pairs(), std::vector<BackupPair>{pair});
    EXPECT_EQ(again.appConfig(), config);
    ASSERT_EQ(again.events().size(), 1u);
    EXPECT_EQ(again.events()[0].id, event.id);
}

TEST_F(ConfigStoreTest, SaveKeepsThePreviousFileAsBackup)
{
    {
        ConfigStore store(dir(), m_environment);
        // The first write has no earlier file to keep, so no backup exists yet.
        store.addPair(samplePair());
        EXPECT_FALSE(fs::exists(file("config.json.backup")));
    }
    const std::string first = readFile(file("config.json"));
    ConfigStore store(dir(), m_environment);
    BackupPair renamed = samplePair();
    renamed.name = QStringLiteral("Renamed");
    store.updatePair(renamed);
    // Each save first copies the current file to the backup, so after a save the backup holds what
    // the file held before it.
    EXPECT_EQ(readFile(file("config.json.backup")), first);
    const std::string second = readFile(file("config.json"));
    EXPECT_NE(second, first);
    store.save();
    EXPECT_EQ(readFile(file("config.json.backup")), second);
}

TEST_F(ConfigStoreTest, UnusableConfigIsSetAsideAndTheBackupRecovers)
{
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"bad JSON", "{\"appConfig\": "},
        {"wrong type", R"({"appConfig": [], "pairs": []})"},
        {"pairs missing", R"({"appConfig": {"backupInterval": "1hr", "notificationLevel": "errorsOnly", "launchAtLogin": true, "hasCompletedOnboarding": false}})"},
        {"unknown enumeration value", [] {
             std::string text = configWithPair("Broken");
             // An interval name the code doesn't know leaves the JSON well formed, but the value
             // unreadable.
             text.replace(text.find("\"manual\""), 8, "\"weekly\"");
             return text;
         }()},
        {"date with a fraction", [] {
             std::string text = configWithPair("Broken");
             // Only whole-second times are accepted, and one fractional time rejects the whole
             // file.
             text.replace(text.find("09:30:00Z"), 9, "09:30:00.500Z");
             return text;
         }()},
        {"pair without createdAt", [] {
             platform::Json file = platform::parseJson(configWithPair("Broken"));
             // A pair without a required date spoils the whole file, not only that pair.
             file["pairs"][0].erase("createdAt");
             return platform::encodeJsonPretty(file);
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so one case's set-aside file cannot affect the
        // next.
        fs::remove_all(dir());
        put("config.json", c.content);
        put("config.json.backup", configWithPair("From backup"));
        LogCapture log;
        ConfigStore store(dir(), m_environment);

        ASSERT_EQ(store.pairs().size(), 1u);
        EXPECT_EQ(store.pairs()[0].name, "From backup");
        EXPECT_EQ(store.appConfig().backupInterval, AppConfig::BackupInterval::manual);
        EXPECT_EQ(log.count("Failed to load config.json: ", "ConfigStore"), 1);
        EXPECT_EQ(log.count("Recovered from config.json.backup", "ConfigStore"), 1);
        // The unusable file is renamed aside with the clock's time in its name, byte for byte as
        // it was.
        EXPECT_EQ(readFile(file("config.json.damaged-20261210T093000Z")), c.content);
        // The recovered state is written at once; the good backup stays as it was.
        EXPECT_EQ(readFile(file("config.json")), configWithPair("From backup"));
        EXPECT_EQ(readFile(file("config.json.backup")), configWithPair("From backup"));
    }
}

TEST_F(ConfigStoreTest, UnusableConfigWithoutBackupNeverBecomesTheBackup)
{
    put("config.json", "not json");
    {
        ConfigStore store(dir(), m_environment);
        EXPECT_TRUE(store.pairs().empty());
        // With no backup to recover from, the damaged file is only moved aside. config.json stays
        // absent until the first save.
        EXPECT_FALSE(fs::exists(file("config.json")));
        store.addPair(samplePair());
        store.addPair(samplePair("00000000-0000-4000-8000-000000000002", "Second"));
    }
    EXPECT_EQ(readFile(file("config.json.damaged-20261210T093000Z")), "not json");
    // The first save had no file to keep; the second kept the one this process wrote.
    EXPECT_EQ(platform::parseJson(readFile(file("config.json")))["pairs"].size(), 2u);
    EXPECT_EQ(platform::parseJson(readFile(file("config.json.backup")))["pairs"].size(), 1u);
}

TEST_F(ConfigStoreTest, BothUnusableStartFromDefaultsAndKeepBothAside)
{
    put("config.json", "[1, 2");
    put("config.json.backup", "{}");
    // A set-aside file already holds this time's name, so the new one gets a "-2" suffix instead
    // of overwriting it.
    put("config.json.damaged-20261210T093000Z", "an earlier one");
    LogCapture log;
    {
        ConfigStore store(dir(), m_environment);
        EXPECT_TRUE(store.pairs().empty());
        EXPECT_EQ(store.appConfig(), AppConfig{});
        EXPECT_EQ(log.count("Backup recovery also failed: ", "ConfigStore"), 1);
        store.addPair(samplePair());
    }
    EXPECT_EQ(readFile(file("config.json.damaged-20261210T093000Z")), "an earlier one");
    EXPECT_EQ(readFile(file("config.json.damaged-20261210T093000Z-2")), "[1, 2");
    EXPECT_EQ(readFile(file("config.json.backup.damaged-20261210T093000Z")), "{}");
    // Both originals were moved aside, so the single save that followed had no earlier file to
    // copy into a backup.
    EXPECT_FALSE(fs::exists(file("config.json.backup")));
    EXPECT_EQ(platform::parseJson(readFile(file("config.json")))["pairs"].size(), 1u);
}

TEST_F(ConfigStoreTest, BackupWithoutConfigIsRecovered)
{
    // What a launch leaves when it set the damaged file aside and then could not write the
    // recovered one (a full disk, a crash): no "config.json", only the good backup.
    put("config.json.damaged-20261201T080000Z", "not json");
    put("config.json.backup", configWithPair("From backup"));
    LogCapture log;
    {
        ConfigStore store(dir(), m_environment);
        ASSERT_EQ(store.pairs().size(), 1u);
        EXPECT_EQ(store.pairs()[0].name, "From backup");
        EXPECT_EQ(log.count("Recovered from config.json.backup", "ConfigStore"), 1);
        EXPECT_EQ(readFile(file("config.json")), configWithPair("From backup"));
        store.addPair(samplePair("00000000-0000-4000-8000-000000000002", "Second"));
        store.save();
    }
    EXPECT_EQ(platform::parseJson(readFile(file("config.json")))["pairs"].size(), 2u);
    // Recovery leaves an older set-aside file untouched.
    EXPECT_EQ(readFile(file("config.json.damaged-20261201T080000Z")), "not json");
}

TEST_F(ConfigStoreTest, HugeOrDeeplyNestedFilesAreRefusedWithoutParsing)
{
    // One byte over the limit, made of '[' so it would also fail the nesting check. The expected
    // reason shows that the size check runs first.
    const std::string huge(std::size_t(ConfigStore::kMaxFileBytes) + 1, '[');
    // Balanced, but 100000 levels deep, far past the limit of 32.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* what;
        const char* name;
        const std::string& content;
        const char* reason;
    } cases[] = {
        {"a huge config.json", "config.json", huge, "Too large to read: 16 MB (at most 16 MB)"},
        {"a deep config.json", "config.json", deep, "Nested more than 32 levels deep"},
        {"a huge backup-log.json", "backup-log.json", huge, "Too large to read: "},
        {"a deep backup-log.json", "backup-log.json", deep, "Nested more than 32 levels deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir());
        put(c.name, c.content);
        put("config.json.backup", configWithPair("From backup"));
        const std::int64_t peakBefore = peakResidentBytes();
        LogCapture log;
        ConfigStore store(dir(), m_environment);
        // Parsing either file would take many times its size.
        EXPECT_LT(peakResidentBytes() - peakBefore, 4 * ConfigStore::kMaxFileBytes);
        EXPECT_EQ(log.count(QStringLiteral("Failed to load %1: ").arg(QLatin1String(c.name)) + QLatin1String(c.reason),
                            "ConfigStore"),
                  1);
        EXPECT_TRUE(store.events().empty());
        ASSERT_EQ(store.pairs().size(), 1u);
        // In the log cases config.json is absent, so the pair still comes from the backup. Only
        // the config cases check the set-aside copy, whose size shows it was kept whole.
        if (std::string_view(c.name) == "config.json") {
            EXPECT_EQ(store.pairs()[0].name, "From backup");
            EXPECT_EQ(fs::file_size(file("config.json.damaged-20261210T093000Z")), c.content.size());
        }
    }

    // Brackets inside a string are text, not nesting.
    fs::remove_all(dir());
    // A hundred '[' followed by a quote and a brace, all escaped inside a JSON string. The nesting
    // check must skip string contents and their escapes.
    const std::string name = std::string(100, '[') + "\"{";
    put("config.json", configWithPair(name.c_str()));
    ConfigStore store(dir(), m_environment);
    ASSERT_EQ(store.pairs().size(), 1u);
    EXPECT_EQ(store.pairs()[0].name.toStdString(), name);
}

TEST_F(ConfigStoreTest, LeftoverTemporariesOfASaveAreRemovedAtLaunch)
{
    put("config.json", configWithPair("Current"));
    put("config.json.backup", configWithPair("Previous"));
    // Only regular files named after one of the store's files plus a dot and exactly six letters
    // or digits count as leftovers. Seven characters, three, a hyphen, another base name, a folder
    // or a link are all kept.
    const char* leftovers[] = {"config.json.Ab3xYz", "config.json.backup.QwErTy", "backup-log.json.abcdef"};
    for (const char* name : leftovers)
        put(name, "half a save");
    const char* kept[] = {"config.json.damaged-20261201T080000Z", "config.json.abcdefg", "config.json.tmp",
                          "config.json.ab-def", "notes.txt.abcdef", "larkfold.lock"};
    for (const char* name : kept)
        put(name, "not ours to remove");
    put("backup-log.json", "[]");
    fs::create_directory(file("config.json.FOLDER"));
    fs::create_symlink(file("config.json.backup"), file("config.json.LINKED"));

    LogCapture log;
    ConfigStore store(dir(), m_environment);
    for (const char* name : leftovers)
        EXPECT_FALSE(fs::exists(file(name))) << name;
    for (const char* name : kept)
        EXPECT_EQ(readFile(file(name)), "not ours to remove") << name;
    EXPECT_TRUE(fs::is_directory(file("config.json.FOLDER")));
    EXPECT_TRUE(fs::is_symlink(file("config.json.LINKED")));
    EXPECT_EQ(readFile(file("backup-log.json")), "[]");
    EXPECT_EQ(readFile(file("config.json.backup")), configWithPair("Previous"));
    ASSERT_EQ(store.pairs().size(), 1u);
    EXPECT_EQ(store.pairs()[0].name, "Current");
    // Exactly three removals are logged, one for each leftover.
    EXPECT_EQ(log.count("Removed the leftover temporary file ", "ConfigStore"), 3);
}

TEST_F(ConfigStoreTest, ConfigThatCannotBeReadIsSetAside)
{
    // A folder where the file should be fails the read like an I/O error would.
    fs::create_directories(file("config.json"));
    put("config.json.backup", configWithPair("From backup"));
    {
        ConfigStore store(dir(), m_environment);
        ASSERT_EQ(store.pairs().size(), 1u);
        // The folder is set aside as a folder, so setting aside renames rather than copies.
        EXPECT_TRUE(fs::is_directory(file("config.json.damaged-20261210T093000Z")));
    }

    // Permission denied, as a user that may not read the file but owns the folder.
    fs::remove_all(dir());
    put("config.json", configWithPair("Unreadable"));
    put("config.json.backup", configWithPair("From backup"));
    ::chmod(file("config.json").c_str(), 0);
    ::chmod(m_root.path().c_str(), 0755);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir().c_str(), 65534, 65534), 0);
    }
    // runUnprivileged runs the lambda without privileges and hands back its string, or nothing if
    // privileges cannot be dropped. The string reports both the loaded pair and whether the file
    // was set aside.
    const auto result = runUnprivileged([&] {
        ConfigStore store(dir(), m_environment);
        const bool aside = fs::exists(file("config.json.damaged-20261210T093000Z"));
        return (store.pairs().size() == 1 ? store.pairs()[0].name.toStdString() : std::string("none"))
            + (aside ? "+aside" : "");
    });
    ASSERT_TRUE(result) << "could not drop privileges";
    EXPECT_EQ(*result, "From backup+aside");
}

TEST_F(ConfigStoreTest, FailedSaveLeavesBothFilesAndLogs)
{
    put("config.json", configWithPair("Current"));
    put("config.json.backup", configWithPair("Previous"));
    ::chmod(m_root.path().c_str(), 0755);
    ::chmod(dir().c_str(), 0555); // root keeps ownership; the unprivileged user may only read
    const auto result = runUnprivileged([&] {
        LogCapture log;
        ConfigStore store(dir(), m_environment);
        // The new pair is kept in memory even though writing it fails.
        store.addPair(samplePair("00000000-0000-4000-8000-000000000002", "New"));
        return std::to_string(store.pairs().size()) + " "
            + std::to_string(log.count("Failed to write config.json: ", "ConfigStore"));
    });
    ASSERT_TRUE(result) << "could not drop privileges";
    // "2 1" means two pairs in memory and one logged write failure.
    EXPECT_EQ(*result, "2 1");
    EXPECT_EQ(readFile(file("config.json")), configWithPair("Current"));
    EXPECT_EQ(readFile(file("config.json.backup")), configWithPair("Previous"));
}

TEST_F(ConfigStoreTest, SaveOnAFullDiskKeepsTheBackup)
{
    // A large current file and a small backup: removing the backup first would free too little
    // room for the copy, and the backup would be lost.
    platform::Json pairs = platform::Json::array();
    for (int n = 0; n < 100; ++n)
        pairs.push_back(samplePair("6f1c3e2a-9b7d-4c1e-8a2f-0123456789ab", "A pair with a long enough name").toJson());
    const std::string current = platform::encodeJsonPretty(platform::Json{{"appConfig", AppConfig{}.toJson()}, {"pairs", pairs}});
    const std::string previous = configWithPair("Previous");
    fs::create_directories(dir());
    const auto result = runInPrivateMountNamespace([&] {
        if (::mount("tmpfs", dir().c_str(), "tmpfs", 0, "size=256k") != 0)
            return std::string("no tmpfs");
        writeFile(file("config.json"), current);
        writeFile(file("config.json.backup"), previous);
        writeFile(file("filler"), std::string(256 * 1024, 'x')); // stops short at ENOSPC
        // Trimming 8 KiB from the filler makes just that much room on the full tmpfs before the
        // store is built.
        if (::truncate(file("filler").c_str(), fs::file_size(file("filler")) - 8 * 1024) != 0)
            return std::string("no room made");

        LogCapture log;
        ConfigStore store(dir(), m_environment);
        store.addPair(samplePair("00000000-0000-4000-8000-000000000002", "New"));
        // Both the backup update and the write of config.json are tried and logged as failures,
        // yet neither file on disk changes.
        const bool unchanged = readFile(file("config.json")) == current && readFile(file("config.json.backup")) == previous;
        return std::string(unchanged ? "unchanged" : "changed") + " "
            + std::to_string(log.count("Failed to update config.json.backup: ", "ConfigStore")) + " "
            + std::to_string(log.count("Failed to write config.json: ", "ConfigStore"));
    });
    // When a private mount namespace or tmpfs is not available, the case cannot be set up, so it
    // is skipped rather than failed.
    if (!result || *result == "no tmpfs")
        GTEST_SKIP() << "no private mount namespace with tmpfs here";
    EXPECT_EQ(*result, "unchanged 1 1");
}

TEST_F(ConfigStoreTest, OurFolderAndFilesAreTheUsersAloneWhateverTheUmask)
{
    // With 0277 the owner could not write, and with 0 everything would be open. The folder and
    // files must come out the same under each mask.
    for (const mode_t mask : {mode_t(022), mode_t(0277), mode_t(0)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        fs::remove_all(dir());
        ScopedUmask umask(mask);
        ConfigStore store(dir(), m_environment);
        EXPECT_EQ(modeOf(dir()), 0700u);
        store.addPair(samplePair());
        store.addPair(samplePair("00000000-0000-4000-8000-000000000002", "Music")); // makes the backup
        store.addEvent(sampleEvent(1));
        store.save();
        for (const char* name : {"config.json", "config.json.backup", "backup-log.json"})
            EXPECT_EQ(modeOf(file(name)), 0600u) << name;
    }

    // What an older version left open to everyone is closed at the next start.
    fs::remove_all(dir());
    ScopedUmask umask(022);
    const char* files[] = {"config.json", "config.json.backup", "backup-log.json", "larkfold.lock",
                           "config.json.damaged-20261201T080000Z"};
    for (const char* name : files) {
        put(name, name == std::string_view("config.json") ? configWithPair("Docs") : "[]");
        ::chmod(file(name).c_str(), 0644);
    }
    ::chmod(dir().c_str(), 0755);
    const fs::path outside = m_root / "outside.txt";
    writeFile(outside, "not ours");
    ::chmod(outside.c_str(), 0644);
    fs::create_symlink(outside, file("linked"));
    ConfigStore store(dir(), m_environment);
    EXPECT_EQ(modeOf(dir()), 0700u);
    // Files the store does not write itself, such as the lock and a set-aside copy, are tightened
    // too.
    for (const char* name : files)
        EXPECT_EQ(modeOf(file(name)), 0600u) << name;
    EXPECT_EQ(modeOf(outside), 0644u) << "a link is not followed";
}

TEST_F(ConfigStoreTest, EventLogKeepsTheNewest500)
{
    {
        ConfigStore store(dir(), m_environment);
        // The 501st add drops the oldest, so the events numbered 1 to 500 remain.
        for (int n = 0; n < 501; ++n)
            store.addEvent(sampleEvent(n));
        ASSERT_EQ(store.events().size(), 500u);
        EXPECT_EQ(store.events().front().filesAffected, 1);
        EXPECT_EQ(store.events().back().filesAffected, 500);
    }

    platform::Json log = platform::Json::array();
    for (int n = 0; n < 600; ++n)
        log.push_back(sampleEvent(n).toJson());
    put("backup-log.json", platform::encodeJsonPretty(log));
    ConfigStore store(dir(), m_environment);
    // A longer log on disk is loaded whole. The cap applies only when the next event is added,
    // leaving events 101 to 600.
    EXPECT_EQ(store.events().size(), 600u);
    store.addEvent(sampleEvent(600));
    ASSERT_EQ(store.events().size(), 500u);
    EXPECT_EQ(store.events().front().filesAffected, 101);
    EXPECT_EQ(store.events().back().filesAffected, 600);
}

TEST_F(ConfigStoreTest, EventBurstIsWrittenOnceAfterItEnds)
{
    ConfigStore store(dir(), m_environment);
    for (int n = 0; n < 10; ++n)
        store.addEvent(sampleEvent(n));
    // Events are written after a delay rather than on each add, so right after the burst there is
    // no file yet.
    EXPECT_FALSE(fs::exists(file("backup-log.json")));
    ASSERT_TRUE(spinUntil([&] { return fs::exists(file("backup-log.json")); }, timeLimit(5000)));
    const ino_t written = inodeOf(file("backup-log.json"));
    EXPECT_EQ(platform::parseJson(readFile(file("backup-log.json"))).size(), 10u);
    EXPECT_FALSE(store.isLogWritePending()); // no second write to come
    // The same inode as before shows that no later write replaced the file.
    EXPECT_EQ(inodeOf(file("backup-log.json")), written);
}

TEST_F(ConfigStoreTest, SaveWritesThePendingLogAtOnce)
{
    {
        ConfigStore store(dir(), m_environment);
        store.addEvent(sampleEvent(1));
        store.save();
        EXPECT_TRUE(fs::exists(file("config.json")));
        EXPECT_EQ(platform::parseJson(readFile(file("backup-log.json"))).size(), 1u);
        EXPECT_FALSE(store.isLogWritePending()); // the pending flush will never run

        store.addEvent(sampleEvent(2));
        // Adding after a save starts a new pending write.
        EXPECT_TRUE(store.isLogWritePending());
    }
    // Destroyed with a write pending: dropped. A write the store left behind would come on Qt's
    // real clock, which nothing fakes; twice its delay is ample.
    spinFor(2 * ConfigStore::kLogFlushDelayMs);
    EXPECT_EQ(platform::parseJson(readFile(file("backup-log.json"))).size(), 1u);
}

// One record this version cannot read costs that record, not the whole history; the log as it was
// is kept beside the one written of the rest, so nothing is lost to a misnamed field.
TEST_F(ConfigStoreTest, LogRecordsThatCannotBeReadAreSkippedAndTheLogAsItWasIsKept)
{
    const struct {
        const char* what;
        std::function<void(int, platform::Json&)> damage;
        std::size_t kept;
    } cases[] = {
        {"a newer event type and a record that is no object",
         [](int n, platform::Json& event) {
             // Record 150 gets an unknown type. Together with the non-object appended below, 2 of
             // 301 entries fail and 299 are kept.
             if (n == 150)
                 event["type"] = "someFutureEventType";
         },
         299},
        {"a misnamed field in every record",
         [](int, platform::Json& event) {
             // Renaming the timestamp field in every record makes all 300 unreadable, so none are
             // kept.
             event["timeStamp"] = event["timestamp"];
             event.erase("timestamp");
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir());
        platform::Json log = platform::Json::array();
        for (int n = 0; n < 300; ++n) {
            platform::Json event = sampleEvent(n).toJson();
            c.damage(n, event);
            log.push_back(event);
        }
        // The non-record entry is added only in the first case, where some records are kept.
        if (c.kept > 0)
            log.push_back("not a record");
        const std::string text = platform::encodeJsonPretty(log);
        put("backup-log.json", text);

        LogCapture capture;
        ConfigStore store(dir(), m_environment);
        ASSERT_EQ(store.events().size(), c.kept);
        // The message counts skipped against total, for example "Skipped 2 of 301" in the first
        // case.
        EXPECT_EQ(capture.count(QStringLiteral("Skipped %1 of %2 events in backup-log.json that could not be read: ")
                                    .arg(log.size() - c.kept)
                                    .arg(log.size()),
                                "ConfigStore"),
                  1);
        EXPECT_EQ(capture.count("Failed to load backup-log.json", "ConfigStore"), 0);
        // The original text is set aside, and the readable records are written back at once.
        EXPECT_EQ(readFile(file("backup-log.json.damaged-20261210T093000Z")), text);
        EXPECT_EQ(platform::parseJson(readFile(file("backup-log.json"))).size(), c.kept);
        store.addEvent(sampleEvent(300));
        store.save();
        EXPECT_EQ(platform::parseJson(readFile(file("backup-log.json"))).size(), c.kept + 1);
        // Later saves leave the set-aside copy as it was.
        EXPECT_EQ(readFile(file("backup-log.json.damaged-20261210T093000Z")), text);
    }
    // A log read whole is left as it is.
    fs::remove_all(dir());
    put("backup-log.json", platform::encodeJsonPretty(platform::Json::array({sampleEvent(1).toJson()})));
    ConfigStore store(dir(), m_environment);
    EXPECT_EQ(store.events().size(), 1u);
    EXPECT_FALSE(fs::exists(file("backup-log.json.damaged-20261210T093000Z")));
}

// A log of millions of records that cannot be read must not stall the start: a record that does
// not decode costs about what one that does, never an exception of its own.
TEST_F(ConfigStoreTest, RecordsThatCannotBeReadAreSkippedWithoutAnExceptionEach)
{
    // One good record, then 20000 bad ones that alternate between an object with an unreadable id
    // and a bare number.
    std::string text = "[" + platform::encodeJsonCompact(sampleEvent(1).toJson());
    for (int n = 0; n < 20000; ++n)
        text += n % 2 ? ",0" : ",{\"id\":\"x\"}";
    put("backup-log.json", text + "]");
    const int before = exceptionsThrown();
    ConfigStore store(dir(), m_environment);
    // The count comes from the allocation hook above, so even an exception thrown and caught
    // inside the store would show here.
    EXPECT_EQ(exceptionsThrown() - before, 0);
    EXPECT_EQ(store.events().size(), 1u);
}

TEST_F(ConfigStoreTest, LogThatCannotBeReadIsSetAsideBeforeItIsReplaced)
{
    const struct {
        const char* what;
        const char* content; // a folder when null
    } cases[] = {
        {"not JSON", "[{\"id\": "},
        {"not an array", "{\"events\": []}"},
        {"a folder at its name", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir());
        // A null content puts a folder at the log's name, which makes the read fail.
        if (c.content)
            put("backup-log.json", c.content);
        else
            fs::create_directories(file("backup-log.json"));
        LogCapture log;
        ConfigStore store(dir(), m_environment);
        EXPECT_TRUE(store.events().empty());
        EXPECT_EQ(log.count("Failed to load backup-log.json: ", "ConfigStore"), 1);
        store.addEvent(sampleEvent(1));
        // The save replaces the log only after the bad one has been moved aside, so its content is
        // still found there.
        store.save();
        EXPECT_EQ(platform::parseJson(readFile(file("backup-log.json"))).size(), 1u);
        const fs::path aside = file("backup-log.json.damaged-20261210T093000Z");
        if (c.content)
            EXPECT_EQ(readFile(aside), c.content);
        else
            EXPECT_TRUE(fs::is_directory(aside));
    }
}

TEST_F(ConfigStoreTest, SignalsOnlyOnRealChange)
{
    ConfigStore store(dir(), m_environment);
    QSignalSpy pairsChanged(&store, &ConfigStore::pairsChanged);
    QSignalSpy configChanged(&store, &ConfigStore::appConfigChanged);
    QSignalSpy eventsChanged(&store, &ConfigStore::eventsChanged);

    // Setting values equal to the current ones emits no signal at all.
    store.setAppConfig(AppConfig{});
    store.setPairs({});
    store.setEvents({});
    EXPECT_EQ(configChanged.count() + pairsChanged.count() + eventsChanged.count(), 0);

    AppConfig quiet;
    quiet.bandwidthMode = AppConfig::BandwidthMode::quiet;
    store.setAppConfig(quiet);
    store.setAppConfig(quiet);
    EXPECT_EQ(configChanged.count(), 1);
    EXPECT_FALSE(fs::exists(file("config.json"))); // assigning writes nothing

    store.setPairs({samplePair()});
    // A second, equal pair list is not a change and does not signal.
    store.setPairs({samplePair()});
    EXPECT_EQ(pairsChanged.count(), 1);

    store.addEvent(sampleEvent(1));
    EXPECT_EQ(eventsChanged.count(), 1);
}

TEST_F(ConfigStoreTest, PairOperationsByIdentity)
{
    ConfigStore store(dir(), m_environment);
    QSignalSpy pairsChanged(&store, &ConfigStore::pairsChanged);

    store.updatePair(samplePair());
    EXPECT_EQ(pairsChanged.count(), 0);
    EXPECT_FALSE(fs::exists(file("config.json"))); // unknown id: nothing at all

    const BackupPair other = samplePair("00000000-0000-4000-8000-000000000002", "Other");
    store.addPair(samplePair());
    store.addPair(other);
    // A duplicate id is still appended, since addPair does not reject it.
    store.addPair(samplePair("6f1c3e2a-9b7d-4c1e-8a2f-0123456789ab", "Duplicate id"));
    EXPECT_EQ(pairsChanged.count(), 3);

    BackupPair changed = samplePair();
    changed.isEnabled = false;
    // updatePair replaces only the first pair with that id, so the duplicate at index 2 keeps its
    // name.
    store.updatePair(changed);
    ASSERT_EQ(store.pairs().size(), 3u);
    EXPECT_FALSE(store.pairs()[0].isEnabled);
    EXPECT_EQ(store.pairs()[2].name, "Duplicate id");

    m_defaults.setValue("didLogPackageUpgrade_6F1C3E2A-9B7D-4C1E-8A2F-0123456789AB", true);
    // removePair drops both pairs with this id and removes the per-pair key in the defaults. That
    // key's name ends with the id in upper case.
    store.removePair(samplePair().id);
    EXPECT_EQ(store.pairs(), std::vector<BackupPair>{other});
    EXPECT_FALSE(m_defaults.contains("didLogPackageUpgrade_6F1C3E2A-9B7D-4C1E-8A2F-0123456789AB"));

    // An unknown id still rewrites the file and forgets the key.
    m_defaults.setValue("didLogPackageUpgrade_00000000-0000-4000-8000-0000000000FF", true);
    fs::remove(file("config.json"));
    store.removePair(QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000ff")));
    // config.json was deleted just before, so its return shows the call wrote the file.
    EXPECT_TRUE(fs::exists(file("config.json")));
    EXPECT_FALSE(m_defaults.contains("didLogPackageUpgrade_00000000-0000-4000-8000-0000000000FF"));
}
