#include "ui/list_view.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>

#include <limits>

namespace ui {

// Draws the cells as the default delegate does, with control characters
// shown as blanks, then the grid lines and the cells' own borders.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(ListView* view) : QStyledItemDelegate(view), view_(view) {}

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
        QStyledItemDelegate::paint(painter, option, index);
        int bottom = index.data(ListView::BorderBottomRole).toInt();
        int right = index.data(ListView::BorderRightRole).toInt();
        if (bottom <= 1)
            bottom = view_->grid_h_;
        if (right <= 1)
            right = view_->grid_v_;
        const QRect r = option.rect;
        draw_edge(painter, bottom, r.bottomLeft(), r.bottomRight(), QPoint(0, -2));
        draw_edge(painter, right, r.topRight(), r.bottomRight(), QPoint(-2, 0));
    }

private:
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

ListView::ListView(QWidget* parent) : QTreeView(parent), model_(new QStandardItemModel(0, 1, this))
{
    model_->setSortRole(SortRole);
    setModel(model_);
    setItemDelegate(new CellDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHeaderHidden(true);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
    columns_ = {Column{}};
    orders_ = {Qt::AscendingOrder};

    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit cellClicked(index.row(), index.column()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit cellDoubleClicked(index.row(), index.column()); });
    connect(header(), &QHeaderView::sectionClicked, this, &ListView::onHeadingClicked);
}

// ---- columns

void ListView::setColumns(const QList<Column>& columns)
{
    columns_ = columns.isEmpty() ? QList<Column>{Column{}} : columns;
    orders_ = QList<Qt::SortOrder>(columns_.size(), Qt::AscendingOrder);
    model_->setColumnCount(int(columns_.size()));
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    heading_column_ = -1;
    for (int c = 0; c < columns_.size(); ++c) {
        const Column& col = columns_[c];
        model_->setHeaderData(c, Qt::Horizontal, col.heading, Qt::DisplayRole);
        model_->setHeaderData(c, Qt::Horizontal, QVariant::fromValue(col.alignment), Qt::TextAlignmentRole);
        header()->setSectionResizeMode(c, col.resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
        setColumnWidth(c, col.width);
        setColumnHidden(c, col.width <= 0);
        // Cells already there take the column's alignment and key.
        for (int r = 0; r < model_->rowCount(); ++r) {
            if (QStandardItem* item = model_->item(r, c)) {
                item->setTextAlignment(col.alignment);
                item->setData(keyFor(c, item->text()), SortRole);
            }
        }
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

int ListView::designWidth(int column) const
{
    if (column < 0 || column >= columns_.size())
        return 0;
    return isColumnHidden(column) ? 0 : columnWidth(column);
}

Qt::Alignment ListView::columnAlignment(int column) const
{
    return column >= 0 && column < columns_.size() ? columns_[column].alignment : Qt::Alignment{};
}

bool ListView::isColumnResizable(int column) const
{
    return column >= 0 && column < columns_.size() && header()->sectionResizeMode(column) == QHeaderView::Interactive;
}

ListView::SortKey ListView::columnKey(int column) const
{
    return column >= 0 && column < columns_.size() ? columns_[column].key : SortKey::Text;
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

QVariant ListView::keyFor(int column, const QString& text) const
{
    switch (columnKey(column)) {
    case SortKey::Text:
        return text;
    case SortKey::Integer: {
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        return ok ? v : std::numeric_limits<qlonglong>::min();
    }
    case SortKey::Ipv4: {
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<quint32>::max())
            return qlonglong(-1);
        return qlonglong(quint32(v));
    }
    }
    return text;
}

QStandardItem* ListView::itemAt(int row, int column, bool create)
{
    if (row < 0 || row >= model_->rowCount() || column < 0 || column >= model_->columnCount())
        return nullptr;
    QStandardItem* item = model_->item(row, column);
    if (!item && create) {
        item = new QStandardItem;
        item->setEditable(false);
        item->setTextAlignment(columnAlignment(column));
        item->setData(keyFor(column, QString()), SortRole);
        model_->setItem(row, column, item);
    }
    return item;
}

int ListView::appendRow(const QString& column0)
{
    return appendRow(QStringList{column0});
}

int ListView::appendRow(const QStringList& fields)
{
    const int row = model_->rowCount();
    model_->insertRow(row);
    for (int c = 0; c < model_->columnCount(); ++c)
        itemAt(row, c, true);
    setRow(row, fields);
    last_added_ = row;
    return row;
}

void ListView::setRow(int row, const QStringList& fields)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    const int n = qMin(int(fields.size()), model_->columnCount());
    for (int c = 0; c < n; ++c)
        setCell(row, c, fields[c]);
}

QString ListView::cell(int row, int column) const
{
    const QStandardItem* item =
        (row >= 0 && row < model_->rowCount() && column >= 0 && column < model_->columnCount()) ? model_->item(row, column)
                                                                                               : nullptr;
    return item ? item->text() : QString();
}

void ListView::setCell(int row, int column, const QString& text)
{
    if (QStandardItem* item = itemAt(row, column, true)) {
        item->setText(text);
        item->setData(keyFor(column, text), SortRole);
    }
}

QVariant ListView::sortKey(int row, int column) const
{
    const QStandardItem* item =
        (row >= 0 && row < model_->rowCount() && column >= 0 && column < model_->columnCount()) ? model_->item(row, column)
                                                                                               : nullptr;
    return item ? item->data(SortRole) : QVariant();
}

void ListView::deleteAllRows()
{
    model_->removeRows(0, model_->rowCount());
    last_added_ = -1;
}

// ---- selection

int ListView::selectedRow() const
{
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty())
        return -1;
    int row = std::numeric_limits<int>::max();
    for (const QItemSelectionRange& range : selection)
        row = qMin(row, range.top());
    return row;
}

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

QItemSelectionModel::SelectionFlags ListView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    const auto command = QTreeView::selectionCommand(index, event);
    if (!selection_required_ || !selectionModel()->hasSelection())
        return command;
    // Keep the selected row: no click outside the rows, no Ctrl+click on it,
    // clears the selection.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    if ((command & (QItemSelectionModel::Toggle | QItemSelectionModel::Deselect)) && selectionModel()->isSelected(index))
        return QItemSelectionModel::NoUpdate;
    return command;
}

// ---- look

void ListView::setCellBorder(int row, int column, Edge edge, int style)
{
    if (QStandardItem* item = itemAt(row, column, true))
        item->setData(style, edge == Edge::Bottom ? BorderBottomRole : BorderRightRole);
}

int ListView::cellBorder(int row, int column, Edge edge) const
{
    const QStandardItem* item =
        (row >= 0 && row < model_->rowCount() && column >= 0 && column < model_->columnCount()) ? model_->item(row, column)
                                                                                               : nullptr;
    return item ? item->data(edge == Edge::Bottom ? BorderBottomRole : BorderRightRole).toInt() : 0;
}

void ListView::setGridLines(int horizontal_style, int vertical_style)
{
    grid_h_ = horizontal_style;
    grid_v_ = vertical_style;
    viewport()->update();
}

// ---- sorting

void ListView::sortBy(int column, Qt::SortOrder order)
{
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
    const Qt::SortOrder order =
        again && columnSortOrder(column) == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    heading_column_ = column;
    header()->setSortIndicator(column, order);
    sortBy(column, order);
    emit headingClicked(column, order);
}

}  // namespace ui
