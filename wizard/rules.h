// The wizard's page rules and text checks: which page follows which, which
// address texts are accepted and which web address a button opens. Plain
// functions, so the flow and its tests share one definition.
#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace wizard {

// A dotted IPv4 address as proto::dotted_ipv4 reads one: exactly four
// parts, each one to three decimal digits with a value from 0 to 255.
bool Check_IP(const QString& text);

// A netmask: an address by Check_IP whose bits are ones from the top, then
// zeros ("255.255.252.0"; not "255.0.255.0"). All ones and all zeros pass,
// as a unit takes both.
bool Check_netmask(const QString& text);

// The page that Next moves to from `phase` once its work succeeded, or
// nothing where Next does not move on by itself (the Complete page).
std::optional<int> next_phase(int phase, int disk_bays);

// What Back does from `phase` (1 to 8; 0 is Rescan): the page it shows and
// whether it then leaves only Next and Exit enabled.
struct BackMove {
    int phase;
    bool next_and_exit_only;
};
std::optional<BackMove> back_phase(int phase, int disk_bays);

// A web address for a unit: scheme, a validated dotted IPv4 host and a port
// in 1..65535 (left out when it is the scheme's default). Nothing when the
// host or port fails.
std::optional<QUrl> unit_url(bool https, const QString& host, int port);

}  // namespace wizard
