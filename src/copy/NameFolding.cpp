#include "copy/NameFolding.h"

#include "platform/Utf8.h"

#include <QString>

#include <algorithm>

namespace larkfold {
namespace {

// "é" precomposed (U+00E9) and decomposed (e, U+0301).
constexpr std::string_view kComposedAccent = "\xc3\xa9";
constexpr std::string_view kDecomposedAccent = "e\xcc\x81";

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

void lowerAscii(std::string& name)
{
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

void dropTrailingDots(QString& name)
{
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
}

void dropTrailingDots(std::string& name)
{
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
}

} // namespace

NameFolding NameFolding::probe(platform::FileSystem& fileSystem, const platform::Directory& folder)
{
    const auto found = [&](const std::string& spelling) {
        const auto status = fileSystem.status(folder, spelling);
        return status && status->isRegular();
    };
    const auto make = [&](const std::string& name) {
        auto file = fileSystem.openFile(folder, name, platform::OpenMode::createNew, 0600);
        return bool(file);
    };
    NameFolding folding;
    // Its random part may be all digits; "F" is a letter whatever it draws.
    const std::string name = platform::temporaryNameFor("Fold-probe");
    if (!make(name))
        return folding;
    std::string lower = name;
    lowerAscii(lower);
    folding.m_foldsCase = found(lower);
    folding.m_dropsTrailingDots = found(name + ".") || found(name + " ");
    fileSystem.removeFile(folder, name);
    // A drive that refuses names beyond ASCII (fusefat) has nothing to fold there.
    const std::string composed = platform::temporaryNameFor(kComposedAccent);
    if (make(composed)) {
        const std::string decomposed = composed.substr(0, composed.size() - kComposedAccent.size())
                                     + std::string(kDecomposedAccent);
        folding.m_foldsNormalisation = found(decomposed);
        fileSystem.removeFile(folder, composed);
    }
    return folding;
}

std::string NameFolding::key(std::string_view relative) const
{
    if (!m_foldsCase && !m_dropsTrailingDots && isAscii(relative))
        return std::string(relative);
    std::string key;
    key.reserve(relative.size());
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view component = relative.substr(start, end - start);
        if (start > 0)
            key.push_back('/');
        const std::optional<QString> text = isAscii(component) ? std::nullopt : platform::decodeUtf8(component);
        if (text) {
            QString name = m_foldsNormalisation ? text->normalized(QString::NormalizationForm_C) : *text;
            if (m_foldsCase)
                name = name.toCaseFolded();
            if (m_dropsTrailingDots)
                dropTrailingDots(name);
            key.append(name.toStdString());
        } else {
            std::string name(component);
            if (m_foldsCase)
                lowerAscii(name);
            if (m_dropsTrailingDots)
                dropTrailingDots(name);
            key.append(name);
        }
        start = end + 1;
    }
    return key;
}

} // namespace larkfold
