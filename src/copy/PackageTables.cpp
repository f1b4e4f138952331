#include "copy/PackageTables.h"

#include "copy/FileNames.h"

#include <map>
#include <string>

namespace larkfold {

const NameSet& packageExtensions()
{
    // Only the document libraries the other system keeps as single folders, which do arrive on
    // shared drives. Its application and library bundles (.app, .bundle, .framework, .plugin, ...)
    // are left out: on Linux a folder so named is a plain folder of a Ruby, web or other project.
    static const NameSet extensions{"photoslibrary", "aplibrary", "musiclibrary", "tvlibrary", "imovielibrary"};
    return extensions;
}

const NameSet& profilePackageExtensions(BackupProfile profile)
{
    static const NameSet none;
    static const NameSet film{"fcpbundle", "fcpevent", "fcpproject", "rcproject", "motn", "drp", "prproj"};
    static const NameSet photography{"lrcat", "lrlibrary", "cosessiondb", "cocatalog"};
    static const NameSet music{"logicx", "band", "ptx", "als"};
    switch (profile) {
    case BackupProfile::film: return film;
    case BackupProfile::photography: return photography;
    case BackupProfile::music: return music;
    case BackupProfile::standard:
    case BackupProfile::developer:
    case BackupProfile::documents: return none;
    }
    return none;
}

bool isPackageFolder(std::string_view folderName, BackupProfile profile)
{
    const std::string_view extension = pathExtension(folderName);
    if (extension.empty())
        return false;
    const std::string lowered = lowerCased(extension);
    return packageExtensions().contains(lowered) || profilePackageExtensions(profile).contains(lowered);
}

const NameSet& cameraRawExtensions()
{
    static const NameSet extensions{"cr2", "cr3", "nef", "nrw", "arw", "raf", "rw2",
                                    "orf", "dng", "pef", "srw", "x3f", "iiq", "3fr"};
    return extensions;
}

std::optional<BackupProfile> editorProjectProfile(std::string_view fileName)
{
    static const std::map<std::string, BackupProfile, std::less<>> byExtension{
        {"kdenlive", BackupProfile::film},       {"mlt", BackupProfile::film},
        {"ove", BackupProfile::film},            {"blend", BackupProfile::film},
        {"ardour", BackupProfile::music},        {"aup3", BackupProfile::music},
        {"mmp", BackupProfile::music},           {"mmpz", BackupProfile::music},
        {"xcf", BackupProfile::photography},     {"kra", BackupProfile::photography},
    };
    if (fileName == "digikam4.db")
        return BackupProfile::photography;
    const std::string extension = lowerCased(pathExtension(fileName));
    if (const auto hit = byExtension.find(extension); hit != byExtension.end())
        return hit->second;
    // A sidecar counts only beside a raw file: ".xmp" alone is written by many programs.
    if (extension == "xmp" || extension == "pp3") {
        const std::string_view stem = fileName.substr(0, fileName.size() - pathExtension(fileName).size() - 1);
        if (cameraRawExtensions().contains(lowerCased(pathExtension(stem))))
            return BackupProfile::photography;
    }
    return std::nullopt;
}

} // namespace larkfold
