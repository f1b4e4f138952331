/*
 * Name helpers: the extension after the last dot, a byte-limited cut that keeps UTF-8 characters
 * whole, and lower-casing.
 */
#include "copy/FileNames.h"

#include "platform/Utf8.h"

#include <algorithm>

namespace larkfold {

std::string_view pathExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, so ".bashrc" yields empty while "a.txt" yields "txt".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

std::string_view cutToFit(std::string_view text, std::size_t maxBytes)
{
    return platform::cutBeforeCharacter(text, maxBytes);
}

std::string lowerCased(std::string_view text)
{
    std::string result(text);
    bool ascii = true;
    for (char& c : result) {
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // The loop has already lowered every letter of a pure ASCII name; only names with high bytes
    // need Unicode rules.
    if (ascii)
        return result;
    const std::optional<QString> decoded = platform::decodeUtf8(text);
    // Invalid UTF-8 keeps the copy with only its ASCII letters lowered.
    if (!decoded)
        return result;
    return decoded->toLower().toStdString();
}

} // namespace larkfold
