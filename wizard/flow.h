// The wizard flow: what the wizard window's buttons, lists and fields do,
// the request/reply machinery behind them (discovery, time-out, receive
// path) and the two workers of the configure and initialise paths.
//
// The flow owns the controls without a view: the UDP sockets UDPR and UDPS,
// the timers Timer1 and upg_timer, the cooperative threads pg_thread,
// Exec_Thread and CFG_Thread, and the upload client FTP1. It reaches the
// windows through their accessors (ui::Main::instance(), ...), never through
// a pointer kept across a wait, and it keeps the protocol module.
//
// One Flow lives for the whole process; install() binds it to the open and
// close handlers of the windows, so every new wizard window is wired anew.
#pragma once

#include "ftp/upload_socket.h"
#include "platform/coop_thread.h"
#include "platform/task.h"
#include "platform/timer.h"
#include "platform/wait_for.h"
#include "protocol/packet_process.h"
#include "wizard/nav_input.h"
#include "wizard/network.h"
#include "wizard/prompter.h"
#include "wizard/reply_count.h"
#include "wizard/unit_list.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ui {
class Main;
class Set_Window;
class FW_Window;
}  // namespace ui

namespace wizard {

class Flow : public QObject {
    Q_OBJECT
public:
    Flow(Network network, Prompter& prompter, QObject* parent = nullptr);
    ~Flow() override;

    // Binds the open and close handlers of the wizard window and the OK
    // buttons of the two progress dialogs to this flow.
    void install();

    proto::PacketProcess& protocol() { return pp_; }
    const Network& network() const { return net_; }

    // ---- controls without a view
    QUdpSocket UDPR;
    QUdpSocket UDPS;
    platform::Timer Timer1;
    platform::Timer upg_timer;
    platform::CoopThread pg_thread;
    platform::CoopThread Exec_Thread;
    platform::CoopThread CFG_Thread;
    ftp::FTPUploadSocket FTP1;

    // ---- the wizard window's open and close handlers
    void Event_Open(ui::Main& main);
    void Event_Close(ui::Main& main);

    // ---- navigation, discovery, receive path and time-outs
    void ReloadBTN_Action();
    void Setup_other_BTN_Action();
    void UDPR_DataAvailable();
    void Timer1_Action();
    platform::Task<> pg_thread_Run();
    void upg_timer_Action();
    void EndBTN_Action();
    void Browser_BTN_Action();
    void start_browser_1_Action();

    // ---- Next and the page input handlers
    void NextBTN_Action();
    void PRESS_NEXT();
    void ListBox1_CellClick(int row, int column);
    void ListBox1_DoubleClick();
    void ListBox1_SortColumn(int column, Qt::SortOrder order);
    void Network_Field_Edited();  // IP_Field, MASK_field, GW_Field, DNS_Field
    void Host_Field_TextChange();
    void DHCP_BTN_Action(int index);
    void FTP_SVC_Check_MouseUp();
    void raid_mode_btn_Action();

    // ---- what a reply does to the windows
    void apply(const proto::Reply& reply);

    // ---- the workers
    platform::Task<> Exec_Thread_Run();
    platform::Task<> CFG_Thread_Run();
    platform::Task<bool> Check_segment(QString host, int port);
    platform::Task<bool> Do_upgrade();
    platform::Task<bool> Final_restart();
    platform::Task<bool> FTP_Upload(QString host, QString password, QString fileName);
    void FTP1_Error(const QString& message);
    void FTP1_Progress(int percent);
    void FTP1_Done();

    // True while the configure or the initialise worker runs: Next is then
    // ignored, so one click cannot start a second worker.
    bool workerRunning() const;

    // Writes one request through UDPS to the units' address and port; false
    // when it did not go out.
    bool send(const QByteArray& datagram);

signals:
    // The reply to the configuration request waiting now has been applied;
    // `accepted` as the unit said. The workers wait for it (armed before the
    // request is written) and take their step's outcome from it; replies to
    // other requests never reach it.
    void confReplied(bool accepted);

private:
    // A discovery scan: the unit list emptied, the probe broadcast, replies
    // listened for `listen_ms` while PgBar fills.
    void discovery_scan(ui::Main& main, int listen_ms);
    void arm_timer1(int ms);
    void wire(ui::Main& main);
    // The window part of the protocol reset: plain side-bar captions, empty
    // password fields.
    void reset_window(ui::Main& main);
    // Binds UDPR and UDPS where they are not bound yet; a refused bind is
    // reported once per attempt. True when both are bound.
    bool bind_sockets();
    // Reply time-out off (disabled, mode off).
    void stop_timer1();
    // Page work of PRESS_NEXT; false when the page ended the call (no advance).
    bool next_page_work(ui::Main& main);
    void advance(ui::Main& main);
    // The erase confirmation of page 7 and of the reboot reply, asking
    // `question`. Confirm starts the format, then runs `formatting` when
    // given; Cancel goes back to page 7 with "Configure system" usable again.
    void confirm_erase(const QString& question, std::function<void(ui::Main&)> formatting);
    void start_format(ui::Main& main);
    // While the unit formats or installs: only Exit is usable, and
    // "Configure system" is greyed.
    void hold_choice(ui::Main& main);
    void show_progress(ui::Main& main, const QString& text, int value);
    void start_animation();
    // Writes the upgrade request of `step`, awaiting its reply for `timeout_ms`.
    void send_upgrade(int step, int timeout_ms);
    void open_unit_page(bool https, const QString& host, int port);
    // Stops what runs and closes every other window (close handler, Exit).
    void stop_everything();

    Network net_;
    Prompter& prompter_;
    proto::PacketProcess pp_;

    // ---- the receive path
    // Reads and handles waiting datagrams for at most `budget_ns`, found
    // units gathered for the unit list; past the budget it posts the next
    // pass to the event loop. With `arrived_by_ns` (arrival_clock_ns()) it
    // stops at the first datagram that arrived later, reading it. False when
    // the budget ran out (the next pass is then posted).
    bool take_in(qint64 budget_ns, qint64 arrived_by_ns = 0);
    bool receive_posted_ = false;  // a pass waits in the event loop
    UnitListing listing_;          // units found, on their way into ListBox1

    // The workers' shared steps: one configuration request sent and its
    // reply awaited for at most `limit_ms`; true when the unit accepted it.
    platform::Task<bool> conf_step(QString selector, qint64 limit_ms);
    // The log rows of a request built: the user and a mask for the password.
    void log_request();

    // ---- replies and presses tied to their own unit, request and page
    // The replies of a unit chosen before, and of a login tried before with
    // another password, are known by their key, and dropped; copies of
    // login, configuration and upgrade replies are known by the replies seen
    // in the last second; login and configuration replies are counted
    // against their requests (reply_count.h). The configuration step's wait,
    // while it is open, and whether a refusal has put its answer in doubt.
    UnitKeys unit_keys_;
    RecentReplies login_seen_;
    RecentReplies conf_seen_;
    RecentReplies upgrade_seen_;
    ReplyCount login_replies_;
    ReplyCount conf_replies_;
    const platform::SignalWait<bool>* conf_wait_ = nullptr;
    // A refusal came during the open configuration step's wait that the
    // count gives to an earlier step: this step cannot read OK.
    bool conf_doubt_ = false;
    // Drops a login, configuration or upgrade reply of another unit and a
    // copy, and counts a login or configuration reply; false when the
    // datagram is another unit's, a copy or not the awaited answer to the
    // last request of its kind, so it changes nothing.
    bool awaited_in_series(QByteArrayView datagram);
    // The login request of page 1: written now, or once the quiet second
    // after the last login reply has passed (the time-out armed here covers
    // that wait); a later Return before then replaces the one waiting.
    void request_login(const QByteArray& request);
    // Writes the waiting login request once `quiet` ms have passed and no
    // login reply has come within the last second; a reply during the wait
    // moves the write on. Waits of more than a login wait in all give up.
    void wait_for_login_quiet(qint64 quiet);
    void write_login(const QByteArray& request);
    static constexpr int login_reply_ms = 3000;  // the login wait after the write
    // A login of the unit on hand has been built (current_PW and current_ID
    // are its): another password is a retry, with a key of its own.
    bool login_built_ = false;
    std::optional<QByteArray> login_waiting_;  // built, its quiet second not over
    qint64 login_quiet_since_ = 0;             // when it began to wait
    QByteArray login_written_;                 // the login request written last
    // Presses of the navigation (nav_input.h), and the page visit in which a
    // configure or initialise run was last started.
    NavigationInput nav_input_;
    std::optional<std::uint64_t> run_visit_;
    bool run_started_this_visit() const { return run_visit_ == nav_input_.visit(); }
};

}  // namespace wizard
