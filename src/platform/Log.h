#pragma once

#include <QLoggingCategory>
#include <QString>

#include <filesystem>

namespace larkfold::platform {

// How the program logs. Each part declares its own categories, all under "io.larkfold.Larkfold"
// (platform/PlatformLog.h, store/StoreLog.h, engine/EngineLog.h, ...); a part that writes to a
// category named after another part names its object after itself (lcShellApp for "App").

// What a private argument (a path, a file name) is written as.
inline constexpr const char* kPrivateArgument = "<private>";

// Paths and other private values never reach the log.
inline QString privateArg(const QString&) { return QString::fromLatin1(kPrivateArgument); }
inline QString privateArg(const std::filesystem::path&) { return QString::fromLatin1(kPrivateArgument); }

// A pair name as it is logged: the first 8 hex digits of its SHA-256.
QString hashedName(const QString& pairName);

// Where one message goes.
struct LogRoute {
    bool journal = false;
    bool standardError = false;

    bool operator==(const LogRoute&) const = default;
};

// Every message goes to the systemd journal when it is there. A terminal shows warnings and errors
// only, so a user who started the program from a shell is not told of every service it went
// without; standard error that is not a terminal (a log file, a test) gets every message when
// there is no journal.
LogRoute logRoute(QtMsgType type, bool journalAvailable, bool standardErrorIsTerminal);

// Routes every Qt message as logRoute() says, for this process's journal and standard error.
void installLogHandler();

} // namespace larkfold::platform
