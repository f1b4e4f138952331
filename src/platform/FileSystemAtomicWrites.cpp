/*
 * Writes a file so that readers see either the old contents or all of the new ones. The bytes go
 * to a sibling temporary that must be newly created, are synced, and are then renamed over the
 * target, after which the containing folder is synced. On any error or exception the temporary is
 * removed.
 */
#include "platform/FileSystem.h"

#include "platform/FileSystemShared.h"

namespace larkfold::platform {

std::error_code FileSystem::writeFileAtomically(const Directory& dir, const std::filesystem::path& relative,
                                                std::string_view bytes)
{
    return writeFileAtomicallyInPieces(dir, relative, [&](const PieceWriter& write) { write(bytes); });
}

std::error_code FileSystem::writeFileAtomicallyInPieces(const Directory& dir, const std::filesystem::path& relative,
                                                        const std::function<void(const PieceWriter& write)>& produce)
{
    const auto path = withoutTrailingSeparator(relative);
    if (path.empty())
        return posixError(EINVAL);
    const auto temporary = siblingTemporary(path);
    auto file = openFile(dir, temporary, OpenMode::createNew);
    if (!file)
        return file.error();
    std::error_code error;
    try {
        produce([&](std::string_view piece) {
            // After the first failed write, later pieces are dropped, so the first error is the
            // one returned.
            if (!error)
                error = writeAll(*file, piece);
        });
    } catch (...) {
        file->close();
        removeFile(dir, temporary);
        // Rethrown after cleanup so the producer's exception reaches the caller and no rename
        // happens.
        throw;
    }
    // Syncing before the rename keeps the target from ever naming unflushed contents.
    if (!error)
        error = syncFile(*file);
    file->close();
    if (!error)
        error = rename(dir, temporary, dir, path, RenameMode::replace);
    if (error) {
        removeFile(dir, temporary);
        return error;
    }
    // The rename itself survives a power cut only once the folder is synced.
    if (path.has_parent_path()) {
        // Errors here are ignored because the new file is already in place.
        if (const auto folder = openDirectory(dir, path.parent_path()))
            syncFile(*folder);
    } else {
        syncFile(dir);
    }
    return {};
}

} // namespace larkfold::platform
