#pragma once

#include "platform/Trash.h"

namespace larkfold::platform {

// The freedesktop.org trash, through Qt.
class FreedesktopTrash final : public Trash {
public:
    std::optional<std::filesystem::path> moveToTrash(const std::filesystem::path& item,
                                                     QString* error = nullptr) const override;
};

} // namespace larkfold::platform
