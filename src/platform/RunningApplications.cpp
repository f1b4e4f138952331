#include "platform/RunningApplications.h"

namespace larkfold::platform {

bool isNameOrVersionOf(std::string_view candidate, std::string_view name)
{
    if (!candidate.starts_with(name))
        return false;
    std::string_view version = candidate.substr(name.size());
    if (version.empty())
        return true;
    if (version.front() == '-' || version.front() == '_')
        version.remove_prefix(1);
    // A dash or underscore later on names another program of the family ("ardour7-lua").
    return !version.empty() && version.front() >= '0' && version.front() <= '9'
        && version.find_first_of("-_") == std::string_view::npos;
}

} // namespace larkfold::platform
