// The discovery page at the keyboard alone: whenever a scan ends on it (the
// opening's, Rescan pressed by key or by click, "Setup Other Device"), the
// unit list has the keyboard, one arrow key chooses a unit as a click would,
// and Tab goes on through Rescan, Next, Exit and "Start Browser". Keys go
// where the window system sends them (the focus window's focus widget); the
// real window and flow, time virtual.
#include "tests/wizard/flow/flow_fixture.h"

#include <QGuiApplication>
#include <QWindow>

namespace wizard::test {
namespace {

enum class Scan { Opening, RescanByKey, RescanByClick, SetupOtherDevice };

struct KeysCase {
    const char* name;
    Scan scan;
    int units;      // listed by the scan
    Qt::Key arrow;  // the first key on the list
};

void PrintTo(const KeysCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiscoveryKeys : public FlowFixture, public ::testing::WithParamInterface<KeysCase> {
protected:
    // One key to whatever has the keyboard, then a moment to look.
    void key(Qt::Key k)
    {
        QWindow* target = QGuiApplication::focusWindow();
        ASSERT_NE(target, nullptr) << "no window has the keyboard";
        QTest::keyClick(target, k);
        lookAtPage();
    }

    void listUnits(int n)
    {
        for (int i = 0; i < n; ++i)
            flow->apply(unitRow(QStringLiteral("10.0.0.%1").arg(5 + i), 0x0A000005 + std::uint32_t(i),
                                QStringLiteral("00-11-22-33-44-%1").arg(55 + i), QStringLiteral("nas-%1").arg(i)));
    }
};

TEST_P(DiscoveryKeys, AfterTheScanAnArrowChoosesAUnitAndTabTabSpaceLogsIn)
{
    const KeysCase& c = GetParam();
    open();
    main().show();
    settle();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == main().windowHandle(); }));
    ui::ListView* units = main().ListBox1;

    if (c.scan != Scan::Opening) {
        // A first scan, and a row chosen and left as a user might.
        listUnits(2);
        endScan();
        switch (c.scan) {
        case Scan::RescanByKey:
            ASSERT_EQ(focusedName(), QStringLiteral("ListBox1"));
            key(Qt::Key_Tab);
            ASSERT_EQ(focusedName(), QStringLiteral("ReloadBTN"));
            key(Qt::Key_Space);
            break;
        case Scan::RescanByClick:
            QTest::mouseClick(main().ReloadBTN, Qt::LeftButton);
            break;
        case Scan::SetupOtherDevice:
            loginAs(5);
            ASSERT_EQ(main().current_phase(), 2);
            main().move_to_phase(6);
            lookAtPage();
            QTest::mouseClick(main().Setup_other_BTN, Qt::LeftButton);
            break;
        case Scan::Opening:
            break;
        }
        ASSERT_EQ(main().current_phase(), 0);
        ASSERT_FALSE(units->isEnabled()) << "no scan started";
        ASSERT_EQ(units->rowCount(), 0);
    }
    // The scan lists its units and ends.
    listUnits(c.units);
    endScan();
    ASSERT_TRUE(units->isEnabled());
    EXPECT_EQ(focusedName(), QStringLiteral("ListBox1")) << "after the scan the keyboard is not in the unit list";
    EXPECT_FALSE(main().NextBTN->isEnabled());

    // One arrow key chooses a unit, as a click would.
    key(c.arrow);
    const int row = units->selectedRow();
    ASSERT_EQ(row, 0) << "the first arrow key chose no row, or moved past the first";
    EXPECT_TRUE(main().NextBTN->isEnabled());
    EXPECT_TRUE(main().start_browser_1->isEnabled());

    // Tab goes through the navigation row in its order; Tab, Tab, Space is
    // Next.
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("ReloadBTN"));
    key(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("NextBTN"));
    key(Qt::Key_Space);
    ASSERT_EQ(main().current_phase(), 1) << "Tab, Tab, Space did not open the login page";
    EXPECT_EQ(unit().list_row, row);
    EXPECT_EQ(unit().str_IP.Text(), units->cell(row, ui::Main::col_ip));
    EXPECT_EQ(focusedName(), QStringLiteral("Pass_Field"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryKeys,
    ::testing::Values(KeysCase{"OpeningDown", Scan::Opening, 3, Qt::Key_Down},
                      KeysCase{"OpeningOneUnitDown", Scan::Opening, 1, Qt::Key_Down},
                      KeysCase{"OpeningUp", Scan::Opening, 2, Qt::Key_Up},
                      KeysCase{"RescanByKeyDown", Scan::RescanByKey, 2, Qt::Key_Down},
                      KeysCase{"RescanByClickDown", Scan::RescanByClick, 1, Qt::Key_Down},
                      KeysCase{"SetupOtherDeviceDown", Scan::SetupOtherDevice, 2, Qt::Key_Down}),
    [](const auto& info) { return std::string(info.param.name); });

// The page's order for Tab, once a unit is chosen: the list, Rescan, Next,
// Exit, "Start Browser", and round again.
TEST_F(DiscoveryKeys, TabGoesThroughTheNavigationRowInOrder)
{
    open();
    main().show();
    settle();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == main().windowHandle(); }));
    listUnits(2);
    endScan();
    key(Qt::Key_Down);
    QStringList order;
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Tab);
        order << focusedName();
    }
    EXPECT_EQ(order, (QStringList{"ReloadBTN", "NextBTN", "EndBTN", "start_browser_1", "ListBox1"}));
    EXPECT_EQ(main().ListBox1->selectedRow(), 0) << "Tab changed the chosen row";
}

}  // namespace
}  // namespace wizard::test
