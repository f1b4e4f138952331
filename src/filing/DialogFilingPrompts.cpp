/*
 * Asks the user for folders through a Qt folder dialog and shows a folder in the desktop file
 * manager. Both folder choosers share chooseFolder and differ only in title text, start folder and
 * whether new folders may be made. The archive chooser starts where drives appear, falling back to
 * the home folder.
 */
#include "filing/DialogFilingPrompts.h"

#include "filing/FilingText.h"
#include "platform/Drives.h"
#include "platform/FileManager.h"
#include "widgets/PanelTitle.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace larkfold {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> chooseFolder(QWidget* parent, const QString& message, const QString& startFolder,
                                     bool mayCreateFolders)
{
    QFileDialog panel(parent, panelTitle(message), startFolder);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    // ReadOnly is the inverse of mayCreateFolders: the project chooser passes false and gets a
    // dialog that cannot make folders, while the archive chooser passes true and may make them.
    panel.setOption(QFileDialog::ReadOnly, !mayCreateFolders);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // A cancelled dialog, an empty selection or an empty first path all give none. Only the first
    // selected path is used.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = panel.selectedFiles().constFirst();
    if (chosen.isEmpty())
        return std::nullopt;
    return pathFromText(chosen);
}

// Where drives appear on this desktop, else the home folder.
QString drivesFolder()
{
    const auto folder = platform::drivesFolder();
    return folder ? pathText(*folder) : QDir::homePath();
}

} // namespace

std::optional<fs::path> DialogFilingPrompts::chooseProjectFolder(QWidget* parent)
{
    return chooseFolder(parent, QStringLiteral("Choose the finished project folder"), {}, false);
}

std::optional<fs::path> DialogFilingPrompts::chooseArchiveFolder(QWidget* parent)
{
    return chooseFolder(parent, QStringLiteral("Choose the folder your archive lives in — the one holding your year folders"),
                        drivesFolder(), true);
}

void DialogFilingPrompts::revealInFileManager(const fs::path& folder)
{
    // FileManager is given the way to open a URL as a callback, and here that goes through
    // QDesktopServices.
    platform::FileManager([](const QUrl& url) { QDesktopServices::openUrl(url); }).showItem(folder);
}

} // namespace larkfold
