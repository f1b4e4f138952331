/*
 * Asks the user for a folder with a Qt file dialog, and hands a folder to the desktop to open. It
 * converts between std::filesystem paths and QString through Qt's local file-name encoding.
 */
#include "status/WidgetRestorePrompts.h"

#include "widgets/PanelTitle.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QUrl>

namespace larkfold {

WidgetRestorePrompts::WidgetRestorePrompts(QWidget* window) : m_window(window) {}

std::optional<std::filesystem::path> WidgetRestorePrompts::chooseFolder(const QString& acceptLabel,
                                                                        const QString& message)
{
    // The dialog starts in the home folder, and its title is the message put through panelTitle.
    QFileDialog dialog(m_window, panelTitle(message), QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    // Cancelling, or accepting with nothing selected, gives no folder.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // encodeName turns the chosen name back into local bytes, the reverse of the decodeName used
    // in openFolder.
    return std::filesystem::path(QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString());
}

void WidgetRestorePrompts::openFolder(const std::filesystem::path& folder)
{
    const QString path = QFile::decodeName(QByteArray::fromStdString(folder.native()));
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace larkfold
