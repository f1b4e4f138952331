#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace larkfold {

namespace platform {
class File;
class FileSystem;
} // namespace platform

// SHA-256 of whole files, read in 256 KiB pieces: small enough that a piece is still in the
// processor's cache when it is hashed. A file larger than one piece is read ahead by a helper
// thread, when a core is free for it, into a ring of four buffers while the calling thread
// hashes; the buffers serve every file this object hashes.
class FileDigester {
public:
    static constexpr std::size_t kPieceBytes = std::size_t(256) << 10;

    explicit FileDigester(platform::FileSystem& fileSystem);
    ~FileDigester();
    FileDigester(const FileDigester&) = delete;
    FileDigester& operator=(const FileDigester&) = delete;

    // The digest, as 64 lower-case hex digits, of everything read from `file` until its end;
    // none when a read fails. Reads from the current offset.
    std::optional<std::string> sha256Hex(const platform::File& file);

private:
    platform::FileSystem& m_fileSystem;
    std::unique_ptr<std::byte[]> m_buffers;
};

} // namespace larkfold
