#include "engine/DatabasePreload.h"

namespace larkfold {

DatabasePreload::DatabasePreload(IntegrityVerifier& verifier, const platform::Directory& destination,
                                 std::filesystem::path trash, const platform::CancelToken& cancel)
    : m_hold(std::make_unique<IntegrityVerifier::DatabaseHold>(verifier)),
      m_thread([&verifier, &destination, trash = std::move(trash)](std::stop_token stop) {
          verifier.preload(destination, trash, platform::CancelToken(std::move(stop)));
      })
{
    m_forwardCancel.emplace(cancel.stopToken(), std::function<void()>([this] { m_thread.request_stop(); }));
}

std::unique_ptr<IntegrityVerifier::DatabaseHold> DatabasePreload::take()
{
    m_forwardCancel.reset();
    if (m_thread.joinable())
        m_thread.join();
    return std::move(m_hold);
}

} // namespace larkfold
