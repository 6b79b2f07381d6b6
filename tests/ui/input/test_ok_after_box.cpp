// A run that ends while one of the wizard's message boxes is up: the box
// keeps the keyboard until it is answered, and then the progress dialog has
// it, OK focused, so one key presses OK. The real message boxes, windows and
// flow; keys go where the window system sends them (the active window).
#include "tests/wizard/flow/flow_fixture.h"

#include <QMessageBox>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWindow>

namespace wizard::test {
namespace {

// How the box comes: the initialise run finds no firmware file ("ROM file
// not found", after a web check that a local page answers), or a box that
// some other event put up while the configure run waited for its reply (or
// two, one over the other: the keyboard goes from the top one to the one
// beneath, then to the dialog).
enum class Run { ConfigureWithABoxUp, ConfigureWithTwoBoxesUp, InitialiseWithoutFirmware };

struct BoxCase {
    const char* name;
    Run run;
    Qt::Key answer;  // the key that answers the box
    Qt::Key ok;      // the key that then presses the dialog's OK
};

void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}

// A web page that answers every request with 200.
class Page : public QTcpServer {
public:
    Page()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    s->write("HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

class OkAfterBox : public FlowFixture, public ::testing::WithParamInterface<BoxCase> {
protected:
    std::unique_ptr<Prompter> real_ = makeWidgetPrompter();
    QTemporaryDir no_firmware;
    Page page;

    static QString keyboardWith(ui::ProgressDialog* dialog)
    {
        const QWindow* w = QGuiApplication::focusWindow();
        if (!w)
            return QStringLiteral("no window");
        if (w == ui::Main::instance().windowHandle())
            return QStringLiteral("the wizard window");
        if (dialog && w == dialog->windowHandle())
            return QStringLiteral("the progress dialog");
        if (shownBox() && w == shownBox()->windowHandle())
            return QStringLiteral("the box");
        return QStringLiteral("another window");
    }
};

TEST_P(OkAfterBox, OneKeyAnswersTheBoxAndOneMorePressesOk)
{
    const BoxCase& c = GetParam();
    ASSERT_TRUE(page.listen(QHostAddress::LocalHost, 0));
    Network net = loopback();
    net.firmware_folder = no_firmware.path();
    flow = std::make_unique<Flow>(net, *real_);
    flow->install();
    ui::Main& main = ui::Main::instance();
    main.show();
    settle();

    // The unit at 127.0.0.1, logged in; its web page is the local one.
    flow->apply(unitRow(QStringLiteral("127.0.0.1"), 0x7F000001, QStringLiteral("00-11-22-33-44-55")));
    endScan();
    main.ListBox1->selectRow(0);
    unit().list_row = 0;
    unit().disk_bays = 5;
    proto::LoginOutcome login;
    login.authenticated = true;
    login.choice = c.run == Run::InitialiseWithoutFirmware ? proto::UpgradeChoice::InitializeNewSystem
                                                           : proto::UpgradeChoice::ConfigureSystem;
    flow->apply(login);
    settle();
    unit().http_port = page.serverPort();
    ASSERT_EQ(main.current_phase(), 2);
    main.NextBTN->click();
    ASSERT_EQ(main.current_phase(), 5);
    lookAtPage();
    // The configure run waits for the reply to its new password, which the
    // unit never sends; the initialise run sends nothing before its web check.
    if (c.run != Run::InitialiseWithoutFirmware) {
        QTest::keyClicks(field("new_pass_field"), QStringLiteral("n3w"));
        QTest::keyClicks(field("cfm_pass_field1"), QStringLiteral("n3w"));
    }
    main.NextBTN->click();
    ASSERT_TRUE(flow->workerRunning());
    ui::ProgressDialog* dialog = c.run == Run::InitialiseWithoutFirmware
                                   ? static_cast<ui::ProgressDialog*>(ui::FW_Window::existing())
                                   : static_cast<ui::ProgressDialog*>(ui::Set_Window::existing());
    ASSERT_TRUE(dialog && dialog->isVisible());
    if (c.run != Run::InitialiseWithoutFirmware) {
        real_->message(QStringLiteral("Authentication failed"));
        if (c.run == Run::ConfigureWithTwoBoxesUp) {
            ASSERT_TRUE(waitUntil([&] { return shownBox() != nullptr; }));
            QPointer<QMessageBox> beneath = shownBox();
            real_->message(QStringLiteral("Operation timeout!"));
            QPointer<QMessageBox> top;
            ASSERT_TRUE(waitUntil([&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* box = qobject_cast<QMessageBox*>(w); box && box != beneath && box->isVisible())
                        top = box;
                }
                return top != nullptr;
            }));
            ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == top->windowHandle(); }))
                << "with two boxes up, the keyboard is with " << keyboardWith(dialog).toStdString();
            QTest::keyClick(QGuiApplication::focusWindow(), c.answer);
            ASSERT_TRUE(waitUntil([&] { return !top || !top->isVisible(); })) << "the key did not answer the top box";
            ASSERT_TRUE(beneath && beneath->isVisible());
        }
        clock.advance(4000);  // the password step's limit: the run ends
        settle();
    } else {
        ASSERT_TRUE(waitUntil([&] { return shownBox() != nullptr; }, 20000)) << "no box came";
        EXPECT_EQ(shownBox()->text(), QStringLiteral("ROM file not found"));
    }
    ASSERT_TRUE(waitUntil([&] { return !flow->workerRunning(); }, 20000));
    QPointer<QMessageBox> box = shownBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(dialog->Progress_OK->isEnabled());

    // The run is over, the box is up: it keeps the keyboard.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == box->windowHandle(); }))
        << "with the box up, the keyboard is with " << keyboardWith(dialog).toStdString();
    QTest::keyClick(QGuiApplication::focusWindow(), c.answer);
    ASSERT_TRUE(waitUntil([&] { return !box || !box->isVisible(); })) << "the key did not answer the box";

    // The box answered: the dialog has the keyboard, OK focused.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }))
        << "after the box, the keyboard is with " << keyboardWith(dialog).toStdString();
    EXPECT_EQ(QApplication::focusWidget(), dialog->Progress_OK);
    const QPointer<ui::ProgressDialog> shown = dialog;  // OK closes and deletes it
    QTest::keyClick(QGuiApplication::focusWindow(), c.ok);
    settle();
    EXPECT_EQ(main.current_phase(), 6);
    EXPECT_TRUE(!shown || !shown->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OkAfterBox,
    ::testing::Values(BoxCase{"ConfigureReturnThenReturn", Run::ConfigureWithABoxUp, Qt::Key_Return, Qt::Key_Return},
                      BoxCase{"ConfigureSpaceThenSpace", Run::ConfigureWithABoxUp, Qt::Key_Space, Qt::Key_Space},
                      BoxCase{"ConfigureTwoBoxesReturnThenReturn", Run::ConfigureWithTwoBoxesUp, Qt::Key_Return,
                              Qt::Key_Return},
                      BoxCase{"InitialiseReturnThenReturn", Run::InitialiseWithoutFirmware, Qt::Key_Return,
                              Qt::Key_Return},
                      BoxCase{"InitialiseReturnThenSpace", Run::InitialiseWithoutFirmware, Qt::Key_Return,
                              Qt::Key_Space}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wizard::test
