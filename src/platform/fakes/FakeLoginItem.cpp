/*
 * Counts every register and unregister call. The status changes only when no failure reason is
 * set, and the reason is returned, which is empty on success.
 */
#include "platform/fakes/FakeLoginItem.h"

namespace larkfold::platform {

QString FakeLoginItem::registerItem()
{
    ++m_registers;
    if (m_failure.isEmpty())
        m_status = Status::enabled;
    return m_failure;
}

QString FakeLoginItem::unregisterItem()
{
    ++m_unregisters;
    if (m_failure.isEmpty())
        m_status = Status::notRegistered;
    return m_failure;
}

} // namespace larkfold::platform
