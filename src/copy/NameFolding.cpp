#include "copy/NameFolding.h"

#include "copy/FileNames.h"
#include "platform/Utf8.h"

#include <QString>

#include <algorithm>

namespace larkfold {
namespace {

// "é" precomposed (U+00E9) and decomposed (e, U+0301).
constexpr std::string_view kComposedAccent = "\xc3\xa9";
constexpr std::string_view kDecomposedAccent = "e\xcc\x81";
// KELVIN SIGN (U+212A): Unicode case folding takes it for "k", an up-case table keeps it apart.
constexpr std::string_view kKelvinSign = "\xe2\x84\xaa";

void lowerAscii(std::string& name)
{
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

void upperAscii(std::string& name)
{
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}

// Each UTF-16 unit on its own, as an up-case table maps them: no unit becomes two, and the halves
// of a character beyond the first plane stay as they are.
void upperUnits(QString& name)
{
    for (QChar& unit : name) {
        if (!unit.isSurrogate())
            unit = unit.toUpper();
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
    // A drive that cannot answer keeps no names apart that its format takes for one.
    if (!make(name))
        return ofFormat(fileSystem.driveFormat(folder));
    std::string lower = name;
    lowerAscii(lower);
    const bool foldsCase = found(lower);
    folding.m_dropsTrailingDots = found(name + ".") || found(name + " ");
    fileSystem.removeFile(folder, name);
    if (foldsCase) {
        folding.m_caseRule = CaseRule::upperCase;
        const std::string plain = platform::temporaryNameFor("k");
        if (make(plain)) {
            if (found(plain.substr(0, plain.size() - 1) + std::string(kKelvinSign)))
                folding.m_caseRule = CaseRule::caseFold;
            fileSystem.removeFile(folder, plain);
        }
    }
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

NameFolding NameFolding::ofFormat(platform::DriveFormat format)
{
    if (format == platform::DriveFormat::fat || format == platform::DriveFormat::exfat)
        return NameFolding(CaseRule::upperCase, false, false);
    return NameFolding();
}

std::string NameFolding::canonicalKey(std::string_view relative)
{
    static const NameFolding canonical(CaseRule::exact, true, false);
    return canonical.key(relative);
}

std::string NameFolding::key(std::string_view relative) const
{
    if (m_caseRule == CaseRule::exact && !m_dropsTrailingDots && isAscii(relative))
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
            QString name = *text;
            if (m_caseRule == CaseRule::caseFold && m_foldsNormalisation) {
                // Canonical caseless matching: folding a decomposed name catches what the composed
                // form hides (a combining iota subscript, say).
                name = name.normalized(QString::NormalizationForm_D).toCaseFolded().normalized(QString::NormalizationForm_C);
            } else {
                if (m_foldsNormalisation)
                    name = name.normalized(QString::NormalizationForm_C);
                if (m_caseRule == CaseRule::caseFold)
                    name = name.toCaseFolded();
                else if (m_caseRule == CaseRule::upperCase)
                    upperUnits(name);
            }
            if (m_dropsTrailingDots)
                dropTrailingDots(name);
            key.append(name.toStdString());
        } else {
            std::string name(component);
            if (m_caseRule == CaseRule::caseFold)
                lowerAscii(name);
            else if (m_caseRule == CaseRule::upperCase)
                upperAscii(name);
            if (m_dropsTrailingDots)
                dropTrailingDots(name);
            key.append(name);
        }
        start = end + 1;
    }
    return key;
}

} // namespace larkfold
