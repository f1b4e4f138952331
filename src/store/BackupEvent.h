#pragma once

#include "platform/JsonFwd.h"
#include "store/StoredEnum.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>

namespace larkfold {

// One entry of the event log.
struct BackupEvent {
    // `deferred`: files left for a later backup because an editor held them open; not done yet.
    enum class EventType {
        backup,
        deletion,
        error,
        volumeLost,
        volumeRestored,
        verificationFailed,
        integrityChecked,
        deferred
    };

    QUuid id;
    QUuid pairId; // the pair may since have been removed
    QDateTime timestamp;
    EventType type = EventType::backup;
    std::int64_t filesAffected = 0;
    std::int64_t bytesTransferred = 0;
    double duration = 0; // seconds
    std::optional<QString> message;

    // Writes every key, "message" only when there is one.
    platform::Json toJson() const;
    // Throws platform::JsonDecodeError when a required key is missing or any key holds a bad value.
    static BackupEvent fromJson(const platform::Json& object);
    // The same without an exception: none, with why in `error`. The event log may hold millions
    // of records that do not decode.
    static std::optional<BackupEvent> decode(const platform::Json& object, std::string& error);
};

template <>
struct StoredNames<BackupEvent::EventType> {
    static constexpr std::array<std::string_view, 8> names{"backup",           "deletion",       "error",
                                                           "volumeLost",       "volumeRestored", "verificationFailed",
                                                           "integrityChecked", "deferred"};
};

} // namespace larkfold
