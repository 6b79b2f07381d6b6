// The scrambled requests: attribute records, assembly into a datagram, and
// the login, upgrade and configuration builders.
#include "protocol/addresses.h"
#include "protocol/packet_process.h"

namespace proto {

namespace {

// One attribute record: type bytes, value length in the given byte order,
// value bytes.
void put_record(QByteArray& payload, AttrType type, QByteArrayView value, bool little)
{
    payload.append(char(type.cls));
    payload.append(char(type.item));
    append32(payload, std::uint32_t(value.size()), little);
    payload.append(value);
}

void put_byte(QByteArray& payload, AttrType type, std::uint8_t value, bool little)
{
    const char b = char(value);
    put_record(payload, type, QByteArrayView(&b, 1), little);
}

// Every line end (CR LF, a lone CR or a lone LF) written as CR LF.
QByteArray crlf_line_ends(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out.append("\r\n");
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

bool fits(const QByteArray& payload)
{
    return payload.size() <= max_request_payload;
}

// A user name or password that the record keeps whole: within the field's
// width in UTF-8 and without a zero character, at which the field's text ends.
bool fits_credential_field(const QString& text)
{
    return !text.contains(QChar(0)) && text.toUtf8().size() <= max_password_bytes;
}

// A request that cannot be built leaves the outcome at "failed", so that a
// caller reading the outcome never takes an unsent request for a done one.
std::nullopt_t refused(type_target& t)
{
    t.result_flag = 0;
    return std::nullopt;
}

}  // namespace

bool PacketProcess::setCurrent_PW(const QString& password)
{
    if (!fits_credential_field(password))
        return false;
    current_PW_ = password;
    return true;
}

std::optional<QByteArray> PacketProcess::assemble_request(std::uint16_t code, const QByteArray& payload)
{
    // The header has one byte for the payload length: a longer payload cannot
    // be described, so no request is made of it.
    if (!fits(payload))
        return refused(current_target_);

    P_auth_request header;
    header.code = code;
    header.mac_addr = current_target_.byte_mac.raw();
    header.key = current_target_.byte_key.raw();
    header.length = std::uint8_t(payload.size());

    const QByteArray scrambled = pkt_encode(payload);
    const auto check = check_bytes(scrambled);

    QByteArray datagram = header.StringValue();
    datagram.reserve(header_size + scrambled.size() + check_size);
    datagram.append(scrambled);
    datagram.append(char(check[0]));
    datagram.append(char(check[1]));

    current_target_.result_flag = 1;
    return datagram;
}

std::optional<QByteArray> PacketProcess::info_request(const QString& user, const QString& password)
{
    // The record keeps the accepted credentials for the configuration
    // requests: a text it would cut is refused here, never sent cut short.
    if (!fits_credential_field(user) || !fits_credential_field(password))
        return refused(current_target_);

    const bool little = little_endian_;
    QByteArray payload;
    put_record(payload, attr_user, user.toUtf8(), little);
    put_record(payload, attr_password, password.toUtf8(), little);
    if (!fits(payload))
        return refused(current_target_);

    // Every unit is treated as a five-bay unit from its login on.
    current_target_.disk_bays = 5;
    current_ID_ = user;
    current_PW_ = password;
    return assemble_request(msg_info_request, payload);
}

std::optional<QByteArray> PacketProcess::upgrade_request(std::int32_t step)
{
    const bool little = little_endian_;
    QByteArray payload;
    put_record(payload, attr_user, current_ID_.toUtf8(), little);
    put_record(payload, attr_password, current_PW_.toUtf8(), little);
    put_byte(payload, attr_upgrade_phase, std::uint8_t(step), little);
    if (!fits(payload))
        return refused(current_target_);

    upg_phase_ = step;
    return assemble_request(msg_upgrade_request, payload);
}

std::optional<QByteArray> PacketProcess::conf_request(const QString& selector)
{
    const bool little = little_endian_;
    const type_target& t = current_target_;

    const QByteArray id = t.str_ID.Get();
    QByteArray payload;
    put_record(payload, attr_user, id, little);
    put_record(payload, attr_password, t.str_PW.Get(), little);

    if (selector == QLatin1String("IP")) {
        put_byte(payload, attr_operation, 1, little);
        put_record(payload, attr_hostname, t.set_hostname.Get(), little);
        const QByteArray ip = t.set_IP.Get();
        if (ip.startsWith("DHCP")) {
            put_byte(payload, attr_dhcp, 1, little);
        } else {
            // A fixed address that cannot be read is not sent as some other
            // address: the unit would drop off the network.
            const auto addr = str_to_ip(QString::fromUtf8(ip));
            const auto gw = str_to_ip(t.set_gw.Text());
            const auto mask = str_to_ip(t.set_mask.Text());
            if (!addr || !gw || !mask)
                return refused(current_target_);
            put_byte(payload, attr_dhcp, 0, little);
            put_record(payload, attr_ip, QByteArrayView(addr->data(), addr->size()), little);
            put_record(payload, attr_gateway, QByteArrayView(gw->data(), gw->size()), little);
            put_record(payload, attr_netmask, QByteArrayView(mask->data(), mask->size()), little);
            put_record(payload, attr_dns, crlf_line_ends(t.set_dns.Get()), little);
        }
    } else if (selector == QLatin1String("SERVER")) {
        put_byte(payload, attr_operation, 2, little);
        put_byte(payload, attr_ftp_service, std::uint8_t(t.ftp_service), little);
    } else if (selector == QLatin1String("RAID")) {
        put_byte(payload, attr_operation, 3, little);
        const std::uint8_t level = std::uint8_t(t.raid_change_to.raw()[0]);
        put_byte(payload, attr_raid_type, level == '-' ? std::uint8_t('N') : level, little);
    } else if (selector == QLatin1String("SECURITY")) {
        put_byte(payload, attr_operation, 4, little);
        put_record(payload, attr_account, "admin", little);
        put_record(payload, attr_new_password, t.str_PW_change_to.Get(), little);
    }

    if (!fits(payload))
        return refused(current_target_);

    return assemble_request(msg_conf_request, payload);
}

}  // namespace proto
