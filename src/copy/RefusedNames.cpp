/*
 * Decides which path components a backup drive refuses and turns a drive's refusal into error
 * 1020, which names that component and says why. Reasons come from the format's rules in
 * whyFormatRefuses, and whyDriveRefuses adds the ASCII-only rule that probe measures on the
 * mounted drive. explainRefusedName follows an error to its innermost cause and acts only when
 * that cause is a refusal errno. It then walks the relative path with refusedPartOf and builds the
 * message with shownName and the drive's reason. probe creates files and needs a folder it can
 * write in.
 */
#include "copy/RefusedNames.h"

#include "copy/CopyErrors.h"
#include "copy/FileNames.h"
#include "platform/SiblingTemporary.h"
#include "platform/Utf8.h"

#include <QStringList>

#include <array>
#include <cerrno>
#include <cctype>

namespace larkfold {
namespace {

// Control characters are not listed here; refusedCharacters checks them by code instead.
constexpr std::string_view kRefusedCharacters = "\"*/:<>?\\|";
// The old device names, which NTFS as desktops mount it refuses with any extension.
constexpr std::array<std::string_view, 4> kDeviceNames{"CON", "PRN", "AUX", "NUL"};
// These count only with a single digit from 1 to 9 after them: COM1 to COM9 are refused, but COM0
// and COM10 are not.
constexpr std::array<std::string_view, 2> kNumberedDeviceNames{"COM", "LPT"};

// DriveFormat::other gives an empty name, and whyDriveRefuses then words its ASCII reason as "this
// drive" instead.
QString formatName(platform::DriveFormat format)
{
    switch (format) {
    case platform::DriveFormat::fat: return QStringLiteral("FAT");
    case platform::DriveFormat::exfat: return QStringLiteral("exFAT");
    case platform::DriveFormat::ntfs: return QStringLiteral("NTFS");
    case platform::DriveFormat::other: break;
    }
    return {};
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        // The cast to unsigned char keeps bytes above 0x7F in the range std::toupper accepts.
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

bool isDeviceName(std::string_view name)
{
    // With no dot, find gives npos and the whole name is the stem. Otherwise the stem stops at the
    // first dot, so "con.txt.bak" is checked as "con" and refused.
    const std::string_view stem = name.substr(0, name.find('.'));
    for (const std::string_view device : kDeviceNames) {
        if (sameIgnoringCase(stem, device))
            return true;
    }
    for (const std::string_view device : kNumberedDeviceNames) {
        // For example, "lpt3.log" has the stem "lpt3": four characters, "lpt" matches LPT ignoring
        // case, and '3' is in range.
        if (stem.size() == 4 && sameIgnoringCase(stem.substr(0, 3), device) && stem[3] >= '1' && stem[3] <= '9')
            return true;
    }
    return false;
}

// The characters of `name` the formats refuse, in words, each once and in the order met.
QStringList refusedCharacters(std::string_view name)
{
    QStringList found;
    // Each word goes in once, so "a::b" reports the colon a single time.
    const auto add = [&found](const QString& word) {
        if (!found.contains(word))
            found.push_back(word);
    };
    for (const char c : name) {
        // Tab and newline are named before the general control-character test, which would
        // otherwise catch them.
        if (c == '\t')
            add(QStringLiteral("tab"));
        else if (c == '\n')
            add(QStringLiteral("newline"));
        else if (static_cast<unsigned char>(c) < 0x20)
            add(QStringLiteral("control characters"));
        else if (kRefusedCharacters.find(c) != std::string_view::npos)
            add(QStringLiteral("“%1”").arg(QLatin1Char(c)));
    }
    return found;
}

// "a", "a or b", "a, b or c".
QString alternatives(const QStringList& words)
{
    // No words give an empty string, and one word gives itself. For example, {tab, “:”, “?”} gives
    // "tab, “:” or “?”".
    if (words.size() < 2)
        return words.value(0);
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + words.back();
}

// A name as the user can read it in a message: control characters as their escapes.
QString shownName(std::string_view name)
{
    QString shown;
    for (const QChar c : platform::readableText(name)) {
        if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c.unicode() < 0x20)
            shown += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

std::string_view nameOf(std::string_view relative)
{
    // "a/b/c" gives "c", and a path with no slash is its own name.
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

bool isRefusalAnswer(const FileOperationError& error)
{
    const FileOperationError* cause = &error;
    // The drive's answer is the innermost cause; the outer errors wrap it.
    while (const FileOperationError* inner = cause->inner())
        cause = inner;
    return cause->domain() == QLatin1String(kPosixErrorDomain) && isNameRefusalAnswer(cause->code());
}

// Whether the drive makes a file named `name` in `folder`; what it answered when it does not.
std::error_code makes(platform::FileSystem& fileSystem, const platform::Directory& folder, const std::string& name)
{
    // createNew fails if the name already exists, so probing never replaces an existing file.
    const auto file = fileSystem.openFile(folder, name, platform::OpenMode::createNew, 0600);
    if (!file)
        return file.error();
    fileSystem.removeFile(folder, name);
    return {};
}

} // namespace

NameRefusals NameRefusals::probe(platform::FileSystem& fileSystem, const platform::Directory& folder,
                                 platform::DriveFormat format)
{
    NameRefusals refusals(format);
    const std::error_code accented = makes(fileSystem, folder, platform::temporaryNameFor("\xc3\xa9"));
    // makes returns an empty error_code on success, so !makes means the ASCII name was made. If
    // the ASCII name fails too, the fault lies with the folder, not with ASCII, and onlyAscii
    // stays false.
    refusals.onlyAscii = accented && isNameRefusalAnswer(accented.value())
                      && !makes(fileSystem, folder, platform::temporaryNameFor("e"));
    return refusals;
}

bool isNameRefusalAnswer(int errorNumber)
{
    return errorNumber == ENOENT || errorNumber == EPERM || errorNumber == EINVAL || errorNumber == EILSEQ;
}

std::optional<QString> whyFormatRefuses(platform::DriveFormat format, std::string_view name)
{
    if (format == platform::DriveFormat::other)
        return std::nullopt;
    const QString drives = formatName(format) + QStringLiteral(" drives");
    // UTF-8 is checked first, so a name that is not text gets that reason rather than a character
    // list.
    if (!platform::decodeUtf8(name))
        return drives + QStringLiteral(" take only names written as UTF-8 text, and this one is not");
    if (const QStringList characters = refusedCharacters(name); !characters.isEmpty())
        return drives + QStringLiteral(" take no %1 in names").arg(alternatives(characters));
    // FAT and exFAT stop here; the trailing dot or space rule and the device-name rule apply only
    // to NTFS.
    if (format != platform::DriveFormat::ntfs)
        return std::nullopt;
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return drives + QStringLiteral(", as desktops mount them, take no name that ends in a dot or a space");
    if (isDeviceName(name))
        return drives + QStringLiteral(", as desktops mount them, take none of the old device names such as CON, "
                                       "PRN, AUX, NUL, COM1 or LPT1, whatever follows the dot");
    return std::nullopt;
}

std::optional<QString> whyDriveRefuses(const NameRefusals& drive, std::string_view name)
{
    if (auto reason = whyFormatRefuses(drive.format, name))
        return reason;
    // A format reason is reported ahead of the ASCII rule, and ASCII names always pass it.
    if (!drive.onlyAscii || isAscii(name))
        return std::nullopt;
    const QString format = formatName(drive.format);
    const QString what = QStringLiteral("only plain ASCII in names, no accented letters nor other scripts");
    if (format.isEmpty())
        return QStringLiteral("this drive, as it is mounted, takes ") + what;
    return format + QStringLiteral(" drives, as this one is mounted, take ") + what;
}

FileOperationError explainRefusedName(FileOperationError error, const NameRefusals& drive, std::string_view relative)
{
    // Failures with other causes return unchanged.
    if (!isRefusalAnswer(error))
        return error;
    const auto refused = refusedPartOf(drive, relative);
    // A refusal errno with no refused component, such as ENOENT for a missing folder, keeps the
    // original error.
    if (!refused)
        return error;
    // The refused part ends in the component that was refused, so nameOf gives exactly that name.
    return refusedNameError(drive, nameOf(*refused), error.url(), error.operation());
}

FileOperationError refusedNameError(const NameRefusals& drive, std::string_view name, std::filesystem::path url,
                                    Operation operation)
{
    const CopyErrorText& text = copyerror::kNameRefused;
    return FileOperationError::larkfold(
        text.code, QString::fromUtf8(text.message).arg(shownName(name), whyDriveRefuses(drive, name).value_or(QString())),
        std::move(url), operation);
}

std::optional<std::string_view> refusedPartOf(const NameRefusals& drive, std::string_view relative)
{
    // When nothing would be refused, the path walk is skipped.
    if (drive.format == platform::DriveFormat::other && !drive.onlyAscii)
        return std::nullopt;
    // With <= the last component is checked too, and end turns npos into the path's length. For
    // "a/q?/b.txt", "a" passes, then start 2 and end 4 give "q?", which is refused, so "a/q?" is
    // returned.
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (whyDriveRefuses(drive, relative.substr(start, end - start)))
            return relative.substr(0, end);
        start = end + 1;
    }
    return std::nullopt;
}

FileOperationError refusedFolderError(const NameRefusals& drive, std::string_view folder, std::size_t files,
                                      std::filesystem::path url)
{
    // The message names only the folder's own last component, not its whole relative path.
    const std::string_view name = nameOf(folder);
    const CopyErrorText& text = copyerror::kFolderNameRefused;
    // In one pass, so that a "%2" in a name is never taken for a place to fill.
    return FileOperationError::larkfold(
        text.code,
        QString::fromUtf8(text.message)
            .arg(shownName(name), whyDriveRefuses(drive, name).value_or(QString()), filesInWords(files)),
        std::move(url), Operation::copy);
}

} // namespace larkfold
