#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <sys/types.h>
#include <sys/xattr.h>

namespace larkfold::test {

// The extended attributes a backup carries (user attributes, ACLs, capabilities) of an item, links
// not followed: name -> value. A capability is asked for by name: ntfs-3g keeps one without
// listing it.
inline std::map<std::string, std::string> backedUpAttributesOf(const std::filesystem::path& path)
{
    std::string names(65536, '\0');
    const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
    std::set<std::string> wanted{"security.capability"};
    for (std::size_t start = 0; length > 0 && start < std::size_t(length);) {
        const std::string name = names.c_str() + start;
        start += name.size() + 1;
        if (name.starts_with("user.") || name.starts_with("system.posix_acl_"))
            wanted.insert(name);
    }
    std::map<std::string, std::string> attributes;
    for (const std::string& name : wanted) {
        std::string value(65536, '\0');
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (size >= 0)
            attributes[name] = value.substr(0, std::size_t(size));
    }
    return attributes;
}

} // namespace larkfold::test
