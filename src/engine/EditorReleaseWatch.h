#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace larkfold {

namespace platform {
class RunningApplications;
}

// Looks every little while whether files a backup left because editors held them open are free
// again, and says so once any of them is: an editor closed without writing sends no change that
// would start a backup. Each look reads the running programs and their open files on a worker
// thread. Main thread only.
class EditorReleaseWatch : public QObject {
    Q_OBJECT

public:
    // `applications`: the programs to look at; null, those of this computer.
    explicit EditorReleaseWatch(std::chrono::milliseconds interval, platform::RunningApplications* applications = nullptr,
                                QObject* parent = nullptr);
    ~EditorReleaseWatch() override;

    // Watches the files at `relativePaths` below `source` (bytes, "/" between components), in
    // place of any watched before; none: stops watching.
    void watch(const std::filesystem::path& source, std::vector<std::string> relativePaths);
    bool isWatching() const { return m_timer.isActive(); }

signals:
    // At least one of the files is held by no editor any more; the watch has stopped.
    void released();

private:
    void look();

    QTimer m_timer;
    platform::RunningApplications* m_applications;
    std::filesystem::path m_source;
    std::vector<std::string> m_relativePaths;
    // Moves on with every watch(): a look begun for earlier files tells nothing of these.
    std::uint64_t m_generation = 0;
    bool m_looking = false;
};

} // namespace larkfold
