/*
 * Adapts one stream of an InotifyInstance to the FileEvents interface. start() registers the root
 * with the instance, which later calls batchArrived and watchesIncomplete; these forward to the
 * handlers given to start() and setOnIncomplete(). Each start first drops any earlier stream, and
 * the destructor stops it too.
 */
#include "platform/linux/InotifyFileEvents.h"

#include "platform/MainThread.h"

namespace larkfold::platform {

InotifyFileEvents::InotifyFileEvents() : InotifyFileEvents(Options{}) {}

InotifyFileEvents::InotifyFileEvents(Options options)
    : m_options(options), m_instance(options.instance ? *options.instance : InotifyInstance::shared())
{
}

InotifyFileEvents::~InotifyFileEvents()
{
    stop();
}

void InotifyFileEvents::setOnIncomplete(IncompleteHandler handler)
{
    m_onIncomplete = std::move(handler);
}

std::optional<QString> InotifyFileEvents::start(const std::filesystem::path& root, BatchHandler onBatch)
{
    requireMainThread("InotifyFileEvents::start");
    stop();
    auto added = m_instance.addStream(root, *this, m_options.latency, m_options.maxWatches);
    // On failure the earlier stream is already stopped and the new handler is not kept.
    if (auto* failure = std::get_if<QString>(&added))
        return *failure;
    m_stream = std::get<InotifyInstance::StreamId>(added);
    m_onBatch = std::move(onBatch);
    return std::nullopt;
}

void InotifyFileEvents::stop()
{
    if (m_stream)
        m_instance.removeStream(*m_stream);
    m_stream.reset();
    m_onBatch = nullptr;
}

bool InotifyFileEvents::isSetUp() const
{
    return m_stream && m_instance.isSetUp(*m_stream);
}

std::size_t InotifyFileEvents::watchCount() const
{
    return m_stream ? m_instance.watchCount(*m_stream) : 0;
}

void InotifyFileEvents::batchArrived(const FileEventBatch& batch)
{
    if (m_onBatch)
        m_onBatch(batch);
}

void InotifyFileEvents::watchesIncomplete(WatchShortage shortage)
{
    if (m_onIncomplete)
        m_onIncomplete(shortage);
}

std::unique_ptr<FileEvents> makeSystemFileEvents()
{
    return std::make_unique<InotifyFileEvents>();
}

} // namespace larkfold::platform
