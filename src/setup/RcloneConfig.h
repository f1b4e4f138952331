#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace larkfold {

// What rclone's configuration says of its remotes, as read once.
class RcloneConfig {
public:
    // Far beyond any real configuration: a larger file is not read.
    static constexpr std::int64_t kMaxFileBytes = 1 << 20;

    // rclone's own choice: $RCLONE_CONFIG, else rclone.conf in the user's configuration folder.
    static std::filesystem::path defaultFile(const std::filesystem::path& home);

    // Reads `file` as the program reads its own files: a regular file only (a FIFO, a device or a
    // folder at its name, or behind a link there, is not read), opened without waiting, of at
    // most kMaxFileBytes. Knows no remote when it cannot be read. May block on a slow disk: call
    // it off the main thread. Any thread.
    static RcloneConfig read(const std::filesystem::path& file);

    // The storage behind a remote.
    struct Backend {
        std::string type;   // "drive", "onedrive", "s3", ...
        std::string vendor; // the server of a "webdav" remote ("nextcloud"), else empty

        bool operator==(const Backend&) const = default;
    };

    // The backend that stores what a mount of `remote` holds, looking through the remotes that
    // only wrap another one (crypt, alias and the like). `remote` is a mount's source as rclone
    // names it: "name:path", "name{hash}:path" or ":backend,options:path". None when the
    // configuration cannot tell (unreadable, encrypted, unknown remote).
    std::optional<Backend> backendOf(const std::string& remote) const;

private:
    using Section = std::map<std::string, std::string, std::less<>>;
    std::map<std::string, Section, std::less<>> m_sections;
};

} // namespace larkfold
