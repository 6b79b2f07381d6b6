// The two workers of the progress dialogs: "Configure system" (Exec_Thread)
// and "Initialize new system" (CFG_Thread), with the web check, the install
// and the final restart of the second.
//
// Every wait has a bound: a configuration reply is awaited at most 10 s
// (network) or 3 s (the others), the install at most 600 s, the web check
// 5 s. The dialogs therefore always end with the wheel gone and OK usable.
// A configuration request follows the last configuration reply by a second
// at least, so that a copy of that reply cannot pass for its answer.
// Windows are fetched again after every co_await; one may have closed.
#include "wizard/flow.h"

#include "platform/clock.h"
#include "platform/wait_for.h"
#include "ui/list_view.h"
#include "ui/main_window.h"
#include "ui/progress_dialogs.h"
#include "ui/widgets.h"
#include "wizard/rules.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRadioButton>

#include <type_traits>

namespace wizard {

namespace {

constexpr qint64 network_reply_ms = 10'000;
constexpr qint64 setting_reply_ms = 3'000;
constexpr int install_reply_ms = 60'000;
constexpr qint64 install_limit_ms = 600'000;
constexpr int restart_seconds = 120;
constexpr qint64 web_check_ms = 5'000;

// Shown in the log in place of any password, whatever its length.
const QString password_mask = QStringLiteral("********");

QString seconds_text(int n)
{
    return n == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(n);
}

// Wheel shown, OK disabled, log emptied.
void begin_dialog(ui::ProgressDialog& dialog)
{
    dialog.Set_PGW->setVisible(true);
    dialog.Progress_OK->setEnabled(false);
    dialog.LB1->deleteAllRows();
}

// Wheel moved below the visible area and hidden; OK enabled, focused and
// in the active window, so the keyboard reaches it.
void end_dialog(ui::ProgressDialog* dialog)
{
    if (!dialog)
        return;
    ui::set_top(dialog->Set_PGW, 500);
    dialog->Set_PGW->setVisible(false);
    dialog->update();
    dialog->offer_ok();
}

// A row's state label of a dialog that may have closed meanwhile.
template <class Dialog>
using Row = QLabel* Dialog::*;

template <class Dialog>
void set_row(Dialog* dialog, std::type_identity_t<Row<Dialog>> row, ui::Check check)
{
    if (dialog)
        ui::set_check(dialog->*row, check);
}

template <class Dialog>
void set_counter(Dialog* dialog, std::type_identity_t<Row<Dialog>> row, int n)
{
    if (dialog)
        ui::set_state_text(dialog->*row, seconds_text(n), ui::check_ok_colour);
}

}  // namespace

void Flow::log_request()
{
    ui::Set_Window& log = ui::Set_Window::instance();
    log.append_log(QStringLiteral("ID:") + pp_.current_target().str_ID.Text());
    log.append_log(QStringLiteral("PW:") + password_mask);
}

platform::Task<bool> Flow::conf_step(QString selector, qint64 limit_ms)
{
    // The quiet second after the last configuration reply: a copy of it that
    // comes meanwhile finds no request it could answer, and this request's
    // own answer cannot be taken for a copy (reply_count.h). A reply that
    // comes during the wait starts a second of its own. Replies that keep
    // coming for longer than the step's own limit end the step unsent.
    proto::type_target& unit = pp_.current_target();
    const qint64 quiet_since = platform::clock().nowMs();
    for (;;) {
        const qint64 now = platform::clock().nowMs();
        const qint64 quiet = conf_seen_.quiet_ms(now);
        if (quiet == 0)
            break;
        if (now + quiet - quiet_since > limit_ms) {
            unit.result_flag = 0;
            co_return false;
        }
        co_await platform::SleepAwaiter(quiet);
    }

    const std::optional<QByteArray> request = pp_.conf_request(selector);
    if (!request) {
        unit.result_flag = 0;
        co_return false;
    }
    log_request();
    pp_.setWaitfor(proto::msg_conf_resp);
    // Armed before the write, so no reply is missed. Only the reply that
    // answers this request reaches it: the receive path drops copies and
    // counts the run's configuration replies against its requests
    // (reply_count.h), and a late reply to an earlier step, a copy of one,
    // or a reply after this step's limit, is dropped there; a refusal
    // dropped so during this wait may be this step's own, and the step then
    // reads as failed. The outcome comes with the signal; no shared flag is
    // read after the wait.
    auto reply = platform::waitFor(this, &Flow::confReplied, limit_ms);
    struct Open {
        Flow* flow;
        const platform::SignalWait<bool>* wait;
        ~Open()
        {
            if (flow->conf_wait_ == wait)
                flow->conf_wait_ = nullptr;
        }
    } open{this, &reply};
    conf_wait_ = &reply;
    conf_doubt_ = false;
    // A request that did not go out gets no reply: it is not counted.
    if (send(*request))
        conf_replies_.written();
    const std::optional<bool> accepted = co_await reply;
    // The step has its outcome; silence reads as failure.
    pp_.setWaitfor(proto::wait_none);
    co_return accepted.value_or(false);
}

// ---- "Configure system"

platform::Task<> Flow::Exec_Thread_Run()
{
    begin_dialog(ui::Set_Window::instance());
    conf_replies_.reset();

    struct Step {
        std::uint8_t proto::type_target::*flag;
        const char* selector;
        Row<ui::Set_Window> row;
        qint64 limit_ms;
        bool all_bays;  // also for the five-bay class
    };
    static constexpr Step steps[] = {
        {&proto::type_target::do_network, "IP", &ui::Set_Window::Net_check, network_reply_ms, true},
        {&proto::type_target::do_services, "SERVER", &ui::Set_Window::Svc_check, setting_reply_ms, false},
        {&proto::type_target::do_raid, "RAID", &ui::Set_Window::RAID_check, setting_reply_ms, false},
        {&proto::type_target::do_password, "SECURITY", &ui::Set_Window::PW_check, setting_reply_ms, true},
    };

    for (const Step& step : steps) {
        if (!step.all_bays && pp_.current_target().disk_bays == 5)
            continue;
        ui::Check check = ui::Check::Skipped;
        if (pp_.current_target().*step.flag == 1) {
            const bool ok = co_await conf_step(QString::fromLatin1(step.selector), step.limit_ms);
            check = ok ? ui::Check::OK : ui::Check::Failed;
        }
        set_row(ui::Set_Window::existing(), step.row, check);
    }

    end_dialog(ui::Set_Window::existing());
}

// ---- "Initialize new system"

platform::Task<> Flow::CFG_Thread_Run()
{
    begin_dialog(ui::FW_Window::instance());
    conf_replies_.reset();
    auto dialog = [] { return ui::FW_Window::existing(); };
    proto::type_target& unit = pp_.current_target();

    // Network settings.
    if (unit.do_network == 1) {
        const bool ok = co_await conf_step(QStringLiteral("IP"), network_reply_ms);
        set_row(dialog(), &ui::FW_Window::Net_check, ok ? ui::Check::OK : ui::Check::Failed);
    } else {
        set_row(dialog(), &ui::FW_Window::Net_check, ui::Check::Skipped);
    }

    // New administrator password: the install request carries it from now
    // on, once the unit's own answer to this request has accepted it.
    if (unit.do_password == 1) {
        bool ok = co_await conf_step(QStringLiteral("SECURITY"), setting_reply_ms);
        if (ok)
            ok = pp_.setCurrent_PW(unit.str_PW_change_to.Text());
        set_row(dialog(), &ui::FW_Window::PW_check, ok ? ui::Check::OK : ui::Check::Failed);
    } else {
        set_row(dialog(), &ui::FW_Window::PW_check, ui::Check::Skipped);
    }

    // The unit's address for the web check and the upload: the one it
    // returned, or the discovered one while DHCP was asked for.
    if (unit.set_IP.Text().left(4).compare(QLatin1String("DHCP"), Qt::CaseInsensitive) == 0)
        unit.set_IP.Set(unit.str_IP.Text());
    const QString host = unit.set_IP.Text();
    if (ui::FW_Window* d = dialog())
        d->CHK_IP_TEXT->setToolTip(host);

    const bool reachable = co_await Check_segment(host, unit.http_port);
    set_row(dialog(), &ui::FW_Window::Seg_chk, reachable ? ui::Check::OK : ui::Check::Failed);
    if (!reachable) {
        set_row(dialog(), &ui::FW_Window::UP_chk, ui::Check::Dash);
        set_row(dialog(), &ui::FW_Window::Install_chk, ui::Check::Dash);
    } else {
        const ui::Main* main = ui::Main::existing();
        const QString password = main ? main->Old_PW : QString();
        const bool uploaded = co_await FTP_Upload(host, password, QStringLiteral("upgrade.rom"));
        set_row(dialog(), &ui::FW_Window::UP_chk, uploaded ? ui::Check::OK : ui::Check::Failed);
        if (!uploaded) {
            set_row(dialog(), &ui::FW_Window::Install_chk, ui::Check::Dash);
        } else {
            const bool installed = co_await Do_upgrade();
            set_row(dialog(), &ui::FW_Window::Install_chk, installed ? ui::Check::OK : ui::Check::Failed);
            if (installed) {
                co_await Final_restart();
                set_row(dialog(), &ui::FW_Window::Restart_chk, ui::Check::OK);
            }
        }
    }

    end_dialog(dialog());
    if (ui::Main* main = ui::Main::existing())
        main->Upgrade_radio_btn[1]->setEnabled(true);
}

platform::Task<bool> Flow::Check_segment(QString host, int port)
{
    const std::optional<QUrl> url = unit_url(false, host, port);
    if (!url)
        co_return false;

    QNetworkAccessManager client;
    // The unit is to be reached from this computer itself, not via a proxy.
    client.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(*url);
    // A redirect is an answer other than 200, not a page to go on to.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(0);  // the limit below, on the program's clock
    QNetworkReply* reply = client.get(request);  // a child of client
    // finished() comes from the event loop, never from inside get().
    auto finished = platform::waitFor(reply, &QNetworkReply::finished, web_check_ms);
    if (!co_await finished) {
        reply->abort();
        co_return false;
    }
    co_return reply->error() != QNetworkReply::OperationCanceledError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

platform::Task<bool> Flow::Do_upgrade()
{
    const std::optional<QByteArray> request = pp_.upgrade_request(2);
    ui::Main* main = ui::Main::existing();
    if (!request || !main)
        co_return false;
    main->INSTALL_DONE = 1;
    pp_.setWaitfor(proto::msg_upgrade_resp);
    arm_timer1(install_reply_ms);
    send(*request);

    // The first reply is bounded by Timer1; once the unit reports the install
    // started, the whole install is still bounded by install_limit_ms. Once
    // the install has its outcome no reply may act on it any more: a late
    // "started" or failure would rewrite the row, a late time-out would
    // report a wait that is over.
    const auto outcome = [this](bool installed) {
        stop_timer1();
        pp_.setWaitfor(proto::wait_none);
        return installed;
    };
    const qint64 deadline = platform::clock().nowMs() + install_limit_ms;
    for (int n = 0;;) {
        main = ui::Main::existing();
        if (!main)
            co_return false;
        if (main->INSTALL_DONE == 0)
            co_return outcome(true);
        if (pp_.current_target().result_flag == 0)
            co_return outcome(false);
        if (platform::clock().nowMs() >= deadline) {
            pp_.current_target().result_flag = 0;
            co_return outcome(false);
        }
        co_await CFG_Thread.Sleep(1000);
        set_counter(ui::FW_Window::existing(), &ui::FW_Window::Install_chk, ++n);
    }
}

platform::Task<bool> Flow::Final_restart()
{
    for (int n = 1; n <= restart_seconds; ++n) {
        co_await CFG_Thread.Sleep(1000);
        set_counter(ui::FW_Window::existing(), &ui::FW_Window::Restart_chk, n);
    }
    co_return true;
}

}  // namespace wizard
