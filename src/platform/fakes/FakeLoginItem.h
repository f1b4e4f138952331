#pragma once

#include "platform/LoginItem.h"

namespace larkfold::platform {

// A login item for tests: a status to set, failures to order, calls counted.
class FakeLoginItem final : public LoginItem {
public:
    Status status() const override { return m_status; }
    QString registerItem() override;
    QString unregisterItem() override;

    void setStatus(Status status) { m_status = status; }
    // A non-empty reason makes every later call fail with it and change nothing.
    void failWith(QString reason) { m_failure = std::move(reason); }
    int registerCount() const { return m_registers; }
    int unregisterCount() const { return m_unregisters; }

private:
    Status m_status = Status::notRegistered;
    QString m_failure;
    int m_registers = 0;
    int m_unregisters = 0;
};

} // namespace larkfold::platform
