// Discovery scans, Rescan/Back, the receive path and the time-outs.
#include "wizard/flow.h"
#include "wizard/rules.h"
#include "wizard/reply_socket.h"
#include "wizard/unit_list.h"

#include "ui/list_view.h"
#include "ui/main_window.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

Q_DECLARE_LOGGING_CATEGORY(lcFlow)
// What discovery lists, drops and ends with; off unless turned on, as with
// QT_LOGGING_RULES="wizard.discovery.debug=true".
Q_LOGGING_CATEGORY(lcDiscovery, "wizard.discovery", QtInfoMsg)

namespace wizard {

namespace {

// The longest the receive path keeps the event loop before it lets timers,
// clicks and paints run, while datagrams keep coming.
constexpr qint64 kPassBudgetNs = 4'000'000;
// The longest the time-out spends on the replies that arrived before it:
// never reached where the system notes arrival times (what waits is bounded
// by the receive buffer); elsewhere it ends a flood that outruns the reads.
constexpr qint64 kTimeoutTakeInNs = 1'000'000'000;

}  // namespace

void Flow::stop_timer1()
{
    Timer1.setEnabled(false);
    Timer1.setMode(platform::Timer::ModeOff);
}

void Flow::discovery_scan(ui::Main& main, int listen_ms)
{
    ui::ListView* units = main.ListBox1;
    listing_.discard();
    units->deleteAllRows();
    units->setEnabled(false);
    // A socket refused at opening gets another chance with every scan.
    bind_sockets();
    pp_.setWaitfor(proto::msg_discover_resp);
    Timer1.setPeriod(listen_ms);
    QProgressBar* bar = main.PgBar;
    bar->setValue(0);
    bar->setMaximum(100);
    bar->setVisible(true);
    pg_thread.Kill();
    pg_thread.Run();
    arm_timer1(listen_ms);
    send(proto::PacketProcess::discovery_request());
    pp_.current_target().result_flag = 1;
    main.start_browser_1->setEnabled(false);
    main.control_buttons(0, 0, 1);
}

void Flow::ReloadBTN_Action()
{
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    const int phase = main->current_phase();
    if (phase == 0) {
        discovery_scan(*main, 4000);
        return;
    }
    const std::optional<BackMove> back = back_phase(phase, pp_.current_target().disk_bays);
    if (!back)
        return;
    main->move_to_phase(back->phase);
    if (back->next_and_exit_only)
        main->control_buttons(0, 1, 1);
}

void Flow::Setup_other_BTN_Action()
{
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    pp_.init();
    reset_window(*main);
    pp_.current_target().disk_bays = 0;
    main->move_to_phase(0);
    discovery_scan(*main, 4000);
}

void Flow::UDPR_DataAvailable()
{
    // A pass already waiting in the event loop reads what has come since.
    if (!receive_posted_)
        take_in(kPassBudgetNs);
}

bool Flow::take_in(qint64 budget_ns, qint64 arrived_by_ns)
{
    if (UDPR.state() != QAbstractSocket::BoundState)
        return true;
    QElapsedTimer pass;
    pass.start();
    // Room for the largest datagram, so none is cut short. A datagram's
    // bytes are done with before the next read.
    static thread_local std::array<char, 65536> buffer;
    bool full_logged = false;
    int read = 0;
    for (;;) {
        if (pass.nsecsElapsed() >= budget_ns) {
            // Back to the event loop: timers, clicks and paints run, and
            // this pass goes on after them.
            if (!receive_posted_) {
                receive_posted_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        receive_posted_ = false;
                        take_in(kPassBudgetNs);
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }
        // Every waiting datagram is read, so none is left behind to stall
        // the socket; each one is then gated on its own. The first read is
        // tried even when nothing seems to wait: the socket tells of the next
        // datagram only after a read, and the one it told of last may have
        // been taken by an earlier pass (it then reads nothing, with a
        // temporary error).
        qint64 n = -1;
        if (arrived_by_ns > 0) {
            qint64 arrived_ns = 0;
            n = read_with_arrival(UDPR, buffer.data(), qint64(buffer.size()), arrived_ns);
            if (n < 0)
                break;
            if (arrived_ns > arrived_by_ns) {
                qCDebug(lcFlow) << "datagram dropped: it came after the time-out";
                break;
            }
        } else {
            if (read > 0 && !UDPR.hasPendingDatagrams())
                break;
            n = UDPR.readDatagram(buffer.data(), qint64(buffer.size()));
            if (n < 0)
                break;
        }
        ++read;
        const QByteArrayView data(buffer.data(), n);
        if (!awaited_in_series(data))
            continue;
        if (pp_.waitfor() == proto::wait_none) {
            qCDebug(lcFlow) << "datagram dropped: nothing awaited";
            continue;
        }
        if (!pp_.valid_response(data, std::int32_t(data.size()))) {
            qCDebug(lcFlow) << "datagram dropped: not the awaited reply," << data.size() << "bytes";
            continue;
        }
        if (pp_.waitfor() == proto::msg_discover_resp && listing_.full()) {
            // Nothing more can be listed: no need to decode it.
            if (!full_logged)
                qCDebug(lcDiscovery) << "discovery replies dropped: the list holds" << max_listed_units << "rows";
            full_logged = true;
            continue;
        }
        const std::optional<proto::Reply> reply = pp_.ProcessPKT(data);
        if (!reply)
            continue;
        if (const auto* unit = std::get_if<proto::DiscoveredUnit>(&*reply)) {
            if (ui::Main* main = ui::Main::existing())
                listing_.add(*main->ListBox1, *unit);
            continue;
        }
        // The units found before this reply are listed before it acts.
        listing_.flush();
        apply(*reply);
    }
    return true;
}

void Flow::Timer1_Action()
{
    pg_thread.Kill();
    if (pp_.waitfor() == proto::wait_none)
        return;
    // What arrived before the time ran out counts: take in what waits in the
    // socket from before now, and list every unit found. A reply among it
    // that ends the wait (it stops or re-arms this timer) leaves nothing for
    // the time-out to do.
    const auto timer_state = [this] {
        return std::tuple(Timer1.Enabled(), Timer1.Mode(), Timer1.isCounting(), Timer1.Period());
    };
    const auto before = timer_state();
    take_in(kTimeoutTakeInNs, arrival_clock_ns());
    listing_.flush();
    if (timer_state() != before || pp_.waitfor() == proto::wait_none)
        return;
    pp_.setWaitfor(proto::wait_none);
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    if (main->current_phase() == 0) {
        qCDebug(lcDiscovery).nospace() << "scan ended: " << main->ListBox1->rowCount() << " rows";
        main->ListBox1->setEnabled(true);
        // The keyboard starts in the list, so that an arrow key chooses a
        // unit: page 0 asked for it while the scan had the list disabled,
        // and a Rescan pressed by key lost it when the button greyed.
        main->ListBox1->setFocus(Qt::OtherFocusReason);
        main->PgBar->setVisible(false);
        main->control_buttons(1, 0, 1);
        return;
    }
    prompter_.message(QStringLiteral("Operation timeout!"), [this] {
        pp_.current_target().result_flag = 0;
        ui::Main* main = ui::Main::existing();
        if (!main)
            return;
        main->PgBar->setVisible(false);
        upg_timer.setEnabled(false);
        main->PG2->setValue(0);
        // After a run's start only its dialog's OK leads on: Back stays off.
        main->control_buttons(run_started_this_visit() ? -1 : 1, 0, 1);
    });
}

platform::Task<> Flow::pg_thread_Run()
{
    for (;;) {
        ui::Main* main = ui::Main::existing();
        if (!main)
            co_return;
        QProgressBar* bar = main->PgBar;
        const int value = bar->value();
        const int maximum = bar->maximum();
        if (value >= maximum) {
            bar->setVisible(false);
            co_return;
        }
        bar->setValue(std::min(value + 10, maximum));
        const double steps = maximum / 10.0;
        const qint64 sleep_ms = steps > 0 ? qint64(double(Timer1.Period()) / steps - 1) : 0;
        co_await pg_thread.Sleep(sleep_ms);
    }
}

void Flow::upg_timer_Action()
{
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    QProgressBar* bar = main->PG2;
    const int value = bar->value() + 1;
    bar->setValue(value > 100 ? 0 : value);
}

}  // namespace wizard
