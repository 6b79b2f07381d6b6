// What the worker tests share: a virtual clock, a prompter that records and
// answers by itself, a flow whose requests go to a loopback socket playing
// the unit, and a cooperative thread to await one of the flow's tasks.
#pragma once

#include "platform/clock.h"
#include "platform/coop_thread.h"
#include "ui/main_window.h"
#include "ui/progress_dialogs.h"
#include "ui/list_view.h"
#include "ui/widgets.h"
#include "wizard/flow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

// Readable texts in failure reports.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace workers_test {

class RecordingPrompter : public wizard::Prompter {
public:
    QStringList messages;
    void message(const QString& text, std::function<void()> dismissed) override
    {
        messages << text;
        if (dismissed)
            dismissed();
    }
    void confirm(const wizard::Confirmation&, std::function<void(bool)> answered) override { answered(true); }
    void beep() override {}
    bool openUrl(const QUrl&) override { return true; }
};

// Runs the event loop (real time) until done() holds or ms have passed.
inline bool pump_until(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The windows and the flow of one test, on a virtual clock. Requests go to
// `unit`, a socket bound on 127.0.0.1.
class FlowFixture : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    RecordingPrompter prompter;
    QUdpSocket unit;
    std::unique_ptr<wizard::Flow> flow;

    void SetUp() override
    {
        platform::setClock(&clock);
        ASSERT_TRUE(unit.bind(QHostAddress::LocalHost, 0));
        wizard::Network net;
        net.broadcast = QHostAddress::LocalHost;
        net.unit_port = unit.localPort();
        net.wizard_port = 0;
        net.wizard_ip = QStringLiteral("127.0.0.1");
        tweak(net);
        flow = std::make_unique<wizard::Flow>(net, prompter);
        ui::Main::instance();
        auto& t = flow->protocol().current_target();
        t.byte_key.Set(QByteArray("\x01\x02\x03\x04\x05\x06\x07\x00", 8));
        t.byte_mac.Set(QByteArray("\x00\x1A\x2B\x3C\x4D\x5E", 6));
        t.str_ID.Set("admin");
        t.str_PW.Set("login-Secret9");
        t.str_IP.Set("127.0.0.1");
        t.set_hostname.Set("nas-01");
        t.set_IP.Set("DHCP");
        t.raid_change_to.Set("1");
        t.str_PW_change_to.Set("new-Secret7");
        t.http_port = 80;
    }
    void TearDown() override
    {
        flow.reset();
        for (QWidget* w : {static_cast<QWidget*>(ui::Set_Window::existing()),
                           static_cast<QWidget*>(ui::FW_Window::existing()),
                           static_cast<QWidget*>(ui::Main::existing())})
            if (w)
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::setClock(nullptr);
    }
    virtual void tweak(wizard::Network&) {}

    // The request each selector gives with the record as it stands; a
    // datagram the unit receives is named by it.
    std::map<QByteArray, QString> request_names()
    {
        std::map<QByteArray, QString> names;
        auto& pp = flow->protocol();
        const auto flag = pp.current_target().result_flag;
        for (const char* s : {"IP", "SERVER", "RAID", "SECURITY"})
            if (auto r = pp.conf_request(QString::fromLatin1(s)))
                names[*r] = QString::fromLatin1(s);
        for (int step = 0; step < 4; ++step)
            if (auto r = pp.upgrade_request(step))
                names[*r] = QStringLiteral("UPGRADE%1").arg(step);
        pp.current_target().result_flag = flag;
        return names;
    }

    // Reads every datagram waiting at the unit; returns them in order.
    QList<QByteArray> take_requests()
    {
        QList<QByteArray> out;
        while (unit.hasPendingDatagrams())
            out << unit.receiveDatagram().data();
        return out;
    }

    // What the flow core does with a configuration reply, as the worker
    // sees it: the result flag (1 only when accepted), then the signal.
    void conf_reply(bool accepted)
    {
        flow->protocol().current_target().result_flag = accepted ? 1 : 0;
        emit flow->confReplied(accepted);
    }

    static QString text(ui::ProgressDialog* d, const char16_t* row) { return d->control<QLabel>(row)->text(); }
    static QRgb colour(ui::ProgressDialog* d, const char16_t* row) { return ui::text_colour(d->control<QLabel>(row)); }
    static bool shown(ui::ProgressDialog* d, const char16_t* row) { return !d->control<QLabel>(row)->isHidden(); }
};

}  // namespace workers_test
