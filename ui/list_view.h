// A multi-column list: rows of text cells in a table model of plain values.
//
// Cells are data: a field is stored whole in its own cell, so a TAB, CR or
// LF inside it never reaches another column (the display shows such a
// character as a blank). Every cell also reads a sort key in SortRole: the
// text for text columns, an integer for number columns, so that sorting by a
// number column compares numbers.
//
// A row is added whole: one model insertion for the row, or for a batch of
// rows, with its texts and its cells' borders, so that the view lays itself
// out once per insertion and not once per cell. One column can keep an index
// of its texts, so that "is this text listed?" costs the same at 10,000 rows
// as at 10.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTreeView>

#include <cstdint>
#include <vector>

namespace ui {

class ListModel;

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
    // Appends rows in one insertion, each as appendRow(fields) would, with
    // the bottom and right edges of every new cell in the given border
    // styles. Returns the index of the first new row (-1 when `rows` is
    // empty); lastAddedRow() is then the last one.
    int appendRows(const QList<QStringList>& rows, int bottom_border = 0, int right_border = 0);
    int lastAddedRow() const { return last_added_; }  // -1 before the first append
    void setRow(int row, const QStringList& fields);
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    QVariant sortKey(int row, int column) const;
    // Deletes every row and forgets the sort: no heading shows an arrow.
    void deleteAllRows();

    // ---- lookup
    // Keeps an index of the texts of `column` (-1: none), so that
    // hasCellText() on it takes constant time. The index follows every
    // change of the cells and is emptied with the rows.
    void setIndexedColumn(int column);
    // Whether some row holds exactly `text` in `column`.
    bool hasCellText(int column, const QString& text) const;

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
    // The heading's arrow stays where the last heading click put it, until
    // the rows are deleted.
    void sortBy(int column, Qt::SortOrder order);
    // The direction the column was last sorted in (ascending before any).
    Qt::SortOrder columnSortOrder(int column) const;

    QAbstractItemModel* model() const;

signals:
    void cellClicked(int row, int column);
    // A key (an arrow, Home, End, a typed letter) has selected another row:
    // the row selected now and the current column. While no row is
    // selected, the first Up or Down selects the row the keyboard cursor is
    // on (the first row when it is on none), as a click on it would, rather
    // than moving past it.
    void cellChosenByKey(int row, int column);
    void cellDoubleClicked(int row, int column);
    // A click on a heading: the view has already sorted by that column, in
    // `order` (ascending at the first click, then flipping each time).
    void headingClicked(int column, Qt::SortOrder order);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void onHeadingClicked(int column);

    ListModel* model_;
    QList<Qt::SortOrder> orders_;
    int last_added_ = -1;
    int heading_column_ = -1;
    bool selection_required_ = false;
    int grid_h_ = 0;
    int grid_v_ = 0;
    friend class CellDelegate;
};

// The rows behind a ListView: per row its cell texts and its cells' border
// styles, nothing else. The view is its only writer.
class ListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A stable sort by the column's sort key; selection and current row
    // follow their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    friend class ListView;

    struct Row {
        QStringList cells;  // column i in cells[i]; missing ones read empty
        // Per cell its bottom and right styles, once one cell's edge was set
        // alone; until then every cell has `bottom` and `right`.
        QByteArray edges;
        std::uint8_t bottom = 0;
        std::uint8_t right = 0;
    };

    bool valid(int row, int column) const;
    QString text(int row, int column) const;
    int border(int row, int column, ListView::Edge edge) const;
    QVariant keyFor(int column, const QString& text) const;

    void setColumns(const QList<ListView::Column>& columns);
    int append(const QList<QStringList>& rows, int bottom, int right);
    void setRow(int row, const QStringList& fields);
    void setText(int row, int column, const QString& text);
    void setBorder(int row, int column, ListView::Edge edge, int style);
    void clear();

    void setIndexedColumn(int column);
    void indexAdd(const QString& text);
    void indexRemove(const QString& text);
    bool hasText(int column, const QString& text) const;

    std::vector<Row> rows_;
    QList<ListView::Column> columns_;
    int indexed_ = -1;
    QHash<QString, int> index_;  // text of the indexed column -> rows that hold it
};

}  // namespace ui
