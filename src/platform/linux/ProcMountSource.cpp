/*
 * Reads a whole mountinfo file into memory and passes its text to parseMountInfo.
 * systemMountSource hands out one shared instance that reads the default file.
 */
#include "platform/linux/ProcMountSource.h"

#include <fstream>
#include <sstream>

namespace larkfold::platform {

ProcMountSource::ProcMountSource(std::filesystem::path file) : m_file(std::move(file)) {}

std::vector<MountEntry> ProcMountSource::mounts() const
{
    std::ifstream in(m_file, std::ios::binary);
    // A missing or unreadable file gives an empty list, not an error.
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parseMountInfo(text.str());
}

MountSource& systemMountSource()
{
    static ProcMountSource source;
    return source;
}

} // namespace larkfold::platform
