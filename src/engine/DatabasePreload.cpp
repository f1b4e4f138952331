#include "engine/DatabasePreload.h"

#include "platform/HelperThreads.h"

namespace larkfold {

DatabasePreload::DatabasePreload(IntegrityVerifier& verifier, const platform::Directory& destination,
                                 std::filesystem::path trash, const platform::CancelToken& cancel)
    : m_hold(std::make_unique<IntegrityVerifier::DatabaseHold>(verifier)),
      m_verifier(verifier),
      m_destination(destination),
      m_trash(std::move(trash)),
      m_cancel(cancel)
{
    // With no core to spare the reading waits for take(), on the job's own thread.
    if (platform::helperThreads(1) == 0)
        return;
    m_thread = std::jthread([this](std::stop_token stop) {
        m_verifier.preload(m_destination, m_trash, platform::CancelToken(std::move(stop)));
        m_read.count_down();
    });
    m_forwardCancel.emplace(cancel.stopToken(), std::function<void()>([this] { m_thread.request_stop(); }));
}

std::unique_ptr<IntegrityVerifier::DatabaseHold> DatabasePreload::take()
{
    m_forwardCancel.reset();
    if (m_thread.joinable())
        m_thread.join();
    else if (m_hold)
        m_verifier.preload(m_destination, m_trash, m_cancel);
    return std::move(m_hold);
}

HeldTimeRecord DatabasePreload::heldTimeRecord()
{
    return HeldTimeRecord([this] {
        // With no thread reading, the first to ask reads it, under the hold that keeps it for take().
        if (m_thread.joinable())
            m_read.wait();
        return m_verifier.heldTimes(m_destination, m_trash, m_cancel);
    });
}

} // namespace larkfold
