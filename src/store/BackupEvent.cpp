/*
 * Writes a backup event to a JSON object and reads it back. decode reads the fields one after
 * another, each only when the one before it was read, so error keeps the message of the first
 * field that failed. fromJson turns a failed decode into a JsonDecodeError. The message field is
 * optional in both directions.
 */
#include "store/BackupEvent.h"

#include "platform/Json.h"

namespace larkfold {

using platform::Json;
namespace json = platform::json;

Json BackupEvent::toJson() const
{
    Json object{
        {"id", platform::encodeUuid(id)},
        {"pairId", platform::encodeUuid(pairId)},
        {"timestamp", platform::encodeDate(timestamp)},
        {"type", storedString(type)},
        {"filesAffected", filesAffected},
        {"bytesTransferred", bytesTransferred},
        {"duration", duration},
    };
    // An event without a message writes no key at all, which decode reads back as no message.
    if (message)
        object["message"] = message->toStdString();
    return object;
}

BackupEvent BackupEvent::fromJson(const Json& object)
{
    std::string error;
    auto event = decode(object, error);
    if (!event)
        throw platform::JsonDecodeError(error);
    return std::move(*event);
}

std::optional<BackupEvent> BackupEvent::decode(const Json& object, std::string& error)
{
    const auto id = json::readUuid(object, "id", error);
    const auto pairId = id ? json::readUuid(object, "pairId", error) : std::nullopt;
    const auto timestamp = pairId ? json::readDate(object, "timestamp", error) : std::nullopt;
    const auto typeText = timestamp ? json::readString(object, "type", error) : std::nullopt;
    const auto type = typeText ? fromStoredString<EventType>(*typeText) : std::nullopt;
    // A type string that names no EventType sets the error here; the reads after it are then
    // skipped, because type is empty.
    if (typeText && !type)
        error = "\"type\": unknown value \"" + *typeText + "\"";
    const auto filesAffected = type ? json::readInt(object, "filesAffected", error) : std::nullopt;
    const auto bytesTransferred = filesAffected ? json::readInt(object, "bytesTransferred", error) : std::nullopt;
    const auto duration = bytesTransferred ? json::readDouble(object, "duration", error) : std::nullopt;
    // duration is present only if every read before it succeeded, so this one test covers all
    // seven required fields.
    if (!duration)
        return std::nullopt;
    BackupEvent event;
    event.id = *id;
    event.pairId = *pairId;
    event.timestamp = *timestamp;
    event.type = *type;
    event.filesAffected = *filesAffected;
    event.bytesTransferred = *bytesTransferred;
    event.duration = *duration;
    // Read only from a record known to be an object by now.
    if (json::hasValue(object, "message")) {
        // If a message is there but readString fails, the whole event fails rather than being read
        // without its message.
        const auto text = json::readString(object, "message", error);
        if (!text)
            return std::nullopt;
        event.message = QString::fromStdString(*text);
    }
    return event;
}

} // namespace larkfold
