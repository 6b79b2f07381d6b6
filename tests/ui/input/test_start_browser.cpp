// "Start Browser" on the list page and on the Complete page, pressed for
// real. A browser that cannot be started is said in a message box that
// gives the address to type; no test here ever starts a browser.
#include "tests/wizard/flow/flow_fixture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace wizard::test {
namespace {

const QString segment_warning = QStringLiteral(
    "You may not be able to connect to the NAS system if these units are not in the same network segment.");

QString cannot_start(const QString& address)
{
    return QStringLiteral("The web browser could not be started. Please open this address in your browser: ")
         + address;
}

class StartBrowser : public FlowFixture {
protected:
    // The list page with one unit, its row clicked.
    void onListPage()
    {
        open();
        chooseTheUnit();
    }
    void chooseTheUnit()
    {
        flow->apply(unitRow(QStringLiteral("10.0.0.5"), 0x0A000005, QStringLiteral("00-11-22-33-44-55")));
        endScan();
        ui::ListView* units = main().ListBox1;
        QTest::mouseClick(units->viewport(), Qt::LeftButton, {},
                          units->visualRect(units->model()->index(0, 1)).center());
        ASSERT_TRUE(main().start_browser_1->isEnabled());
    }
};

enum class Button { OnListPage, OnCompletePage };

struct BrowserCase {
    const char* name;
    Button button;
    bool browser_starts;
    QStringList messages;
    const char* url;
};

void PrintTo(const BrowserCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartBrowserCases : public StartBrowser, public ::testing::WithParamInterface<BrowserCase> {};

TEST_P(StartBrowserCases, ABrowserThatCannotStartIsSaidWithTheAddress)
{
    // Seen: nothing on the screen, one line on the terminal.
    const BrowserCase& c = GetParam();
    prompter.browser_starts = c.browser_starts;
    ASSERT_NO_FATAL_FAILURE(onListPage());
    QPushButton* button = main().start_browser_1;
    if (c.button == Button::OnCompletePage) {
        // The unit set up asked for https on its own port.
        unit().str_IP.Set("10.0.0.5");
        unit().do_network = 0;
        unit().use_https = 1;
        unit().https_port = 8443;
        main().move_to_phase(6);
        lookAtPage();
        button = main().Browser_BTN;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    ASSERT_EQ(prompter.urls.size(), 1u);
    EXPECT_EQ(prompter.urls[0].toString(), QString::fromLatin1(c.url));
    EXPECT_EQ(prompter.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartBrowserCases,
    ::testing::Values(
        BrowserCase{"ListPageNoBrowser", Button::OnListPage, false,
                    {segment_warning, cannot_start(QStringLiteral("http://10.0.0.5"))}, "http://10.0.0.5"},
        BrowserCase{"CompletePageNoBrowser", Button::OnCompletePage, false,
                    {cannot_start(QStringLiteral("https://10.0.0.5:8443"))}, "https://10.0.0.5:8443"},
        BrowserCase{"CompletePageBrowserStarted", Button::OnCompletePage, true, {}, "https://10.0.0.5:8443"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the real prompter on a computer without a browser

// An environment variable set for the life of the object, then restored.
class EnvSet {
public:
    EnvSet(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvSet()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvSet(const EnvSet&) = delete;
    EnvSet& operator=(const EnvSet&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

class NoBrowserHere : public StartBrowser {
protected:
    QTemporaryDir empty_;
    // No program on the search path, no browser named by the environment,
    // no desktop portal: the desktop services find nothing to start.
    EnvSet path_{"PATH", empty_.path().toLocal8Bit()};
    EnvSet browser_{"BROWSER", QByteArray()};
    EnvSet default_browser_{"DEFAULT_BROWSER", QByteArray()};
    EnvSet snap_{"SNAP", QByteArray()};
    std::unique_ptr<Prompter> real_ = makeWidgetPrompter();

    void SetUp() override
    {
        StartBrowser::SetUp();
        // Elsewhere the desktop services give up before they look for a
        // browser: the launch would fail whatever this test set up.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "runs on X11 only (the ctest entry ui.input.no_browser_on_x11)";
        ASSERT_TRUE(empty_.isValid());
        // Refuse to go on where a browser could still be found.
        for (const char* program : {"xdg-open", "x-www-browser", "sensible-browser", "firefox", "google-chrome",
                                    "chromium", "mozilla", "opera", "gnome-open", "kfmclient"})
            ASSERT_TRUE(QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) << program;
        ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/.flatpak-info")));
    }

};

TEST_F(NoBrowserHere, TheRealPromptersLaunchFailsAndItsBoxGivesTheAddress)
{
    EXPECT_FALSE(real_->openUrl(QUrl(QStringLiteral("http://10.0.0.5"))));

    // The whole way with the real prompter's boxes: the segment warning,
    // dismissed, then the address to type, as plain text.
    flow = std::make_unique<Flow>(loopback(), *real_);
    flow->install();
    ui::Main::instance();
    settle();
    ASSERT_NO_FATAL_FAILURE(chooseTheUnit());
    QTest::mouseClick(main().start_browser_1, Qt::LeftButton);
    QMessageBox* warning = shownBox();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(), segment_warning);
    QTest::mouseClick(warning->button(QMessageBox::Ok), Qt::LeftButton);
    const auto next_box = [] {
        QMessageBox* box = shownBox();
        return box && box->text() != segment_warning ? box : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return next_box() != nullptr; }));
    EXPECT_EQ(next_box()->text(), cannot_start(QStringLiteral("http://10.0.0.5")));
    EXPECT_EQ(next_box()->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace wizard::test
