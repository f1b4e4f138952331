#pragma once

#include "store/BackupProfile.h"

#include <optional>
#include <string_view>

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

// The kind of work a file of this name is the project of, for the Linux editors that keep a
// project as one file: Kdenlive (.kdenlive), Shotcut (.mlt), Olive (.ove) and Blender (.blend) for
// film; Ardour (.ardour), Audacity (.aup3) and LMMS (.mmp, .mmpz) for music; GIMP (.xcf), Krita
// (.kra), digiKam's collection database and darktable's and RawTherapee's sidecars beside a raw
// file ("IMG_1.CR2.xmp", "IMG_1.CR2.pp3") for photography. None for any other name.
std::optional<BackupProfile> editorProjectProfile(std::string_view fileName);

} // namespace larkfold
