#include "copy/PackageTables.h"

#include "copy/FileNames.h"

#include <algorithm>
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

bool EditorProject::isProjectFile(std::string_view name) const
{
    return isProjectFile(name, fileName.empty() ? lowerCased(pathExtension(name)) : std::string());
}

bool EditorProject::isProjectFile(std::string_view name, std::string_view loweredExtension) const
{
    if (!fileName.empty())
        return name == fileName;
    return std::find(extensions.begin(), extensions.end(), loweredExtension) != extensions.end();
}

const std::vector<EditorProject>& editorProjects()
{
    using P = BackupProfile;
    static const std::vector<EditorProject> table{
        // Proxy clips and thumbnails, made again when the project opens.
        {"Kdenlive", P::film, {"kdenlive"}, {}, {"proxy", "thumbs"}, {}},
        {"Shotcut", P::film, {"mlt"}, {}, {"proxies"}, {}},
        {"Olive", P::film, {"ove"}, {}, {}, {}},
        {"Blender", P::film, {"blend"}, {}, {}, {}},
        // Waveform peaks, computed again from the recordings.
        {"Ardour", P::music, {"ardour"}, {}, {"peaks"}, {}},
        {"Audacity", P::music, {"aup3"}, {}, {}, {}},
        {"LMMS", P::music, {"mmp", "mmpz"}, {}, {}, {}},
        {"GIMP", P::photography, {"xcf"}, {}, {}, {}},
        {"Krita", P::photography, {"kra"}, {}, {}, {}},
        // The thumbnail database, filled again as albums are shown.
        {"digiKam", P::photography, {}, "digikam4.db", {}, {"thumbnails-digikam.db"}},
    };
    return table;
}

std::optional<BackupProfile> editorProjectProfile(std::string_view fileName)
{
    const std::string extension = lowerCased(pathExtension(fileName));
    for (const EditorProject& editor : editorProjects()) {
        if (editor.isProjectFile(fileName, extension))
            return editor.kind;
    }
    // A sidecar counts only beside a raw file: ".xmp" alone is written by many programs.
    if (extension == "xmp" || extension == "pp3") {
        const std::string_view stem = fileName.substr(0, fileName.size() - pathExtension(fileName).size() - 1);
        if (cameraRawExtensions().contains(lowerCased(pathExtension(stem))))
            return BackupProfile::photography;
    }
    return std::nullopt;
}

} // namespace larkfold
