#include "copy/PackageTables.h"

#include "copy/FileNames.h"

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

} // namespace larkfold
