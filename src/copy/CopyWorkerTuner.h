#pragma once

// How many files a run copies at once, found by measuring the copying itself.

#include "platform/StorageKind.h"

#include <cstddef>
#include <cstdint>

namespace larkfold {

// Raises the number of files copied at once while each one more makes the copying faster, and
// lowers it while one fewer makes it no slower, so each drive gets what suits it: one for a disk
// that seeks between files, more for flash, a virtual disk or a server far away. It reads no
// clock and touches no file: the run tells it what its workers have finished, and when.
class CopyWorkerTuner {
public:
    // What the workers have finished since the run began, at `seconds` on the run's clock.
    struct Done {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        double seconds = 0;
    };

    // Starts at `start` files at once; never goes below one or above `most`.
    CopyWorkerTuner(std::size_t start, std::size_t most);

    std::size_t count() const { return m_count; }
    // Takes in what is finished by now; returns the count to copy with from now on.
    std::size_t update(const Done& done);
    // What is finished by `done` says nothing of the count (the run was busy elsewhere, its
    // workers idle): the next measure starts from there.
    void restart(const Done& done);

    // Where a run on storage of `kind` starts, at most `most`: every file the workers can take on
    // flash and memory, as they always gain there; one elsewhere, so a spinning disk or a slow
    // server is never crowded before a measure says it copes.
    static std::size_t startFor(platform::StorageKind kind, std::size_t most);

private:
    enum class Step : std::uint8_t {
        measure, // at the count kept
        trying,  // another count (one fewer, one more, or twice as many while more keeps paying)
        confirm, // back at the count kept: a change of the drive's own pace shows between the two measures
    };

    void finishWindow(double rate);
    void startTry();

    std::size_t m_count;
    const std::size_t m_most;
    Step m_step = Step::measure;
    // The direction of the try under way, or of the next one.
    bool m_tryingMore = true;
    // The last try was kept (or none was made yet).
    bool m_lastTryKept = true;
    std::size_t m_kept;      // the count a try is measured against
    std::size_t m_tried = 0;
    // The latest measure at the count kept, and the measure of the count tried.
    double m_rate = 0;
    double m_triedRate = 0;
    int m_measuresSinceTry;
    Done m_windowStart;
    bool m_windowOpen = false;
};

} // namespace larkfold
