// A flow with its wizard window on loopback ports, a virtual clock and a
// prompter that records every call and answers by itself from the event
// loop. A UDP socket stands in for the units' port and keeps the requests.
#pragma once

#include "wizard/flow.h"

#include "platform/clock.h"
#include "tests/support/free_port.h"
#include "ui/list_view.h"
#include "ui/main_window.h"
#include "ui/progress_dialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

// Readable texts in failure reports.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace wizard::test {

using testsupport::freeUdpPort;

class RecordingPrompter : public Prompter {
public:
    QStringList messages;
    std::vector<Confirmation> confirmations;
    std::vector<QUrl> urls;
    int beeps = 0;
    std::deque<bool> answers;  // confirmation answers, front first; true when empty
    bool browser_starts = true;  // what openUrl answers

    void message(const QString& text, std::function<void()> dismissed) override
    {
        messages << text;
        if (dismissed)
            QTimer::singleShot(0, qApp, std::move(dismissed));
    }
    void confirm(const Confirmation& dialog, std::function<void(bool)> answered) override
    {
        confirmations.push_back(dialog);
        bool answer = true;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        QTimer::singleShot(0, qApp, [answered = std::move(answered), answer] { answered(answer); });
    }
    void beep() override { ++beeps; }
    bool openUrl(const QUrl& url) override
    {
        urls.push_back(url);
        return browser_starts;
    }
};

class FlowFixture : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    RecordingPrompter prompter;
    QUdpSocket unitPort;  // stands in for the units
    std::unique_ptr<Flow> flow;

    Network loopback()
    {
        Network net;
        net.broadcast = QHostAddress::LocalHost;
        net.unit_port = unitPort.localPort();
        net.wizard_port = freeUdpPort();
        net.wizard_ip = QStringLiteral("127.0.0.1");
        net.build_tag = QStringLiteral("Build 2010-10-07");
        return net;
    }

    void SetUp() override
    {
        platform::setClock(&clock);
        ASSERT_TRUE(unitPort.bind(QHostAddress::LocalHost, 0));
    }

    // Opens the wizard window with the flow installed.
    ui::Main& open(Network net)
    {
        flow = std::make_unique<Flow>(std::move(net), prompter);
        flow->install();
        ui::Main& main = ui::Main::instance();
        settle();
        return main;
    }
    ui::Main& open() { return open(loopback()); }

    void TearDown() override
    {
        if (ui::Main* main = ui::Main::existing())
            main->close();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        flow.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        platform::setClock(nullptr);
    }

    // Real time for real sockets: events are delivered until `done` holds or
    // `ms` have passed (the virtual clock does not move).
    static bool waitUntil(const std::function<bool()>& done, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }

    void settle()
    {
        clock.settle();
        QCoreApplication::processEvents();
        clock.settle();
    }

    proto::type_target& unit() { return flow->protocol().current_target(); }
    ui::Main& main() { return ui::Main::instance(); }
    template <class T>
    T* ctl(const char* name, int index = -1)
    {
        return main().control<T>(QString::fromLatin1(name), index);
    }
    QLineEdit* field(const char* name) { return ctl<QLineEdit>(name); }
    bool enabled(const char* name) { return main().find(QString::fromLatin1(name))->isEnabled(); }
    // Rescan, Next, Exit enabled?
    std::array<bool, 3> buttons() { return {enabled("ReloadBTN"), enabled("NextBTN"), enabled("EndBTN")}; }

    // The message box shown now, if any.
    static QMessageBox* shownBox()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return box;
        }
        return nullptr;
    }
    // Keys as typed: to whatever has the keyboard.
    static void typeKeys(const QString& text)
    {
        for (QChar ch : text)
            QTest::keyClick(QGuiApplication::focusWindow(), ch.toLatin1());
    }
    // The name of the control that has the keyboard.
    static QString focusedName()
    {
        const QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("nothing");
    }
    // Requests written since the last call (loopback delivers at once).
    int requestsSent()
    {
        int n = 0;
        while (unitPort.hasPendingDatagrams()) {
            unitPort.receiveDatagram();
            ++n;
        }
        return n;
    }

    // The user takes in a page before pressing anything on it: presses made
    // right after a page switch count as made on the page before.
    void lookAtPage() { clock.advance(500); settle(); }

    // Ends the opening scan on the virtual clock.
    void endScan() { clock.advance(4000); settle(); }

    // A unit row as the discovery reply gives it.
    static proto::DiscoveredUnit unitRow(const QString& ip, std::uint32_t value, const QString& mac,
                                         const QString& host = QStringLiteral("nas"))
    {
        proto::DiscoveredUnit u;
        u.hostname = host;
        u.ip = ip;
        u.ip_value = value;
        u.mac = mac;
        u.gateway = QStringLiteral("10.0.0.1");
        u.netmask = QStringLiteral("255.255.255.0");
        u.dns = QStringLiteral("10.0.0.1,8.8.8.8");
        u.model = QStringLiteral("NX-2400");
        u.mode = QStringLiteral("FixedIP");
        return u;
    }

    // One unit listed, the scan over, its row chosen on page 0.
    void chooseListedUnit()
    {
        flow->apply(unitRow(QStringLiteral("10.0.0.5"), 0x0A000005, QStringLiteral("00-11-22-33-44-55")));
        endScan();
        main().ListBox1->selectRow(0);
    }

    // The login page of the listed unit, looked at; the requests written so
    // far are taken from the units' port.
    void onLoginPage()
    {
        chooseListedUnit();
        flow->PRESS_NEXT();
        ASSERT_EQ(main().current_phase(), 1);
        lookAtPage();
        requestsSent();
    }

    // Page 2 reached as after an accepted login of a listed unit.
    void loginAs(int disk_bays = 2)
    {
        chooseListedUnit();
        unit().list_row = 0;
        unit().disk_bays = std::uint8_t(disk_bays);
        proto::LoginOutcome login;
        login.authenticated = true;
        flow->apply(login);
        settle();
    }
};

}  // namespace wizard::test
