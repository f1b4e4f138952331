#include "copy/CopyWorkerTuner.h"

#include <algorithm>

namespace larkfold {
namespace {

// A measure spans at least this many finished files and this long: shorter ones are mostly noise.
constexpr std::uint64_t kMeasureFiles = 64;
constexpr double kMeasureSeconds = 0.1;
// A file costs about as much as writing this many bytes, so that a measure of small files and one
// of large files compare fairly.
constexpr double kBytesPerFile = 256.0 * 1024;
// A count tried is measured between two measures of the count kept; when those two differ by more
// than this, the drive's pace changed meanwhile and the try tells nothing.
constexpr double kSteadyRatio = 1.5;
// One more file at once is kept only when the copying gets this much faster with it...
constexpr double kGainToKeepMore = 1.10;
// ...and one fewer as long as it keeps this share of the speed: fewer open files, threads and seeks.
constexpr double kShareToKeepFewer = 0.95;
// Measures at a count kept before another is tried against it.
constexpr int kMeasuresBetweenTries = 8;

} // namespace

CopyWorkerTuner::CopyWorkerTuner(std::size_t start, std::size_t most)
    : m_count(std::clamp<std::size_t>(start, 1, std::max<std::size_t>(most, 1))),
      m_most(std::max<std::size_t>(most, 1)), m_tryingMore(m_count < m_most), m_kept(m_count),
      m_measuresSinceTry(kMeasuresBetweenTries - 1) // the first measure is followed by a try
{
}

std::size_t CopyWorkerTuner::update(const Done& done)
{
    if (!m_windowOpen) {
        restart(done);
        return m_count;
    }
    const std::uint64_t files = done.files - m_windowStart.files;
    const double seconds = done.seconds - m_windowStart.seconds;
    if (files < kMeasureFiles || seconds < kMeasureSeconds)
        return m_count;
    const double work = double(files) + double(done.bytes - m_windowStart.bytes) / kBytesPerFile;
    m_windowStart = done;
    finishWindow(work / seconds);
    return m_count;
}

void CopyWorkerTuner::restart(const Done& done)
{
    m_windowStart = done;
    m_windowOpen = true;
}

std::size_t CopyWorkerTuner::startFor(platform::StorageKind kind, std::size_t most)
{
    if (kind == platform::StorageKind::solidState || kind == platform::StorageKind::memory)
        return std::max<std::size_t>(most, 1);
    return 1;
}

void CopyWorkerTuner::finishWindow(double rate)
{
    switch (m_step) {
    case Step::measure:
        m_rate = rate;
        if (++m_measuresSinceTry >= kMeasuresBetweenTries)
            startTry();
        return;
    case Step::trying:
        m_triedRate = rate;
        m_count = m_kept;
        m_step = Step::confirm;
        return;
    case Step::confirm:
        break;
    }
    m_step = Step::measure;
    if (std::max(m_rate, rate) > std::min(m_rate, rate) * kSteadyRatio) {
        // Tried again after one more measure of the count kept.
        m_rate = rate;
        m_measuresSinceTry = kMeasuresBetweenTries - 1;
        return;
    }
    const double keptRate = (m_rate + rate) / 2;
    m_lastTryKept = m_triedRate >= keptRate * (m_tryingMore ? kGainToKeepMore : kShareToKeepFewer);
    if (m_lastTryKept) {
        // Then on in the same direction, from a measure of the new count.
        m_count = m_tried;
        m_rate = m_triedRate;
        m_measuresSinceTry = kMeasuresBetweenTries - 1;
    } else {
        // The two directions take turns.
        m_rate = rate;
        m_tryingMore = !m_tryingMore;
        m_measuresSinceTry = 0;
    }
}

void CopyWorkerTuner::startTry()
{
    m_measuresSinceTry = 0;
    bool more = m_tryingMore;
    if (more ? m_count >= m_most : m_count <= 1) {
        // A run of kept tries that reached the end stops there.
        if (m_lastTryKept) {
            m_lastTryKept = false;
            return;
        }
        more = !more;
    }
    if (more ? m_count >= m_most : m_count <= 1)
        return; // one at most: nothing to try
    m_kept = m_count;
    // While each try up pays, twice as many are tried next: a drive that gains from many files at
    // once gets there in a few steps.
    if (more)
        m_tried = m_lastTryKept && m_tryingMore ? std::min(m_most, m_count * 2) : m_count + 1;
    else
        m_tried = m_count - 1;
    m_tryingMore = more;
    m_count = m_tried;
    m_step = Step::trying;
}

} // namespace larkfold
