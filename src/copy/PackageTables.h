#pragma once

#include "store/BackupProfile.h"

#include <optional>
#include <string_view>
#include <vector>

namespace larkfold {

// Folder extensions (lower case) that make a folder a single item under every profile: the media
// libraries of the other system. No folder of a Linux program is one.
const NameSet& packageExtensions();

// Extensions that make a package only under one profile (editing projects); empty for profiles
// that add none.
const NameSet& profilePackageExtensions(BackupProfile profile);

// Whether a folder of this name is taken whole by the scans, under `profile`. Only folders are
// ever asked about; a file is never a package.
bool isPackageFolder(std::string_view folderName, BackupProfile profile);

// Camera raw extensions (lower case), whose sidecars mark a photo editor's work.
const NameSet& cameraRawExtensions();

// A Linux editor that keeps a project as one file, and the caches it keeps beside that file and
// fills again by itself. Such a name is a cache only beside the editor's project file: elsewhere
// a folder named "proxy" or "thumbs" is the user's own.
struct EditorProject {
    std::string_view editor;
    BackupProfile kind; // the kind of work its projects are
    std::vector<std::string_view> extensions; // of the project file, lower case
    std::string_view fileName;                // or the project file's whole name
    std::vector<std::string_view> cacheFolders;
    std::vector<std::string_view> cacheFiles;

    bool isProjectFile(std::string_view name) const;
    // The same, given the name's extension in lower case.
    bool isProjectFile(std::string_view name, std::string_view loweredExtension) const;
    bool keepsCaches() const { return !cacheFolders.empty() || !cacheFiles.empty(); }
};

// Kdenlive (.kdenlive; proxy, thumbs), Shotcut (.mlt; proxies), Olive (.ove) and Blender (.blend)
// for film; Ardour (.ardour; peaks), Audacity (.aup3) and LMMS (.mmp, .mmpz) for music; GIMP
// (.xcf), Krita (.kra) and digiKam (digikam4.db; thumbnails-digikam.db) for photography.
const std::vector<EditorProject>& editorProjects();

// The kind of work a file of this name is the project of: a project file of editorProjects(), or
// darktable's and RawTherapee's sidecars beside a raw file ("IMG_1.CR2.xmp", "IMG_1.CR2.pp3") for
// photography. None for any other name.
std::optional<BackupProfile> editorProjectProfile(std::string_view fileName);

} // namespace larkfold
