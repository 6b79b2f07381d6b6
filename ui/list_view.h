// A multi-column list: rows of text cells over a QStandardItemModel.
//
// Cells are data: a field is stored whole in its own cell, so a TAB, CR or
// LF inside it never reaches another column (the display shows such a
// character as a blank). Every cell also carries a sort key in SortRole:
// the text for text columns, an integer for number columns, so that sorting
// by a number column compares numbers.
#pragma once

#include <QList>
#include <QStandardItemModel>
#include <QStringList>
#include <QTreeView>

namespace ui {

class ListView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int BorderBottomRole = Qt::UserRole + 2;
    static constexpr int BorderRightRole = Qt::UserRole + 3;

    // How a column's cells compare when the list is sorted by it.
    enum class SortKey {
        Text,     // as texts
        Integer,  // decimal text as a 64-bit integer; a non-number sorts first
        Ipv4,     // a 32-bit address as decimal text (signed or unsigned), compared unsigned
    };

    // Border and grid-line styles: 0 default (none drawn), 1 none,
    // 2 thin dotted, 3 thin solid, 4 thick solid, 5 double thin solid.
    enum class Edge { Bottom, Right };

    struct Column {
        QString heading;
        int width = 100;  // 0 hides the column
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        bool resizable = false;
        SortKey key = SortKey::Text;
    };

    explicit ListView(QWidget* parent = nullptr);

    // ---- columns
    // Replaces the columns (count, headings, widths, alignment, resizing,
    // sort keys); existing rows keep their first cells.
    void setColumns(const QList<Column>& columns);
    int columnCount() const;
    QString heading(int column) const;
    int designWidth(int column) const;  // width as set, 0 for a hidden column
    Qt::Alignment columnAlignment(int column) const;
    bool isColumnResizable(int column) const;
    SortKey columnKey(int column) const;
    void setHeadingVisible(bool visible);
    bool isHeadingVisible() const;

    // ---- rows and cells (out-of-range rows and columns are ignored / read empty)
    int rowCount() const;
    // Appends a row whose column 0 holds `column0`; returns its index.
    int appendRow(const QString& column0);
    // Appends a row of fields, field i into column i (extra fields dropped).
    int appendRow(const QStringList& fields);
    int lastAddedRow() const { return last_added_; }  // -1 before the first append
    void setRow(int row, const QStringList& fields);
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    QVariant sortKey(int row, int column) const;
    void deleteAllRows();

    // ---- selection
    int selectedRow() const;  // -1 when no row is selected
    void selectRow(int row);  // -1 clears the selection
    // When on, a selected row cannot be cleared by the user, only replaced.
    void setSelectionRequired(bool required);

    // ---- look
    void setCellBorder(int row, int column, Edge edge, int style);
    int cellBorder(int row, int column, Edge edge) const;
    void setGridLines(int horizontal_style, int vertical_style);

    // ---- sorting
    // Sorts the rows by `column` (hidden key columns too) by its sort key.
    // The heading's arrow stays where the last heading click put it.
    void sortBy(int column, Qt::SortOrder order);
    // The direction the column was last sorted in (ascending before any).
    Qt::SortOrder columnSortOrder(int column) const;

    QStandardItemModel* model() const { return model_; }

signals:
    void cellClicked(int row, int column);
    void cellDoubleClicked(int row, int column);
    // A click on a heading: the view has already sorted by that column, in
    // `order` (ascending at the first click, then flipping each time).
    void headingClicked(int column, Qt::SortOrder order);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    QStandardItem* itemAt(int row, int column, bool create);
    QVariant keyFor(int column, const QString& text) const;
    void onHeadingClicked(int column);

    QStandardItemModel* model_;
    QList<Column> columns_;
    QList<Qt::SortOrder> orders_;
    int last_added_ = -1;
    int heading_column_ = -1;
    bool selection_required_ = false;
    int grid_h_ = 0;
    int grid_v_ = 0;
    friend class CellDelegate;
};

}  // namespace ui
