// Discovery scans, Rescan/Back, the receive path and the time-outs.
#include "wizard/flow.h"
#include "wizard/rules.h"

#include "ui/list_view.h"
#include "ui/main_window.h"

#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcFlow)
// What discovery lists, drops and ends with; off unless turned on, as with
// QT_LOGGING_RULES="wizard.discovery.debug=true".
Q_LOGGING_CATEGORY(lcDiscovery, "wizard.discovery", QtInfoMsg)

namespace wizard {

void Flow::stop_timer1()
{
    Timer1.setEnabled(false);
    Timer1.setMode(platform::Timer::ModeOff);
}

void Flow::discovery_scan(int listen_ms)
{
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    ui::ListView* units = main->ListBox1();
    units->deleteAllRows();
    units->setEnabled(false);
    // A socket refused at opening gets another chance with every scan.
    bind_sockets();
    pp_.setWaitfor(proto::msg_discover_resp);
    Timer1.setPeriod(listen_ms);
    auto* bar = main->control<QProgressBar>(u"PgBar");
    bar->setValue(0);
    bar->setMaximum(100);
    bar->setVisible(true);
    pg_thread.Kill();
    pg_thread.Run();
    arm_timer1(listen_ms);
    send(proto::PacketProcess::discovery_request());
    pp_.current_target().result_flag = 1;
    main->button(u"start_browser_1")->setEnabled(false);
    main->control_buttons(0, 0, 1);
}

void Flow::ReloadBTN_Action()
{
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    const int phase = main->current_phase();
    if (phase == 0) {
        discovery_scan(4000);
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
    discovery_scan(4000);
}

void Flow::UDPR_DataAvailable()
{
    // Every waiting datagram is read, so none is left behind to stall the
    // socket; each one is then gated on its own.
    while (UDPR.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = UDPR.receiveDatagram();
        const QByteArray data = datagram.data();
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
        if (const std::optional<proto::Reply> reply = pp_.ProcessPKT(data))
            apply(*reply);
    }
}

void Flow::Timer1_Action()
{
    pg_thread.Kill();
    if (pp_.waitfor() == proto::wait_none)
        return;
    pp_.setWaitfor(proto::wait_none);
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    if (main->current_phase() == 0) {
        qCDebug(lcDiscovery).nospace() << "scan ended: " << main->ListBox1()->rowCount() << " rows";
        main->ListBox1()->setEnabled(true);
        main->find(u"PgBar")->setVisible(false);
        main->control_buttons(1, 0, 1);
        return;
    }
    prompter_.message(QStringLiteral("Operation timeout!"), [this] {
        pp_.current_target().result_flag = 0;
        ui::Main* main = ui::Main::existing();
        if (!main)
            return;
        main->find(u"PgBar")->setVisible(false);
        upg_timer.setEnabled(false);
        main->control<QProgressBar>(u"PG2")->setValue(0);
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
        auto* bar = main->control<QProgressBar>(u"PgBar");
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
    auto* bar = main->control<QProgressBar>(u"PG2");
    const int value = bar->value() + 1;
    bar->setValue(value > 100 ? 0 : value);
}

}  // namespace wizard
