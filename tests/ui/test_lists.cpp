// The unit and disk lists: columns after set-up, cells as data, sorting by
// number, selection, and the signals a user's clicks raise.
#include "ui_test_support.h"

#include "ui/list_view.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

namespace {

using ui::ListView;
using ui_test::opened_main;
using ui_test::WindowTest;

TEST_F(WindowTest, UnitAndDiskListColumnsAfterSetUp)
{
    ui::Main& w = opened_main();
    // Each Col holds one column's expected heading, design width, whether its alignment includes
    // AlignHCenter, and whether it can be resized.
    struct Col {
        const char* heading;
        int width;
        bool centred;
        bool resizable;
    };
    // A width of 0 marks a hidden column. Only IP Value and Index Value have it. They, and Mode,
    // are neither centred nor resizable.
    const Col unit[] = {
        {"No", 30, true, true},          {"Host Name", 90, true, true},         {"IP", 90, true, true},
        {"MAC", 120, true, true},        {"Gateway", 90, true, true},           {"Netmask", 90, true, true},
        {"Broadcast Address", 115, true, true}, {"DNS", 90, true, true},        {"LAN Port", 90, true, true},
        {"Model Name", 95, true, true},  {"Firmware Version", 130, true, true}, {"Mode", 90, false, false},
        {"IP Value", 0, false, false},   {"Index Value", 0, false, false},
    };
    ListView* units = w.ListBox1;
    ASSERT_EQ(units->columnCount(), 14);
    EXPECT_TRUE(units->isHeadingVisible());
    for (int c = 0; c < 14; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(units->heading(c), QString::fromLatin1(unit[c].heading));
        EXPECT_EQ(units->designWidth(c), unit[c].width);
        // A column is expected hidden exactly when its design width is 0, which here means columns
        // 12 and 13 only.
        EXPECT_EQ(units->isColumnHidden(c), unit[c].width == 0);
        EXPECT_EQ(bool(units->columnAlignment(c) & Qt::AlignHCenter), unit[c].centred);
        EXPECT_EQ(units->isColumnResizable(c), unit[c].resizable);
    }
    // The two hidden columns carry the sort keys: 12 compares as an IPv4 value and 13 as an
    // integer, which NumberColumnsSortAsNumbers relies on.
    EXPECT_EQ(units->columnKey(12), ListView::SortKey::Ipv4);
    EXPECT_EQ(units->columnKey(13), ListView::SortKey::Integer);
    EXPECT_EQ(units->selectionMode(), QAbstractItemView::SingleSelection);

    // Every disk column is left-aligned and resizable, and none is hidden.
    const Col disk[] = {{"#", 30, false, true}, {"Capacity", 50, false, true}, {"Model", 136, false, true},
                        {"Version", 120, false, true}, {"Status", 90, false, true}};
    ListView* disks = w.HDD_List;
    ASSERT_EQ(disks->columnCount(), 5);
    EXPECT_TRUE(disks->isHeadingVisible());
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(disks->heading(c), QString::fromLatin1(disk[c].heading));
        EXPECT_EQ(disks->designWidth(c), disk[c].width);
        EXPECT_TRUE(disks->columnAlignment(c) & Qt::AlignLeft);
        EXPECT_TRUE(disks->isColumnResizable(c));
    }
    EXPECT_EQ(disks->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Setting up again empties the lists.
    units->appendRow(QStringLiteral("1"));
    // A row goes into each list first, so the set-up calls below have something to empty.
    disks->appendRow(QStringLiteral("1"));
    w.setup_unit_list();
    w.setup_disk_list();
    EXPECT_EQ(units->rowCount(), 0);
    EXPECT_EQ(disks->rowCount(), 0);
    // lastAddedRow also goes back to -1, the value for no row added yet.
    EXPECT_EQ(units->lastAddedRow(), -1);
}

TEST_F(WindowTest, CellsAreDataAndNeverSpillIntoAnotherColumn)
{
    ListView* units = opened_main().ListBox1;
    // A tab, a CR LF and markup must come back unchanged: a cell holds text as data, neither split
    // into more columns nor rendered.
    const QStringList fields{"1", "nas\tbox\r\nname", "<b>10.0.0.2</b>", "00:11:22:33:44:55"};
    const int row = units->appendRow(fields);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(units->lastAddedRow(), 0);
    EXPECT_EQ(units->rowCount(), 1);
    for (int c = 0; c < fields.size(); ++c)
        EXPECT_EQ(units->cell(0, c), fields[c]);
    // A column past the given fields reads as an empty string.
    EXPECT_EQ(units->cell(0, 4), QString());

    // More fields than columns: the rest is dropped; out-of-range cells are
    // ignored and read empty.
    QStringList many;
    for (int i = 0; i < 20; ++i)
        many << QString::number(i);
    // Twenty fields meet fourteen columns, so fields 0 to 13 are kept and 14 to 19 are dropped;
    // column 13 ends up holding "13".
    units->setRow(0, many);
    EXPECT_EQ(units->cell(0, 13), QStringLiteral("13"));
    // Row 5 and column 14 both lie outside the one-row, 14-column list, so these writes change
    // nothing and add no row.
    units->setCell(5, 0, QStringLiteral("x"));
    units->setCell(0, 14, QStringLiteral("x"));
    units->setCellBorder(0, 99, ListView::Edge::Bottom, 2);
    EXPECT_EQ(units->cell(5, 0), QString());
    EXPECT_EQ(units->cell(-1, 0), QString());
    EXPECT_EQ(units->rowCount(), 1);

    // Each edge of a cell keeps its own width, so setting Right after Bottom leaves Bottom at 2.
    units->setCellBorder(0, 3, ListView::Edge::Bottom, 2);
    units->setCellBorder(0, 3, ListView::Edge::Right, 3);
    EXPECT_EQ(units->cellBorder(0, 3, ListView::Edge::Bottom), 2);
    EXPECT_EQ(units->cellBorder(0, 3, ListView::Edge::Right), 3);

    units->deleteAllRows();
    EXPECT_EQ(units->rowCount(), 0);
    // Deleting every row clears the selection too.
    EXPECT_EQ(units->selectedRow(), -1);
}

TEST_F(WindowTest, RowsGoInWholeWithOneInsertionForABatch)
{
    ListView* units = opened_main().ListBox1;
    QAbstractItemModel* model = units->model();
    // The spies count model signals, so the test can tell one insertion for the whole batch from
    // row-by-row inserts followed by change or layout signals.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy relaid(model, &QAbstractItemModel::layoutChanged);

    QList<QStringList> rows;
    for (int r = 0; r < 3; ++r) {
        QStringList row;
        for (int c = 0; c < 14; ++c)
            row << QStringLiteral("%1:%2").arg(r).arg(c);
        rows << row;
    }
    // The batch of three rows has bottom border 2 and right border 3, and the call returns the
    // first new row, 0. rowsInserted's arguments are parent, first and last, so 0 and 2 cover all
    // three rows in one signal. No dataChanged or layoutChanged follows, because cells and borders
    // are already in place when the rows arrive.
    EXPECT_EQ(units->appendRows(rows, 2, 3), 0);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(relaid.isEmpty());
    // lastAddedRow points at the batch's last row, 2, not its first.
    EXPECT_EQ(units->lastAddedRow(), 2);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 14; ++c) {
            SCOPED_TRACE(QStringLiteral("%1:%2").arg(r).arg(c).toStdString());
            EXPECT_EQ(units->cell(r, c), rows[r][c]);
            // Reading through the model must agree with cell().
            EXPECT_EQ(model->index(r, c).data().toString(), rows[r][c]);
            EXPECT_EQ(units->cellBorder(r, c, ListView::Edge::Bottom), 2);
            EXPECT_EQ(units->cellBorder(r, c, ListView::Edge::Right), 3);
        }
    }

    // One cell's edge alone, and a row of one field: one change each.
    units->setCellBorder(1, 5, ListView::Edge::Right, 4);
    // Only the Right edge of row 1, column 5 changes. Its Bottom edge and the next cell's Right
    // edge keep the batch widths, and exactly one dataChanged is emitted.
    EXPECT_EQ(units->cellBorder(1, 5, ListView::Edge::Right), 4);
    EXPECT_EQ(units->cellBorder(1, 5, ListView::Edge::Bottom), 2);
    EXPECT_EQ(units->cellBorder(1, 6, ListView::Edge::Right), 3);
    EXPECT_EQ(changed.size(), 1);
    // A single-field append returns its row, 3, and adds one insertion. Given no border widths, it
    // has 0 on its edges.
    EXPECT_EQ(units->appendRow(QStringLiteral("x")), 3);
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_EQ(units->cellBorder(3, 0, ListView::Edge::Bottom), 0);
    // An empty batch returns -1, emits nothing and leaves lastAddedRow at 3.
    EXPECT_EQ(units->appendRows({}), -1);
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_EQ(units->lastAddedRow(), 3);
}

TEST_F(WindowTest, TheIndexedColumnTellsWhetherATextIsListed)
{
    ListView* units = opened_main().ListBox1;  // indexed by MAC
    const int mac = ui::Main::col_mac;
    const QString a = QStringLiteral("00-00-00-00-00-0A"), b = QStringLiteral("00-00-00-00-00-0B"),
                  c = QStringLiteral("00-00-00-00-00-0C");
    QStringList row(14);
    row[mac] = a;
    // With two rows holding the same MAC, the text stays listed until both rows lose it.
    units->appendRows({row, row});  // the same MAC twice
    EXPECT_TRUE(units->hasCellText(mac, a));
    EXPECT_FALSE(units->hasCellText(mac, b));

    units->setCell(0, mac, b);
    EXPECT_TRUE(units->hasCellText(mac, a));  // row 1 still holds it
    EXPECT_TRUE(units->hasCellText(mac, b));
    row[mac] = c;
    units->setRow(1, row);
    // Replacing row 1 whole with c leaves no row holding a, so a is no longer found.
    EXPECT_FALSE(units->hasCellText(mac, a));
    EXPECT_TRUE(units->hasCellText(mac, c));
    // A descending sort moves c to row 0. The lookup does not depend on row positions, so b is
    // still found.
    units->sortBy(mac, Qt::DescendingOrder);
    EXPECT_EQ(units->cell(0, mac), c);
    EXPECT_TRUE(units->hasCellText(mac, b));

    // Any other column is searched too.
    units->setCell(1, ui::Main::col_host, QStringLiteral("nas"));
    EXPECT_TRUE(units->hasCellText(ui::Main::col_host, QStringLiteral("nas")));
    // Only a whole-text match counts, so "na" does not match "nas". A column past the last, such
    // as 99, finds nothing.
    EXPECT_FALSE(units->hasCellText(ui::Main::col_host, QStringLiteral("na")));
    EXPECT_FALSE(units->hasCellText(99, QStringLiteral("nas")));

    units->deleteAllRows();
    EXPECT_FALSE(units->hasCellText(mac, b));
    EXPECT_FALSE(units->hasCellText(mac, c));
}

// Appends a unit row: arrival number, host, IP, and the hidden keys.
void add_unit(ListView* units, int arrival, const char* host, const char* ip, qint64 ip_value)
{
    // Fourteen fields: column 12 takes the signed IPv4 value, and column 13 takes arrival plus 99
    // as the index key. For example, arrival 10 gives 109.
    QStringList row(14);
    row[0] = QString::number(arrival);
    row[1] = QString::fromLatin1(host);
    row[2] = QString::fromLatin1(ip);
    row[12] = QString::number(ip_value);
    row[13] = QString::number(99 + arrival);
    units->appendRow(row);
}

// Collects column c's texts from top to bottom, so the order after a sort can be compared.
QStringList column(ListView* list, int c)
{
    QStringList out;
    for (int r = 0; r < list->rowCount(); ++r)
        out << list->cell(r, c);
    return out;
}

TEST_F(WindowTest, NumberColumnsSortAsNumbers)
{
    ListView* units = opened_main().ListBox1;
    // 10.0.0.9, 192.168.1.10 (negative as a signed 32-bit number),
    // 192.168.1.9, 10.0.0.10; arrival 1, 2, ..., 11.
    add_unit(units, 1, "b", "192.168.1.10", -1062731510);
    add_unit(units, 2, "a", "10.0.0.9", 167772169);
    add_unit(units, 10, "c", "192.168.1.9", -1062731511);
    add_unit(units, 11, "d", "10.0.0.10", 167772170);

    units->sortBy(12, Qt::AscendingOrder);
    EXPECT_EQ(column(units, 2), (QStringList{"10.0.0.9", "10.0.0.10", "192.168.1.9", "192.168.1.10"}));
    units->sortBy(12, Qt::DescendingOrder);
    EXPECT_EQ(column(units, 2), (QStringList{"192.168.1.10", "192.168.1.9", "10.0.0.10", "10.0.0.9"}));
    EXPECT_EQ(units->columnSortOrder(12), Qt::DescendingOrder);

    // Index keys 100, 101, 109 and 110 sort into arrival order. Column 0 also sorts by number:
    // descending as text, it would give 2, 11, 10, 1.
    units->sortBy(13, Qt::AscendingOrder);
    EXPECT_EQ(column(units, 0), (QStringList{"1", "2", "10", "11"}));
    units->sortBy(0, Qt::DescendingOrder);
    EXPECT_EQ(column(units, 0), (QStringList{"11", "10", "2", "1"}));
    units->sortBy(1, Qt::AscendingOrder);
    EXPECT_EQ(column(units, 1), (QStringList{"a", "b", "c", "d"}));

    // A key that is not a number sorts before every number.
    units->setCell(3, 12, QStringLiteral("garbage"));
    // Row 3 is d after the host sort, so d's key becomes "garbage" and rises to the top. Row 1 is
    // then a, whose key reads back as the number 167772169.
    units->sortBy(12, Qt::AscendingOrder);
    EXPECT_EQ(units->cell(0, 12), QStringLiteral("garbage"));
    EXPECT_EQ(units->sortKey(1, 12).toLongLong(), 167772169);
}

TEST_F(WindowTest, SelectionFollowsTheRowAndCannotBeClearedByTheUser)
{
    ListView* units = opened_main().ListBox1;
    add_unit(units, 1, "b", "10.0.0.2", 167772162);
    add_unit(units, 2, "a", "10.0.0.1", 167772161);
    EXPECT_EQ(units->selectedRow(), -1);
    // Row 1 is host "a", and the IP sort below moves it to row 0, taking the selection with it.
    units->selectRow(1);
    EXPECT_EQ(units->selectedRow(), 1);
    units->sortBy(12, Qt::AscendingOrder);
    EXPECT_EQ(units->selectedRow(), 0);
    EXPECT_EQ(units->cell(units->selectedRow(), 1), QStringLiteral("a"));

    // Ctrl+click on the selected row and a click below the rows keep it.
    units->resize(363, 279);
    const QRect first = units->visualRect(units->model()->index(0, 1));
    // In single selection, a Ctrl+click on the selected row could clear it; here the row stays
    // selected.
    QTest::mouseClick(units->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
    EXPECT_EQ(units->selectedRow(), 0);
    QTest::mouseClick(units->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(first.center().x(), 250));
    EXPECT_EQ(units->selectedRow(), 0);

    // Code, unlike the user, can clear the selection.
    units->selectRow(-1);
    EXPECT_EQ(units->selectedRow(), -1);
}

TEST_F(WindowTest, ClicksRaiseCellAndHeadingSignals)
{
    ui::Main& w = opened_main();
    ListView* units = w.ListBox1;
    add_unit(units, 1, "b", "10.0.0.2", 167772162);
    add_unit(units, 2, "a", "10.0.0.1", 167772161);

    QSignalSpy clicked(units, &ListView::cellClicked);
    QSignalSpy doubled(units, &ListView::cellDoubleClicked);
    QSignalSpy heading(units, &ListView::headingClicked);

    // Takes row 1, column 2. cellClicked carries the row, then the column.
    const QRect cell = units->visualRect(units->model()->index(1, 2));
    QTest::mouseClick(units->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
    EXPECT_EQ(clicked.at(0).at(1).toInt(), 2);
    EXPECT_EQ(units->selectedRow(), 1);

    QTest::mouseDClick(units->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_GE(doubled.count(), 1);
    // Only the first double-click signal's row is checked; the spy may hold more than one.
    EXPECT_EQ(doubled.at(0).at(0).toInt(), 1);

    // A heading click sorts by that column and then tells the column and
    // direction; a second click on it flips the direction.
    QHeaderView* header = units->header();
    // x is the middle of heading section 1, in the header viewport's coordinates.
    const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    ASSERT_EQ(heading.count(), 1);
    EXPECT_EQ(heading.at(0).at(0).toInt(), 1);
    // When headingClicked is emitted, the list is already sorted.
    EXPECT_EQ(heading.at(0).at(1).value<Qt::SortOrder>(), Qt::AscendingOrder);
    EXPECT_EQ(column(units, 1), (QStringList{"a", "b"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    ASSERT_EQ(heading.count(), 2);
    EXPECT_EQ(heading.at(1).at(1).value<Qt::SortOrder>(), Qt::DescendingOrder);
    EXPECT_EQ(column(units, 1), (QStringList{"b", "a"}));
}

}  // namespace
