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

// An address accepted by Check_IP in the one form every reader takes alike:
// dotted decimal without leading zeros ("192.168.001.010" gives
// "192.168.1.10", as the unit reads it; URL and socket parsers would read
// "010" as octal). Empty for a text that Check_IP refuses.
QString dotted_text(const QString& text);

// A netmask: an address by Check_IP whose bits are ones from the top, then
// zeros ("255.255.252.0"; not "255.0.255.0"), with 1 to 30 ones. All zeros
// would put every address on the unit's own link, and the /31 and /32 masks
// leave the subnet no host address apart from its network and broadcast
// addresses: a unit set to one of them is cut off, so they are refused.
bool Check_netmask(const QString& text);

// An address a unit can be given, read by Check_IP: unicast (first octet 1
// to 223, so neither 0.x, multicast nor the reserved class above it) and
// not loopback (127.x). Needs no netmask.
bool Check_unicast(const QString& text);

// A host address of its subnet: Check_unicast, the netmask by Check_netmask,
// and neither the subnet's network address (host bits all zeros) nor its
// broadcast address (host bits all ones).
bool Check_host_address(const QString& address, const QString& netmask);

// The unit's gateway: 0.0.0.0 (no gateway), or a host address of the unit's
// subnet (Check_host_address under the unit's netmask, with the same network
// part as the unit's address) other than the unit's own address. Refused
// whenever the unit's address or netmask is.
bool Check_gateway(const QString& gateway, const QString& address, const QString& netmask);

// The characters a host name may hold: digits, ASCII letters and "-". The
// empty text passes; this is the test made while the name is typed.
bool host_name_characters(const QString& text);

// A complete host name: not empty, host_name_characters, and neither its
// first nor its last character is "-". Its byte limit is the device
// record's, checked where it is stored.
bool Check_hostname(const QString& text);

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

// A web address for a unit: scheme, a validated dotted IPv4 host (in its
// dotted_text form) and a port in 1..65535 (left out when it is the scheme's
// default). Nothing when the host or port fails.
std::optional<QUrl> unit_url(bool https, const QString& host, int port);

}  // namespace wizard
