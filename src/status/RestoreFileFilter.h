#pragma once

#include <QSortFilterProxyModel>

#include <optional>
#include <string>
#include <vector>

namespace larkfold {

class RestoreFileListModel;

// The rows of a RestoreFileListModel that are shown and that the filter text matches, in list
// order: hidden files only while they are shown; every such row for an empty text, otherwise
// those whose name or path contains the text, case ignored (spaces count).
class RestoreFileFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit RestoreFileFilter(RestoreFileListModel* files, QObject* parent = nullptr);

    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    bool showsHidden() const { return m_showHidden; }
    void setShowHidden(bool show);

    // The list model's rows of what is shown, in order.
    std::vector<int> sourceRows() const;
    // Something is shown and all of it is ticked.
    bool allSelected() const;
    // Ticked: what is shown, and nothing else, is ticked. Cleared: what is shown is cleared and
    // hidden rows keep their ticks.
    void setAllSelected(bool selected);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    RestoreFileListModel* m_files;
    QString m_searchText;
    QString m_needle;
    std::optional<std::string> m_asciiNeedle;
    bool m_showHidden = false;
};

} // namespace larkfold
