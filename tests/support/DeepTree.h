#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace larkfold::test {

// A chain of `depth` folders named `name`, each inside the one before, below `parent`, with the
// empty files `files` in each and `filesAtBottom` in the last. Made through descriptors: its
// paths grow past what a call taking a path accepts (PATH_MAX).
void makeFolderChain(const std::filesystem::path& parent, const std::string& name, int depth,
                     const std::vector<std::string>& files = {}, const std::vector<std::string>& filesAtBottom = {});

// Removes `folder` and everything in it, however deep, through descriptors. False when something
// stays.
bool removeDeepTree(const std::filesystem::path& folder);

} // namespace larkfold::test
