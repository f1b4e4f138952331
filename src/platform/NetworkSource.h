#pragma once

#include <QObject>

#include <memory>

namespace larkfold::platform {

// Tells when the network becomes usable: once soon after it starts when it already is (its first
// report), then at every change that brings a usable network.
class NetworkSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void networkBecameUsable();
};

// This computer's own network, as its network manager (or, without one, the kernel) reports it.
std::unique_ptr<NetworkSource> makeSystemNetworkSource();

} // namespace larkfold::platform
