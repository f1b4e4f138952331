#pragma once

#include "restore/RestoreFileItem.h"

#include <QAbstractListModel>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace larkfold {

// The files of one list of the restore window, one row each in the order of their batches, and
// the only store of their ticks. Rows are read from the shared batches as they are shown; a tick
// is one bit. Main thread only.
class RestoreFileListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        PathRole = Qt::UserRole + 1, // the readable relative path
        SizeTextRole,                // the size as shown; empty for 0 bytes
        IconNameRole,                // restoreIconName of the name
        DayRole,                     // the trash day as shown; empty for a file of the backup
        OriginKnownRole,             // false for a file of the trash whose backup is not known
        HiddenRole,                  // true for a hidden file
    };
    using Batch = std::shared_ptr<const RestoreFileBatch>;

    explicit RestoreFileListModel(QObject* parent = nullptr);

    // Replaces every file; those at a listed path that was ticked before stay ticked.
    void setBatches(std::vector<Batch> batches);
    // Adds a batch's files after the others, none ticked.
    void appendBatch(Batch batch);
    const std::vector<Batch>& batches() const { return m_batches; }

    RestoreFileItem item(int row) const;
    std::string relativePath(int row) const;
    bool isSelected(int row) const { return m_selected[std::size_t(row)]; }
    // Whether the row's file is hidden (isHiddenPath); how many are.
    bool isHidden(int row) const;
    int hiddenCount() const { return m_hiddenCount; }
    // Whether the row's readable path holds `needle` (in lower case), letter case ignored; `asciiNeedle`
    // is the same in bytes when it is plain ASCII, which spares most paths a conversion.
    bool pathContains(int row, const QString& needle, const std::optional<std::string>& asciiNeedle) const;

    // The ticked items in list order, hidden ones included.
    std::vector<RestoreFileItem> selectedItems() const;
    int selectedCount() const { return m_selectedCount; }
    // Whether a ticked file is one whose backup is not known.
    bool selectionHasUnknownOrigin() const;
    // Ticks or clears the given rows at once.
    void setSelected(const std::vector<int>& rows, bool selected);
    // Ticks the given rows and clears every other.
    void selectOnly(const std::vector<int>& rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the readable name; tooltip: the full path; check state: the tick.
    QVariant data(const QModelIndex& index, int role) const override;
    // Takes a check state only.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    // The ticks changed (also when the files were replaced or added to).
    void selectionChanged();

private:
    struct Place {
        const RestoreFileBatch* batch;
        std::size_t index;
    };
    Place locate(int row) const;

    std::vector<Batch> m_batches;
    std::vector<int> m_firstRows; // of each batch
    std::vector<bool> m_selected;
    int m_rowCount = 0;
    int m_selectedCount = 0;
    int m_hiddenCount = 0;
};

// The symbol a row shows for a file name, chosen by its extension ("photo", "film", ..., "doc").
QString restoreIconName(std::string_view name);

} // namespace larkfold
