// The protocol module: module state, the device record, the request builders,
// reply acceptance and dispatch, and the four reply processors.
//
// The module decodes and keeps state only. It knows nothing of any window: a
// reply processor turns an accepted reply into a typed result and updates the
// module state and the device record. What each reply yields and what its
// processor writes is listed with the result types below; what the window
// does with a result is the wizard flow's (wizard/flow_apply.cpp).
//
// A number, address or MAC record whose value is shorter than its width is
// read as if it were absent; where it decides an outcome it never reads as
// acceptance. Each result below says how.
#pragma once

#include "protocol/device_record.h"
#include "protocol/wire.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace proto {

// ---- discovery reply --------------------------------------------------------
// One unit that answered the probe, its fields as the unit reported them.
// Writes nothing: no module state, no field of the device record. Nothing
// comes of a reply that names an excluded model ("R0610", "R3500", "VRL5901",
// "VRL59800") or lacks a readable address or MAC. An address shorter than 4
// bytes, a MAC shorter than 6 and a mode without a byte are as if absent: the
// text keeps what an earlier record of the type gave, or stays empty.
struct DiscoveredUnit {
    QString hostname;
    QString ip;                   // dotted decimal, "192.168.1.10"
    std::uint32_t ip_value = 0;   // the address as one number, first octet highest
    QString mac;                  // "00-0A-1B-2C-3D-4E", upper-case pairs
    QString gateway;
    QString netmask;
    QString broadcast;
    QString dns;                  // every CR LF, CR and LF turned into ","
    QString lan_port;             // "LAN1" for eth0, "LAN2" for eth1, else as it came
    QString model;
    QString fw_version;
    QString mode;                 // "DHCP", "FixedIP", the value's bytes, or empty
};

// ---- information (login) reply ----------------------------------------------
// One row of the disk list: "#", "Capacity", "Model", "Version", "Status".
struct DiskRow {
    QString number;
    QString capacity;  // "1,953.5GB", "-" for a size of 0 or below, empty when not reported
    QString model;     // "N/A" while the disk's size is not above 0
    QString version;
    QString status;
    bool operator==(const DiskRow&) const = default;
};

// The path that the unit's state selects: a unit that still needs its
// system is initialised, one that has it is configured. The values follow
// the order of the two paths in the window's choice.
enum class UpgradeChoice { InitializeNewSystem = 0, ConfigureSystem = 1 };

// The verdict on the login, the unit's disks and the path its state selects;
// the disks and the path whatever the verdict.
//
// Writes, on every reply it takes: RAID_type, RAID_status, ftp_service,
// svc07_state, http_port (80), https_port (443), use_https, needs_init and
// the disk slots 0 to 7 are reset, then take what the reply reports, as do
// raid_size and raid_reserved when it reports a RAID size; result_flag := 0.
// On an authenticated reply also: str_ID := current_ID, str_PW := current_PW,
// raid_change_to := "-", str_PW_change_to := "", and the four change flags
// do_network, do_services, do_raid, do_password := 0. Leaves waitfor as it is.
//
// Records too short for their value: an attr_auth without its byte
// authenticates nothing; a disk size or RAID size under 4 bytes, and an
// attr_initialized or attr_http_mode without its byte, are as if absent (the
// field keeps its reset value or an earlier record's); so is a decimal record
// (the web ports, the FTP and other service states) that does not start with
// a number, an empty one among them. A disk index without its byte adds no
// row, and the disk attributes after it, up to the next readable index,
// belong to no disk: they change no slot and no row.
//
// The path comes from this reply alone: "Initialize new system" only when
// its attr_initialized is readable and says the unit still needs its system
// (any byte but "1"); without one the unit is configured, as needs_init 0
// says, whatever an earlier reply chose.
struct LoginOutcome {
    bool authenticated = false;  // an attr_auth of 1 anywhere in the reply
    std::vector<DiskRow> disks;  // a row per disk index 1 to disk_bays, in the order reported
    UpgradeChoice choice = UpgradeChoice::ConfigureSystem;
};

// ---- configuration reply --------------------------------------------------------
// The unit's verdict on one configuration step.
//
// Writes result_flag (1 accepted, 0 refused) and, when accepted with an
// address, set_IP. Leaves waitfor as it is. An attr_result or attr_auth
// without its byte is a refusal (status 0, not authenticated), whatever an
// earlier one said; an address shorter than 4 bytes is as if absent.
struct ConfOutcome {
    bool authenticated = false;
    unsigned status = 0;               // attr_result, 0 to 255
    bool accepted = false;             // authenticated and status 1
    std::optional<QString> address;    // the unit's address, when the reply carries one
    QString log_row;                   // "[Auth OK][1]", "[Auth Fail][0]", ...
};

// ---- upgrade reply ---------------------------------------------------------------
// What the reply reports, read by the step of the last upgrade request built
// (upg_phase).
enum class UpgradeEvent {
    None,             // refused, step 3, or a step outside 0 to 3
    Rebooting,        // step 0, init status 0
    RebootDone,       // step 0, init status 1
    InitStatus2,      // step 0, init status 2
    InitStatusError,  // step 0, any other init status (in init_status)
    FormatOk,         // step 1, format status 0
    FormatFailed,     // step 1, any other format status
    InstallDone,      // step 2, install status 1
    InstallStarting,  // step 2, install status 0
    InstallFailed,    // step 2, any other install status
};

// Writes result_flag: 0 when refused (a result other than 1); otherwise 1,
// then 0 for Rebooting, FormatOk, FormatFailed and InstallFailed. Rebooting
// also sets waitfor := msg_upgrade_resp. Nothing else: the processor sends
// no follow-up request.
//
// A status record without its byte, when it is the last of its type: the
// init status reads as absent (Rebooting: the restart's report is awaited
// again), the format status as FormatFailed, the install status as
// InstallFailed. An attr_result without its byte is a refusal (result 0),
// an attr_auth without it not authenticated, whatever came before.
struct UpgradeOutcome {
    bool authenticated = false;
    unsigned result = 0;  // attr_result, 0 to 255
    bool refused = false; // result other than 1
    UpgradeEvent event = UpgradeEvent::None;
    std::int32_t init_status = 0;  // the value behind InitStatusError
    QString log_row;
};

using Reply = std::variant<DiscoveredUnit, LoginOutcome, ConfOutcome, UpgradeOutcome>;

class PacketProcess {
public:
    PacketProcess() = default;
    PacketProcess(const PacketProcess&) = delete;
    PacketProcess& operator=(const PacketProcess&) = delete;

    // ---- module state
    // Code of the awaited reply; wait_none when nothing is awaited.
    std::uint16_t waitfor() const { return waitfor_; }
    void setWaitfor(std::uint16_t code) { waitfor_ = code; }
    // Byte order of record lengths and numbers (the running wizard: true).
    bool LittleEndian() const { return little_endian_; }
    void setLittleEndian(bool little) { little_endian_ = little; }
    // This computer's IPv4 address, dotted decimal without leading zeros.
    // Replies addressed to anything else are ignored; empty matches nothing.
    const QString& Wizard_IP() const { return wizard_ip_; }
    void setWizard_IP(const QString& ip) { wizard_ip_ = ip; }
    // User and password of the last login request; every upgrade request
    // carries them.
    const QString& current_ID() const { return current_ID_; }
    const QString& current_PW() const { return current_PW_; }
    // The initialise worker's new password after a successful password step.
    // Refused (false, nothing changed) when it would not fit the record.
    bool setCurrent_PW(const QString& password);
    // Step of the last upgrade request built.
    std::int32_t upg_phase() const { return upg_phase_; }
    // The device record of the unit being set up, read and written in place.
    type_target& current_target() { return current_target_; }
    const type_target& current_target() const { return current_target_; }

    // Resets the record for a new unit: key, MAC, credentials, addresses, the
    // requested settings and the four change flags. Leaves waitfor,
    // result_flag, disk_bays, the web ports and use_https as they are.
    void init();
    // A fresh scrambling key: 8 bytes, each 0 to 7.
    static QByteArray gen_key();

    // Scramble / unscramble with the record's key as it stands now.
    QByteArray pkt_encode(QByteArrayView payload) const;
    QByteArray pkt_decode(QByteArrayView payload) const;

    // ---- requests. Builders only build: the caller sets waitfor, arms its
    // time-out and writes the datagram. A refused request builds nothing and
    // leaves result_flag at 0.
    static QByteArray discovery_request();
    // Refused when the user or the password is longer than
    // max_password_bytes in UTF-8 or holds a zero character: the record could
    // not keep it whole for the later requests. Sets disk_bays := 5,
    // current_ID, current_PW and result_flag := 1.
    std::optional<QByteArray> info_request(const QString& user, const QString& password);
    // Step 0 to 3, sent as one byte; upg_phase := step, result_flag := 1.
    std::optional<QByteArray> upgrade_request(std::int32_t step);
    // "IP", "SERVER", "RAID" or "SECURITY"; result_flag := 1. Refused for an
    // "IP" request whose fixed address, gateway or netmask cannot be read.
    // The caller logs "ID:" + str_ID and "PW:" with a mask, never the password.
    std::optional<QByteArray> conf_request(const QString& selector);

    // ---- replies
    // The receive path: while waitfor is not wait_none, a datagram whose
    // valid_response holds goes to ProcessPKT.
    bool valid_response(QByteArrayView data, std::int32_t n) const;
    // A reply of `code`, whatever waitfor awaits: when it fits the reply
    // layout, its check bytes hold and it is addressed to this computer, its
    // payload followed by the two check bytes (a view into `datagram`).
    // Its records are not read. The flow counts the replies it has taken,
    // and knows their copies, with this.
    std::optional<QByteArrayView> reply_content(QByteArrayView datagram, std::uint16_t code) const;
    // How a scrambled reply's content (as reply_content gives it) reads when
    // unscrambled with `key`. The replies carry no name of their unit; only
    // the key each unit scrambles with tells them apart. Under another key
    // than its own a reply's records still lie within its payload often
    // (one time in ten and more), and show a verdict only by rare chance
    // (about one in a thousand for the shortest replies); fewer of them are
    // then of the types that replies carry.
    struct KeyFit {
        bool records = false;  // its records lie within its payload
        bool verdict = false;  // among them the unit's verdict: attr_auth with its byte
        int known = 0;         // records of a type that login, configuration and upgrade replies carry
    };
    KeyFit key_fit(QByteArrayView content, const Key& key) const;
    // Nothing for a datagram addressed to another computer, of a code that no
    // processor takes, or that its processor drops.
    std::optional<Reply> ProcessPKT(QByteArrayView datagram);

    // Processors, called by ProcessPKT with the payload followed by its two
    // check bytes. Nothing (and no change) for a malformed block or, for the
    // scrambled replies, for check bytes that do not match.
    std::optional<DiscoveredUnit> m_process_discover(QByteArrayView block) const;
    std::optional<LoginOutcome> m_process_info_resp(QByteArrayView block);
    std::optional<ConfOutcome> m_process_conf_resp(QByteArrayView block);
    // What a configuration reply says, as m_process_conf_resp reads it,
    // without taking it: no state and no field of the record changes.
    std::optional<ConfOutcome> read_conf_resp(QByteArrayView block) const;
    std::optional<UpgradeOutcome> m_process_upgrade_resp(QByteArrayView block);

private:
    // Code and check bytes of a datagram that fits the reply layout.
    bool checked_reply(QByteArrayView datagram, std::uint16_t code) const;
    std::optional<QByteArray> assemble_request(std::uint16_t code, const QByteArray& payload);

    std::uint16_t waitfor_ = 0;
    bool little_endian_ = false;
    QString wizard_ip_;
    QString current_ID_;
    QString current_PW_;
    std::int32_t upg_phase_ = 0;
    type_target current_target_;
};

}  // namespace proto
