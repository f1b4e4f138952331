#pragma once

// What the benches of the restore window's lists share: the process's memory, a pair on a
// destination, and a listing run to its end.

#include "status/RestoreViewModel.h"
#include "store/BackupPair.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

// A value of /proc/self/status ("VmHWM", "VmRSS") in MiB.
inline double statusMiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key))
            return std::strtod(line.c_str() + std::strlen(key) + 1, nullptr) / 1024.0;
    }
    return 0;
}

inline larkfold::BackupPair benchPair(const char* name, const std::filesystem::path& source,
                                      const std::filesystem::path& destination)
{
    larkfold::BackupPair pair;
    pair.id = QUuid::createUuid();
    pair.name = QString::fromLatin1(name);
    pair.sourceURL = source;
    pair.destinationURL = destination;
    pair.createdAt = QDateTime::currentDateTimeUtc();
    return pair;
}

// Lists the backup and its trash as the window does, and returns once both are listed.
inline void listToTheEnd(larkfold::RestoreViewModel& model)
{
    const auto quitWhenListed = [&] {
        if (!model.isLoading() && !model.isTrashLoading())
            QCoreApplication::quit();
    };
    QObject::connect(&model, &larkfold::RestoreViewModel::isLoadingChanged, quitWhenListed);
    QObject::connect(&model, &larkfold::RestoreViewModel::isTrashLoadingChanged, quitWhenListed);
    model.loadFiles();
    QCoreApplication::exec();
}
