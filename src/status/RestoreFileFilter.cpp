/*
 * Narrows a RestoreFileListModel to the rows shown for the current search text and hidden-files
 * setting, and applies select-all to just those rows. Each setter stores its value, returns early
 * when it is unchanged, and re-runs filterAcceptsRow over every source row. That method passes a
 * lower-cased needle and its optional ASCII byte copy to the list model's pathContains. Ticks live
 * only in the list model, and sourceRows maps the shown rows back to it.
 */
#include "status/RestoreFileFilter.h"

#include "status/RestoreFileListModel.h"

#include <algorithm>

namespace larkfold {

RestoreFileFilter::RestoreFileFilter(RestoreFileListModel* files, QObject* parent)
    : QSortFilterProxyModel(parent), m_files(files)
{
    // Ticks change often and names never: no filtering again on every tick.
    setDynamicSortFilter(false);
    setSourceModel(files);
}

void RestoreFileFilter::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    m_needle = text.toLower();
    m_asciiNeedle.reset();
    // Only an all-ASCII needle gets a byte copy, which lets pathContains skip converting ASCII
    // paths. A needle such as "café" gets none, so every path is converted and lowered.
    if (std::all_of(m_needle.begin(), m_needle.end(), [](QChar c) { return c.unicode() < 0x80; }))
        m_asciiNeedle = m_needle.toStdString();
    invalidateRowsFilter();
}

void RestoreFileFilter::setShowHidden(bool show)
{
    if (show == m_showHidden)
        return;
    m_showHidden = show;
    invalidateRowsFilter();
}

std::vector<int> RestoreFileFilter::sourceRows() const
{
    std::vector<int> rows;
    const int count = rowCount();
    rows.reserve(std::size_t(count));
    for (int row = 0; row < count; ++row)
        rows.push_back(mapToSource(index(row, 0)).row());
    return rows;
}

bool RestoreFileFilter::allSelected() const
{
    const int count = rowCount();
    // Nothing shown counts as not all ticked, so the select-all box stays clear for an empty
    // result.
    if (count == 0)
        return false;
    for (int row = 0; row < count; ++row) {
        if (!m_files->isSelected(mapToSource(index(row, 0)).row()))
            return false;
    }
    return true;
}

void RestoreFileFilter::setAllSelected(bool selected)
{
    // A filter that shows nothing changes nothing.
    if (rowCount() == 0)
        return;
    // A file ticked earlier and hidden now would be restored unseen with the ones shown.
    if (selected)
        m_files->selectOnly(sourceRows());
    else
        m_files->setSelected(sourceRows(), false);
}

bool RestoreFileFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // The hiddenCount() test spares locating each row when no file is hidden.
    if (!m_showHidden && m_files->hiddenCount() > 0 && m_files->isHidden(sourceRow))
        return false;
    if (m_needle.isEmpty())
        return true;
    return m_files->pathContains(sourceRow, m_needle, m_asciiNeedle);
}

} // namespace larkfold
