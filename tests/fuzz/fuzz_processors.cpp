// Feeds arbitrary blocks to the four reply processors and to the reading of
// a block with a key, with module state that a running wizard could have. The first input byte picks the state; the rest
// is the block. Scrambled replies get a second run with their check bytes
// made right, so that the walk and the processing behind the check are
// reached too. Every result is read whole.
#include "protocol/packet_process.h"

#include <QCryptographicHash>

#include <cstddef>
#include <cstdint>

namespace {

volatile std::size_t sink = 0;

void read(const QString& s)
{
    sink = sink + std::size_t(s.size());
}

void prepare(proto::PacketProcess& pp, std::uint8_t selector)
{
    pp.setLittleEndian((selector & 0x01) == 0);
    pp.current_target().byte_key.Set(std::array<std::uint8_t, 8>{3, 1, 4, 1, 5, 2, 6, 7});
    pp.current_target().disk_bays = std::uint8_t((selector >> 1) & 0x07) + 1;  // 1 to 8
    pp.current_target().list_row = (selector & 0x10) ? 0 : 5;
    (void)pp.info_request("admin", (selector & 0x80) ? QString(32, 'p') : QString("secret"));
    (void)pp.upgrade_request((selector >> 5) & 0x03);
}

void run_all(QByteArrayView block, std::uint8_t selector)
{
    proto::PacketProcess pp;
    prepare(pp, selector);
    if (const auto u = pp.m_process_discover(block)) {
        for (const QString* s : {&u->hostname, &u->ip, &u->mac, &u->gateway, &u->netmask, &u->broadcast, &u->dns,
                                 &u->lan_port, &u->model, &u->fw_version, &u->mode})
            read(*s);
        sink = sink + u->ip_value;
    }
    if (const auto o = pp.m_process_info_resp(block)) {
        for (const auto& d : o->disks)
            for (const QString* s : {&d.number, &d.capacity, &d.model, &d.version, &d.status})
                read(*s);
        sink = sink + o->authenticated + int(o->choice);
    }
    if (const auto o = pp.m_process_conf_resp(block)) {
        read(o->log_row);
        read(o->address.value_or(QString()));
        sink = sink + o->status + o->accepted;
    }
    if (const auto o = pp.m_process_upgrade_resp(block)) {
        read(o->log_row);
        sink = sink + unsigned(o->event) + std::uint32_t(o->init_status) + o->refused;
    }
    // Which key the block reads with: the key on hand and another.
    for (const proto::Key& key : {pp.current_target().byte_key.raw(), proto::Key{7, 0, 6, 1, 5, 2, 4, 3}}) {
        const proto::PacketProcess::KeyFit fit = pp.key_fit(block, key);
        sink = sink + fit.records + fit.verdict + std::size_t(fit.known);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t selector = data[0];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    run_all(body, selector);

    // The same bytes as a payload with correct check bytes.
    const QByteArray checked = body + QCryptographicHash::hash(body, QCryptographicHash::Md5).right(2);
    run_all(checked, selector);
    return 0;
}
