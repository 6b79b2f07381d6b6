// The discovery probe, acceptance of received datagrams and their dispatch
// to the reply processors.
#include "protocol/addresses.h"
#include "protocol/packet_process.h"

#include <iterator>

namespace proto {

namespace {

// Payload and check bytes of a datagram whose header length fits what was
// received; nothing for a datagram shorter than its header says. Bytes after
// the check bytes are not part of it.
std::optional<QByteArrayView> payload_and_check(QByteArrayView datagram, const P_common_response& header)
{
    if (datagram.size() < probe_size || header.length < 0)
        return std::nullopt;
    if (qint64(probe_size) + header.length > datagram.size())
        return std::nullopt;
    return datagram.sliced(header_size, qint64(header.length) + check_size);
}

using Processor = void (PacketProcess::*)(QByteArrayView);

struct Route {
    std::uint16_t code;
    Processor processor;
};

// Reply code as read in module order, and the processor that takes it.
constexpr Route routes[] = {
    {msg_discover_resp, &PacketProcess::m_process_discover},
    {msg_info_resp, &PacketProcess::m_process_info_resp},
    {msg_conf_resp, &PacketProcess::m_process_conf_resp},
    {msg_upgrade_resp, &PacketProcess::m_process_upgrade_resp},
};

}  // namespace

QByteArray PacketProcess::discovery_request()
{
    P_discover_request probe;
    probe.code = msg_discover_request;
    return probe.StringValue();
}

bool PacketProcess::valid_response(QByteArrayView data, std::int32_t n) const
{
    if (n < 0 || n > data.size())
        return false;
    const QByteArrayView datagram = data.first(n);
    const P_common_response header = P_common_response::FromBytes(datagram, LittleEndian);
    if (header.code != waitfor)
        return false;
    const auto part = payload_and_check(datagram, header);
    if (!part)
        return false;
    const QByteArrayView payload = part->first(header.length);
    const auto expected = check_bytes(payload);
    return std::uint8_t((*part)[header.length]) == expected[0]
        && std::uint8_t((*part)[header.length + 1]) == expected[1];
}

void PacketProcess::ProcessPKT(QByteArrayView datagram)
{
    if (!main_)
        return;
    const P_common_response header = P_common_response::FromBytes(datagram, LittleEndian);
    const auto part = payload_and_check(datagram, header);
    if (!part)
        return;
    if (ip_text(header.dest_ip) != main_->Wizard_IP())
        return;
    for (const Route& r : routes) {
        if (r.code == header.code) {
            (this->*r.processor)(*part);
            return;
        }
    }
}

}  // namespace proto
