/*
 * Holds the restore window's file rows as a sequence of shared batches, with one tick bit per row.
 * A row number reaches its batch through m_firstRows, the first row of each batch, which locate
 * searches. item, relativePath, isHidden, pathContains and data all read through it, so rows are
 * never copied out of batches. setBatches replaces everything and carries ticks over by listed
 * path, and appendBatch adds unticked rows at the end. setSelected and selectOnly change ticks
 * afterwards; they keep m_selectedCount in step and emit dataChanged and selectionChanged only
 * when something changed.
 */
#include "status/RestoreFileListModel.h"

#include "copy/FileNames.h"
#include "platform/ByteCount.h"
#include "platform/MainThread.h"
#include "platform/Utf8.h"
#include "platform/SeededHash.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace larkfold {
namespace {

char asciiLower(char c)
{
    // Only A to Z change. pathContains calls this only on ASCII paths, where that is all of case
    // folding.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

struct IconRule {
    const char* icon;
    std::initializer_list<std::string_view> extensions;
};

const std::array<IconRule, 6>& iconRules()
{
    // Built once on first use. No extension appears in two rules, so the first match in
    // restoreIconName is the only one.
    static const std::array<IconRule, 6> rules{{
        {"photo", {"jpg", "jpeg", "png", "gif", "heic", "webp", "svg"}},
        {"film", {"mp4", "mov", "avi", "mkv"}},
        {"music.note", {"mp3", "aac", "wav", "flac", "m4a"}},
        {"doc.richtext", {"pdf"}},
        {"doc.zipper", {"zip", "gz", "tar", "rar", "7z"}},
        {"chevron.left.forwardslash.chevron.right", {"swift", "py", "js", "ts", "html", "css", "json", "xml"}},
    }};
    return rules;
}

} // namespace

QString restoreIconName(std::string_view name)
{
    // The extension is lower-cased before comparing, so upper-case extensions match the same rule.
    // A name that matches no rule falls through to "doc".
    const std::string extension = lowerCased(pathExtension(name));
    for (const IconRule& rule : iconRules()) {
        for (std::string_view candidate : rule.extensions) {
            if (extension == candidate)
                return QString::fromLatin1(rule.icon);
        }
    }
    return QStringLiteral("doc");
}

RestoreFileListModel::RestoreFileListModel(QObject* parent) : QAbstractListModel(parent) {}

void RestoreFileListModel::setBatches(std::vector<Batch> batches)
{
    platform::requireMainThread("RestoreFileListModel::setBatches");
    // Ticks are remembered by listed path before the reset, while item() still reads the old
    // batches. Row numbers cannot carry over, because the new batches may hold and order files
    // differently.
    std::unordered_set<std::string, platform::SeededStringHash> ticked;
    for (int row = 0; row < m_rowCount; ++row) {
        if (m_selected[std::size_t(row)])
            ticked.insert(item(row).listedPath());
    }
    beginResetModel();
    m_batches = std::move(batches);
    m_firstRows.clear();
    m_rowCount = 0;
    m_hiddenCount = 0;
    // Batch sizes 3, 0 and 2 give m_firstRows {0, 3, 3} and 5 rows. The empty batch's repeated
    // start is passed over by locate.
    for (const Batch& batch : m_batches) {
        m_firstRows.push_back(m_rowCount);
        m_rowCount += int(batch->size());
        m_hiddenCount += int(batch->hiddenCount());
    }
    m_selected.assign(std::size_t(m_rowCount), false);
    m_selectedCount = 0;
    // Every new row whose listed path was ticked before is ticked, so two rows with the same
    // listed path are both ticked and both counted.
    if (!ticked.empty()) {
        for (int row = 0; row < m_rowCount; ++row) {
            if (ticked.contains(item(row).listedPath())) {
                m_selected[std::size_t(row)] = true;
                ++m_selectedCount;
            }
        }
    }
    endResetModel();
    emit selectionChanged();
}

void RestoreFileListModel::appendBatch(Batch batch)
{
    platform::requireMainThread("RestoreFileListModel::appendBatch");
    // An empty batch is dropped, since beginInsertRows needs last ≥ first.
    if (batch->size() == 0)
        return;
    const int count = int(batch->size());
    // The insertion is announced before any member changes. With 5 rows and 3 new ones, rows 5 to
    // 7 are announced.
    beginInsertRows({}, m_rowCount, m_rowCount + count - 1);
    m_firstRows.push_back(m_rowCount);
    m_batches.push_back(std::move(batch));
    m_rowCount += count;
    m_hiddenCount += int(m_batches.back()->hiddenCount());
    m_selected.resize(std::size_t(m_rowCount), false);
    endInsertRows();
    emit selectionChanged();
}

RestoreFileListModel::Place RestoreFileListModel::locate(int row) const
{
    // Needs 0 ≤ row < m_rowCount. upper_bound finds the first batch starting after row, so the
    // batch before it holds the row. With {0, 3, 3} and row 3, it lands past the end and picks
    // batch 2 at index 0.
    const auto after = std::upper_bound(m_firstRows.begin(), m_firstRows.end(), row);
    const auto batch = std::size_t(after - m_firstRows.begin()) - 1;
    return {m_batches[batch].get(), std::size_t(row - m_firstRows[batch])};
}

RestoreFileItem RestoreFileListModel::item(int row) const
{
    const Place place = locate(row);
    return place.batch->item(place.index);
}

std::string RestoreFileListModel::relativePath(int row) const
{
    const Place place = locate(row);
    return place.batch->relativePath(place.index);
}

bool RestoreFileListModel::isHidden(int row) const
{
    const Place place = locate(row);
    return place.batch->hidden(place.index);
}

bool RestoreFileListModel::pathContains(int row, const QString& needle, const std::optional<std::string>& asciiNeedle) const
{
    // Filtering a long list asks for every path at each keystroke: one buffer serves them all.
    thread_local std::string path;
    const Place place = locate(row);
    place.batch->relativePath(place.index, path);
    // The byte search runs only when both the needle and the path are plain ASCII. The needle is
    // already lower case, so only the path's bytes are folded. Any other path is converted to
    // readable text and lowered as a QString, which covers letters outside ASCII.
    if (asciiNeedle && isAscii(path)) {
        return std::search(path.begin(), path.end(), asciiNeedle->begin(), asciiNeedle->end(),
                           [](char a, char b) { return asciiLower(a) == b; })
            != path.end();
    }
    return platform::readableText(path).toLower().contains(needle);
}

std::vector<RestoreFileItem> RestoreFileListModel::selectedItems() const
{
    std::vector<RestoreFileItem> selected;
    selected.reserve(std::size_t(m_selectedCount));
    for (int row = 0; row < m_rowCount; ++row) {
        if (m_selected[std::size_t(row)])
            selected.push_back(item(row));
    }
    return selected;
}

bool RestoreFileListModel::selectionHasUnknownOrigin() const
{
    // The m_selectedCount test ends the scan at once when nothing is ticked.
    for (int row = 0; row < m_rowCount && m_selectedCount > 0; ++row) {
        if (m_selected[std::size_t(row)]) {
            const Place place = locate(row);
            if (!place.batch->originKnown(place.index))
                return true;
        }
    }
    return false;
}

void RestoreFileListModel::setSelected(const std::vector<int>& rows, bool selected)
{
    int first = rowCount();
    int last = -1;
    for (const int row : rows) {
        // Out-of-range rows and rows already in the wanted state are skipped, so a row given twice
        // changes the count once.
        if (row < 0 || row >= rowCount() || m_selected[std::size_t(row)] == selected)
            continue;
        m_selected[std::size_t(row)] = selected;
        m_selectedCount += selected ? 1 : -1;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    // Only changed rows widen first..last, and one dataChanged covers that span: changing rows 7
    // and 2 announces rows 2 to 7. When nothing changed, nothing is emitted.
    if (last < 0)
        return;
    emit dataChanged(index(first), index(last), {Qt::CheckStateRole});
    emit selectionChanged();
}

void RestoreFileListModel::selectOnly(const std::vector<int>& rows)
{
    std::vector<bool> chosen(std::size_t(m_rowCount), false);
    for (const int row : rows) {
        if (row >= 0 && row < rowCount())
            chosen[std::size_t(row)] = true;
    }
    // An identical tick set emits nothing. This also covers an empty list, where rowCount() - 1
    // would be -1.
    if (chosen == m_selected)
        return;
    m_selected = std::move(chosen);
    m_selectedCount = int(std::count(m_selected.begin(), m_selected.end(), true));
    emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    emit selectionChanged();
}

int RestoreFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

QVariant RestoreFileListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Place place = locate(index.row());
    switch (role) {
    case Qt::DisplayRole: return platform::readableText(place.batch->name(place.index));
    case Qt::ToolTipRole:
    case PathRole: return platform::readableText(place.batch->relativePath(place.index));
    case Qt::CheckStateRole: return isSelected(index.row()) ? Qt::Checked : Qt::Unchecked;
    case SizeTextRole: {
        const std::int64_t size = place.batch->fileSize(place.index);
        return size > 0 ? platform::formatByteCount(size) : QString();
    }
    case IconNameRole: return restoreIconName(place.batch->name(place.index));
    case DayRole: return place.batch->displayDay();
    case OriginKnownRole: return place.batch->originKnown(place.index);
    case HiddenRole: return place.batch->hidden(place.index);
    default: return {};
    }
}

bool RestoreFileListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only check-state edits on valid top-level indexes are taken. Any value other than
    // Qt::Checked, partial included, clears the tick, and true is returned even when the tick was
    // already as asked.
    if (role != Qt::CheckStateRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    setSelected({index.row()}, static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
    return true;
}

Qt::ItemFlags RestoreFileListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // ItemIsSelectable is absent, so rows can be ticked but never selected.
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> RestoreFileListModel::roleNames() const
{
    // Qt's default role names stay, and the custom roles are added under these names.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(PathRole, "path");
    names.insert(SizeTextRole, "sizeText");
    names.insert(IconNameRole, "iconName");
    names.insert(DayRole, "day");
    names.insert(OriginKnownRole, "originKnown");
    names.insert(HiddenRole, "hidden");
    return names;
}

} // namespace larkfold
