// The discovery probe, acceptance of received datagrams and their dispatch
// to the reply processors.
#include "protocol/addresses.h"
#include "protocol/packet_process.h"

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

}  // namespace

QByteArray PacketProcess::discovery_request()
{
    P_discover_request probe;
    probe.code = msg_discover_request;
    return probe.StringValue();
}

bool PacketProcess::checked_reply(QByteArrayView datagram, std::uint16_t code) const
{
    const P_common_response header = P_common_response::FromBytes(datagram, little_endian_);
    if (header.code != code)
        return false;
    const auto part = payload_and_check(datagram, header);
    if (!part)
        return false;
    const QByteArrayView payload = part->first(header.length);
    const auto expected = check_bytes(payload);
    return std::uint8_t((*part)[header.length]) == expected[0]
        && std::uint8_t((*part)[header.length + 1]) == expected[1];
}

bool PacketProcess::valid_response(QByteArrayView data, std::int32_t n) const
{
    if (n < 0 || n > data.size())
        return false;
    return checked_reply(data.first(n), waitfor_);
}

std::optional<QByteArrayView> PacketProcess::reply_content(QByteArrayView datagram, std::uint16_t code) const
{
    if (!checked_reply(datagram, code))
        return std::nullopt;
    const P_common_response header = P_common_response::FromBytes(datagram, little_endian_);
    if (wizard_ip_.isEmpty() || ip_text(header.dest_ip) != wizard_ip_)
        return std::nullopt;
    return payload_and_check(datagram, header);
}

std::optional<Reply> PacketProcess::ProcessPKT(QByteArrayView datagram)
{
    const P_common_response header = P_common_response::FromBytes(datagram, little_endian_);
    const auto part = payload_and_check(datagram, header);
    if (!part)
        return std::nullopt;
    if (wizard_ip_.isEmpty() || ip_text(header.dest_ip) != wizard_ip_)
        return std::nullopt;
    // Reply codes as read in module order.
    const auto wrap = [](auto&& result) -> std::optional<Reply> {
        if (!result)
            return std::nullopt;
        return Reply(std::move(*result));
    };
    switch (header.code) {
    case msg_discover_resp: return wrap(m_process_discover(*part));
    case msg_info_resp: return wrap(m_process_info_resp(*part));
    case msg_conf_resp: return wrap(m_process_conf_resp(*part));
    case msg_upgrade_resp: return wrap(m_process_upgrade_resp(*part));
    default: return std::nullopt;
    }
}

}  // namespace proto
