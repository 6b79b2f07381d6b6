/*
 * A flat, row-selecting, read-only list built on a tree view, with ListModel holding the rows as
 * string lists plus per-cell border styles and CellDelegate drawing them. The view keeps no cell
 * data of its own: it hands every read and write to the model, which it reaches as a friend.
 * CellDelegate reads the view's grid styles as a friend. The model can keep a count of each text
 * in one indexed column, and every append, setRow, setText, clear and column change keeps those
 * counts up to date. A heading click picks the direction from the previous click, records it per
 * column and has the model run a stable sort that moves persistent indexes, so the selection and
 * current row stay on their rows.
 */
#include "ui/list_view.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <numeric>

#include <limits>

namespace ui {

// Draws the cells as the default delegate does, with control characters
// shown as blanks, then the grid lines and the cells' own borders.
class CellDelegate : public QStyledItemDelegate {
public:
    // Keeps the view so that paint() can read its grid_h_ and grid_v_ each time a cell is drawn;
    // the view is also the delegate's QObject parent.
    explicit CellDelegate(ListView* view) : QStyledItemDelegate(view), view_(view) {}

    // Only the option's copy of the text is changed, after the base class has filled it from
    // DisplayRole, so cell() and sorting still see the stored characters. Each replacement is one
    // QChar for one QChar, so the text keeps its length.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        QString& text = option->text;
        for (QChar& c : text) {
            if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator
                || c == QChar::ParagraphSeparator)
                c = QLatin1Char(' ');
        }
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base paint comes first so that the edges are drawn over the cell's background and
        // selection highlight.
        QStyledItemDelegate::paint(painter, option, index);
        int bottom = index.data(ListView::BorderBottomRole).toInt();
        int right = index.data(ListView::BorderRightRole).toInt();
        // Cell styles 0 and 1 both fall back to the view's grid style. With setGridLines(2, 3), a
        // cell whose bottom and right are both 0 gets a dotted bottom line and a solid right line.
        if (bottom <= 1)
            bottom = view_->grid_h_;
        if (right <= 1)
            right = view_->grid_v_;
        const QRect r = option.rect;
        // Edges run along the rect's last pixel row and column; the inward offsets put the second
        // line of style 5 two pixels above the bottom edge or two pixels left of the right edge.
        draw_edge(painter, bottom, r.bottomLeft(), r.bottomRight(), QPoint(0, -2));
        draw_edge(painter, right, r.topRight(), r.bottomRight(), QPoint(-2, 0));
    }

private:
    // Only styles 2 to 5 draw anything: 2 is a dotted line, 3 and 5 are solid lines one pixel
    // wide, 4 is a solid line two pixels wide, and 5 adds a parallel second line. save() and
    // restore() keep this pen from reaching later painting.
    static void draw_edge(QPainter* painter, int style, QPoint from, QPoint to, QPoint inward)
    {
        if (style < 2 || style > 5)
            return;
        painter->save();
        QPen pen(QColor(0xB0B0B0));
        pen.setWidth(style == 4 ? 2 : 1);
        pen.setStyle(style == 2 ? Qt::DotLine : Qt::SolidLine);
        painter->setPen(pen);
        painter->drawLine(from, to);
        if (style == 5)
            painter->drawLine(from + inward, to + inward);
        painter->restore();
    }

    ListView* view_;
};

// ---- model

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent), columns_{ListView::Column{}} {}

// A valid parent has no children, so the tree view shows a plain table with no expandable items.
int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

// Columns are checked against the model's column count, not the row's stored cells, because a row
// may hold fewer cells than there are columns.
bool ListModel::valid(int row, int column) const
{
    return row >= 0 && row < int(rows_.size()) && column >= 0 && column < int(columns_.size());
}

// A cell the row never stored reads empty; this happens after appending fewer fields than columns,
// or after setColumns has added columns.
QString ListModel::text(int row, int column) const
{
    if (!valid(row, column))
        return QString();
    const QStringList& cells = rows_[std::size_t(row)].cells;
    return column < cells.size() ? cells[column] : QString();
}

// Per-cell edges are kept two bytes per column, bottom at 2c and right at 2c+1, so the right edge
// of column 3 is byte 7. A row with no such byte uses its row-wide bottom or right. The uint8 cast
// keeps styles 128 to 255 positive.
int ListModel::border(int row, int column, ListView::Edge edge) const
{
    if (!valid(row, column))
        return 0;
    const Row& r = rows_[std::size_t(row)];
    const int at = 2 * column + (edge == ListView::Edge::Bottom ? 0 : 1);
    if (at < r.edges.size())
        return std::uint8_t(r.edges[at]);
    return edge == ListView::Edge::Bottom ? r.bottom : r.right;
}

// An out-of-range column counts as a text column. An Integer key that fails to parse becomes the
// lowest qlonglong, so it sorts first when ascending. An Ipv4 key accepts the range from int32 min
// to uint32 max and folds it to unsigned: "-1" gives 4294967295. A parse failure or a value out of
// range gives -1, which sorts below every valid address.
QVariant ListModel::keyFor(int column, const QString& text) const
{
    const ListView::SortKey key =
        column >= 0 && column < columns_.size() ? columns_[column].key : ListView::SortKey::Text;
    switch (key) {
    case ListView::SortKey::Text:
        return text;
    case ListView::SortKey::Integer: {
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        return ok ? v : std::numeric_limits<qlonglong>::min();
    }
    case ListView::SortKey::Ipv4: {
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<quint32>::max())
            return qlonglong(-1);
        return qlonglong(quint32(v));
    }
    }
    return text;
}

// SortRole serves the sort key and the two border roles serve the delegate; alignment comes from
// the cell's column.
QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !valid(index.row(), index.column()))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(columns_[index.column()].alignment);
    case ListView::SortRole:
        return keyFor(index.column(), text(index.row(), index.column()));
    case ListView::BorderBottomRole:
        return border(index.row(), index.column(), ListView::Edge::Bottom);
    case ListView::BorderRightRole:
        return border(index.row(), index.column(), ListView::Edge::Right);
    default:
        return QVariant();
    }
}

// Vertical headers and unknown sections go to the base class; a known horizontal section returns
// its heading and alignment.
QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return columns_[section].heading;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columns_[section].alignment);
    return QVariant();
}

// Items can be selected but not edited, and are never parents.
Qt::ItemFlags ListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// An empty list becomes one default column, so the model never has zero columns. The column
// removals and insertions are announced so that attached views can adjust. Stored cells are left
// as they are, and valid() limits reads to the new count. Every header and cell is then marked
// changed, and the index is rebuilt, or dropped if its column no longer exists.
void ListModel::setColumns(const QList<ListView::Column>& columns)
{
    const QList<ListView::Column> next = columns.isEmpty() ? QList<ListView::Column>{ListView::Column{}} : columns;
    const int before = int(columns_.size());
    const int after = int(next.size());
    if (after < before) {
        beginRemoveColumns(QModelIndex(), after, before - 1);
        columns_ = next;
        endRemoveColumns();
    } else if (after > before) {
        beginInsertColumns(QModelIndex(), before, after - 1);
        columns_ = next;
        endInsertColumns();
    } else {
        columns_ = next;
    }
    emit headerDataChanged(Qt::Horizontal, 0, after - 1);
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, after - 1));
    setIndexedColumn(indexed_);
}

// Appends the whole batch inside one row insertion and returns its first row, or -1 with no signal
// when the batch is empty. Fields beyond the column count are dropped. Border styles are clamped
// to a byte, so 300 is stored as 255 and -1 as 0.
int ListModel::append(const QList<QStringList>& rows, int bottom, int right)
{
    if (rows.isEmpty())
        return -1;
    const int first = int(rows_.size());
    // With 10 rows already present and 3 new ones, the announced range is rows 10 to 12.
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    for (const QStringList& fields : rows) {
        Row row;
        row.cells = fields.size() > columns_.size() ? fields.first(columns_.size()) : fields;
        row.bottom = std::uint8_t(std::clamp(bottom, 0, 255));
        row.right = std::uint8_t(std::clamp(right, 0, 255));
        if (indexed_ >= 0)
            indexAdd(indexed_ < row.cells.size() ? row.cells[indexed_] : QString());
        rows_.push_back(std::move(row));
    }
    endInsertRows();
    return first;
}

// Only the first n = min(fields, columns) cells are overwritten. With 5 columns and 3 fields,
// cells 0 to 2 are replaced and cells 3 and 4 keep their text. An empty field list changes
// nothing.
void ListModel::setRow(int row, const QStringList& fields)
{
    if (!valid(row, 0))
        return;
    const int n = std::min(int(fields.size()), int(columns_.size()));
    if (n == 0)
        return;
    QStringList& cells = rows_[std::size_t(row)].cells;
    // The old text must leave the index before the cell is overwritten. This runs only when the
    // indexed column is among the cells being written.
    if (indexed_ >= 0 && indexed_ < n) {
        indexRemove(indexed_ < cells.size() ? cells[indexed_] : QString());
        indexAdd(fields[indexed_]);
    }
    if (cells.size() < n)
        cells.resize(n);
    for (int c = 0; c < n; ++c)
        cells[c] = fields[c];
    emit dataChanged(index(row, 0), index(row, n - 1));
}

// Grows the row's cell list up to the column when needed, so a short row can take a cell past its
// stored end; the index gets the old and new text first.
void ListModel::setText(int row, int column, const QString& text)
{
    if (!valid(row, column))
        return;
    QStringList& cells = rows_[std::size_t(row)].cells;
    if (column == indexed_) {
        indexRemove(column < cells.size() ? cells[column] : QString());
        indexAdd(text);
    }
    if (cells.size() <= column)
        cells.resize(column + 1);
    cells[column] = text;
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at);
}

// The first per-cell style set on a row fills `edges` to two bytes per column from the row-wide
// values. With 3 columns, bottom 2 and right 3, that gives 2,3,2,3,2,3 before the one byte is
// replaced. If columns were added later, the same step extends the array with the row's defaults.
void ListModel::setBorder(int row, int column, ListView::Edge edge, int style)
{
    if (!valid(row, column))
        return;
    Row& r = rows_[std::size_t(row)];
    const int at = 2 * column + (edge == ListView::Edge::Bottom ? 0 : 1);
    if (r.edges.size() <= at) {
        // From now on this row keeps each cell's edges.
        const qsizetype old = r.edges.size();
        r.edges.resize(2 * columns_.size());
        for (qsizetype i = old; i < r.edges.size(); ++i)
            r.edges[i] = char(i % 2 == 0 ? r.bottom : r.right);
    }
    r.edges[at] = char(std::clamp(style, 0, 255));
    const QModelIndex i = index(row, column);
    // Only the changed border role is announced, so views do not re-read the text.
    emit dataChanged(i, i, {edge == ListView::Edge::Bottom ? ListView::BorderBottomRole : ListView::BorderRightRole});
}

// Swapping with an empty vector releases the row storage. The index is emptied along with the
// rows, but the indexed column is kept, so later appends fill the index again.
void ListModel::clear()
{
    if (rows_.empty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(rows_.size()) - 1);
    std::vector<Row>().swap(rows_);
    index_ = QHash<QString, int>();
    endRemoveRows();
}

// An out-of-range column, -1 included, turns the index off. Otherwise the index is rebuilt from
// every row, and a missing cell counts as an empty text.
void ListModel::setIndexedColumn(int column)
{
    indexed_ = column >= 0 && column < columns_.size() ? column : -1;
    index_ = QHash<QString, int>();
    if (indexed_ < 0)
        return;
    index_.reserve(qsizetype(rows_.size()));
    for (const Row& row : rows_)
        indexAdd(indexed_ < row.cells.size() ? row.cells[indexed_] : QString());
}

// The index counts texts rather than just marking them, so two rows with the same text need two
// removals before the text disappears from it.
void ListModel::indexAdd(const QString& text)
{
    ++index_[text];
}

// A count that reaches zero is erased, so contains() is true only while some row holds the text;
// removing an unknown text is ignored.
void ListModel::indexRemove(const QString& text)
{
    const auto it = index_.find(text);
    if (it != index_.end() && --it.value() <= 0)
        index_.erase(it);
}

// The indexed column answers with one hash lookup; any other column is scanned row by row. In
// either case, asking for an empty text matches rows that lack the cell.
bool ListModel::hasText(int column, const QString& text) const
{
    if (column < 0 || column >= columns_.size())
        return false;
    if (column == indexed_)
        return index_.contains(text);
    for (const Row& row : rows_) {
        if ((column < row.cells.size() ? row.cells[column] : QString()) == text)
            return true;
    }
    return false;
}

// A bad column, or fewer than two rows, returns before any layout signal is sent.
void ListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columns_.size() || rows_.size() < 2)
        return;
    const int n = int(rows_.size());
    // The keys once per row, then a stable sort of the row numbers by them.
    std::vector<int> order_of(static_cast<std::size_t>(n));
    // order_of starts as 0..n-1 and ends as the old row number for each new position.
    std::iota(order_of.begin(), order_of.end(), 0);
    // Integer and Ipv4 keys are computed once as qlonglong. Text keys are compared
    // case-sensitively by QString::compare, which is not locale-aware.
    const bool numeric = columns_[column].key != ListView::SortKey::Text;
    std::vector<qlonglong> numbers;
    std::vector<QString> texts;
    if (numeric) {
        numbers.reserve(std::size_t(n));
        for (int r = 0; r < n; ++r)
            numbers.push_back(keyFor(column, text(r, column)).toLongLong());
    } else {
        texts.reserve(std::size_t(n));
        for (int r = 0; r < n; ++r)
            texts.push_back(text(r, column));
    }
    const auto less = [&](int a, int b) {
        return numeric ? numbers[std::size_t(a)] < numbers[std::size_t(b)]
                       : QString::compare(texts[std::size_t(a)], texts[std::size_t(b)], Qt::CaseSensitive) < 0;
    };
    // Descending order swaps the comparator's arguments instead of reversing the result, so equal
    // keys keep their original order either way. With keys 5, 3, 5 on rows 0, 1, 2, a descending
    // sort gives rows 0, 2, 1.
    if (order == Qt::AscendingOrder)
        std::stable_sort(order_of.begin(), order_of.end(), less);
    else
        std::stable_sort(order_of.begin(), order_of.end(), [&](int a, int b) { return less(b, a); });

    // Sent before the rows move so that views can save their persistent indexes first.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // new_row_of is the inverse of order_of: for order_of 0, 2, 1 it holds new_row_of[0]=0,
    // new_row_of[2]=1 and new_row_of[1]=2.
    std::vector<int> new_row_of(static_cast<std::size_t>(n));
    std::vector<Row> sorted;
    sorted.reserve(std::size_t(n));
    for (int to = 0; to < n; ++to) {
        new_row_of[std::size_t(order_of[std::size_t(to)])] = to;
        sorted.push_back(std::move(rows_[std::size_t(order_of[std::size_t(to)])]));
    }
    rows_.swap(sorted);
    // The persistent indexes behind the selection and the current index are moved to their rows'
    // new positions before layoutChanged is sent.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to << index(new_row_of[std::size_t(i.row())], i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- view

ListView::ListView(QWidget* parent) : QTreeView(parent), model_(new ListModel(this))
{
    // The view is bound to its own ListModel; model() returns that same object.
    setModel(model_);
    setItemDelegate(new CellDelegate(this));
    // No root decoration and no expansion, so the tree view looks like a flat list.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Uniform row heights let the view lay rows out without measuring each one.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    // Whole rows are selected, one at a time, and no edit is ever started.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The heading stays hidden until setHeadingVisible(true) is called. Its sections can be
    // clicked, but they cannot be moved.
    setHeaderHidden(true);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
    // One entry, matching the single default column the model starts with.
    orders_ = {Qt::AscendingOrder};

    // Clicks and double clicks are passed on as a row and column pair.
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit cellClicked(index.row(), index.column()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit cellDoubleClicked(index.row(), index.column()); });
    // Heading clicks are routed through onHeadingClicked, which sorts and chooses the arrow
    // itself.
    connect(header(), &QHeaderView::sectionClicked, this, &ListView::onHeadingClicked);
}

QAbstractItemModel* ListView::model() const
{
    return model_;
}

// ---- columns

void ListView::setColumns(const QList<Column>& columns)
{
    // The model is changed first so that every per-section header call below sees the new column
    // count. Each column's direction goes back to ascending and the arrow is removed. Stretching
    // is turned off so the widths set here hold. A width of 0 or less hides the column, but
    // sortBy() can still sort by it.
    model_->setColumns(columns);
    const QList<Column>& cols = model_->columns_;
    orders_ = QList<Qt::SortOrder>(cols.size(), Qt::AscendingOrder);
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    heading_column_ = -1;
    for (int c = 0; c < cols.size(); ++c) {
        const Column& col = cols[c];
        header()->setSectionResizeMode(c, col.resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
        setColumnWidth(c, col.width);
        setColumnHidden(c, col.width <= 0);
    }
}

int ListView::columnCount() const
{
    return model_->columnCount();
}

QString ListView::heading(int column) const
{
    return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// Reads the view's current width, so it includes any resizing the user has done on an interactive
// column.
int ListView::designWidth(int column) const
{
    if (column < 0 || column >= model_->columnCount())
        return 0;
    return isColumnHidden(column) ? 0 : columnWidth(column);
}

Qt::Alignment ListView::columnAlignment(int column) const
{
    return column >= 0 && column < model_->columns_.size() ? model_->columns_[column].alignment : Qt::Alignment{};
}

// Resizable means the header section is Interactive, as setColumns set it from Column::resizable.
bool ListView::isColumnResizable(int column) const
{
    return column >= 0 && column < model_->columnCount()
        && header()->sectionResizeMode(column) == QHeaderView::Interactive;
}

ListView::SortKey ListView::columnKey(int column) const
{
    return column >= 0 && column < model_->columns_.size() ? model_->columns_[column].key : SortKey::Text;
}

void ListView::setHeadingVisible(bool visible)
{
    setHeaderHidden(!visible);
}

bool ListView::isHeadingVisible() const
{
    return !isHeaderHidden();
}

// ---- rows and cells

int ListView::rowCount() const
{
    return model_->rowCount();
}

int ListView::appendRow(const QString& column0)
{
    return appendRow(QStringList{column0});
}

int ListView::appendRow(const QStringList& fields)
{
    return appendRows({fields});
}

// last_added_ is set to the last row of the batch, and it stays unchanged when the batch is empty.
int ListView::appendRows(const QList<QStringList>& rows, int bottom_border, int right_border)
{
    const int first = model_->append(rows, bottom_border, right_border);
    if (first >= 0)
        last_added_ = model_->rowCount() - 1;
    return first;
}

void ListView::setRow(int row, const QStringList& fields)
{
    model_->setRow(row, fields);
}

QString ListView::cell(int row, int column) const
{
    return model_->text(row, column);
}

void ListView::setCell(int row, int column, const QString& text)
{
    model_->setText(row, column, text);
}

// A null QVariant for an invalid cell; otherwise the same key that SortRole returns.
QVariant ListView::sortKey(int row, int column) const
{
    return model_->valid(row, column) ? model_->keyFor(column, model_->text(row, column)) : QVariant();
}

void ListView::deleteAllRows()
{
    model_->clear();
    last_added_ = -1;
    // Rows added from now on stand in the order they come, so no heading
    // shows an arrow; the next heading click sorts ascending again.
    heading_column_ = -1;
    // Every column goes back to ascending, and the -1 indicator removes the arrow from every
    // heading.
    orders_.fill(Qt::AscendingOrder);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
}

// ---- lookup

void ListView::setIndexedColumn(int column)
{
    model_->setIndexedColumn(column);
}

bool ListView::hasCellText(int column, const QString& text) const
{
    return model_->hasText(column, text);
}

// ---- selection

int ListView::selectedRow() const
{
    // Returns the smallest top row among the selection ranges, which under single selection is the
    // one selected row.
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty())
        return -1;
    int row = std::numeric_limits<int>::max();
    for (const QItemSelectionRange& range : selection)
        row = qMin(row, range.top());
    return row;
}

// An out-of-range row, -1 included, clears the selection. Otherwise column 0 becomes current and
// its whole row replaces any earlier selection.
void ListView::selectRow(int row)
{
    if (row < 0 || row >= model_->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListView::setSelectionRequired(bool required)
{
    selection_required_ = required;
}

void ListView::keyPressEvent(QKeyEvent* event)
{
    const int before = selectedRow();
    const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    // Arrows on the numeric keypad carry KeypadModifier, so that modifier alone still counts as a
    // plain key press.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (before < 0 && arrow && plain && model_->rowCount() > 0) {
        // Nothing chosen yet: the view would move the cursor on from the row
        // it put it on when the list took the keyboard (the second row), or
        // not move at all with one row. The row under the cursor is chosen.
        const int row = currentIndex().isValid() ? currentIndex().row() : 0;
        // Selects the row, then scrolls it into view, and accepts the event so the view's own
        // handler does not move the cursor.
        selectRow(row);
        scrollTo(model_->index(row, 0));
        event->accept();
    } else {
        QTreeView::keyPressEvent(event);
    }
    const int after = selectedRow();
    // The signal fires only when the key led to a different selected row. If no column is current,
    // 0 is sent instead of -1.
    if (after >= 0 && after != before)
        emit cellChosenByKey(after, qMax(0, currentIndex().column()));
}

// Without the requirement, or while nothing is selected, the view's own selection rules apply.
// Clicking another row always passes through and replaces the selection.
QItemSelectionModel::SelectionFlags ListView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    const auto command = QTreeView::selectionCommand(index, event);
    if (!selection_required_ || !selectionModel()->hasSelection())
        return command;
    // Keep the selected row: no click outside the rows, no Ctrl+click on it,
    // clears the selection.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    // Stops a Ctrl+click from toggling off, or deselecting, the row that is already selected.
    if ((command & (QItemSelectionModel::Toggle | QItemSelectionModel::Deselect)) && selectionModel()->isSelected(index))
        return QItemSelectionModel::NoUpdate;
    return command;
}

// ---- look

void ListView::setCellBorder(int row, int column, Edge edge, int style)
{
    model_->setBorder(row, column, edge, style);
}

int ListView::cellBorder(int row, int column, Edge edge) const
{
    return model_->border(row, column, edge);
}

void ListView::setGridLines(int horizontal_style, int vertical_style)
{
    // The styles are stored on the view and read by the delegate when it paints. Repainting the
    // viewport applies them to every cell whose own style is 0 or 1.
    grid_h_ = horizontal_style;
    grid_v_ = vertical_style;
    viewport()->update();
}

// ---- sorting

void ListView::sortBy(int column, Qt::SortOrder order)
{
    // Records the direction before sorting but leaves the heading's arrow alone; only
    // onHeadingClicked sets the arrow.
    if (column < 0 || column >= model_->columnCount())
        return;
    orders_[column] = order;
    model_->sort(column, order);
}

Qt::SortOrder ListView::columnSortOrder(int column) const
{
    return column >= 0 && column < orders_.size() ? orders_[column] : Qt::AscendingOrder;
}

void ListView::onHeadingClicked(int column)
{
    if (column < 0 || column >= model_->columnCount())
        return;
    // The header may already have flipped its own arrow; the direction is
    // decided here from the last click.
    const bool again = heading_column_ == column;
    // First click on column 2: heading_column_ differs, so the order is ascending. A second click
    // on it gives descending, and a third gives ascending again. A click on any other column
    // starts at ascending, whatever that column last used.
    const Qt::SortOrder order =
        again && columnSortOrder(column) == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    heading_column_ = column;
    // The arrow is set here to override whatever direction the header flipped to by itself.
    header()->setSortIndicator(column, order);
    sortBy(column, order);
    emit headingClicked(column, order);
}

}  // namespace ui
