#pragma once

// Reads a backup folder's fingerprint database on a thread of its own while the run copies: the
// run waits for it only where it needs the source times kept beside the fingerprints, and on a
// large backup reading it takes a tenth of the job. With no core to spare it is read when taken
// (or asked for) instead.

#include "engine/IntegrityVerifier.h"
#include "platform/CancelToken.h"
#include "platform/FileSystem.h"

#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace larkfold {

class DatabasePreload {
public:
    // Starts reading under a hold of its own; `verifier` and `destination` must outlive it, and
    // nothing else may use `verifier` until `take`. A cancel of `cancel` stops the reading.
    DatabasePreload(IntegrityVerifier& verifier, const platform::Directory& destination,
                    std::filesystem::path trash, const platform::CancelToken& cancel);
    // Stops the reading, waits for it and drops what it read.
    ~DatabasePreload() = default;
    DatabasePreload(const DatabasePreload&) = delete;
    DatabasePreload& operator=(const DatabasePreload&) = delete;

    // Waits for the reading (or reads now, when no thread did); the hold that keeps what it read,
    // for the steps after the run.
    std::unique_ptr<IntegrityVerifier::DatabaseHold> take();

    // For the run, which may ask from any of its threads until take(): the source times recorded
    // beside the fingerprints, waited for (or read) only once a file's time is one the drive
    // cannot hold.
    HeldTimeRecord heldTimeRecord();

private:
    std::unique_ptr<IntegrityVerifier::DatabaseHold> m_hold;
    IntegrityVerifier& m_verifier;
    const platform::Directory& m_destination;
    const std::filesystem::path m_trash;
    const platform::CancelToken m_cancel;
    // Counted down once the thread has read.
    std::latch m_read{1};
    std::jthread m_thread;
    // Last, so it is gone before the thread is stopped and joined.
    std::optional<std::stop_callback<std::function<void()>>> m_forwardCancel;
};

} // namespace larkfold
