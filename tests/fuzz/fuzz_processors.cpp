// Feeds arbitrary blocks to the four reply processors, with a recording
// window and module state that a running wizard could have. The first input
// byte picks the state; the rest is the block. Scrambled replies get a
// second run with their check bytes made right, so that the walk and the
// processing behind the check are reached too.
#include "../support/fake_window.h"
#include "protocol/packet_process.h"

#include <QCryptographicHash>

#include <cstddef>
#include <cstdint>

namespace {

void prepare(proto::PacketProcess& pp, testing_support::FakeWindow& w, std::uint8_t selector)
{
    pp.LittleEndian = (selector & 0x01) == 0;
    pp.current_target.byte_key.Set(std::array<std::uint8_t, 8>{3, 1, 4, 1, 5, 2, 6, 7});
    pp.current_target.disk_bays = std::uint8_t((selector >> 1) & 0x07) + 1;  // 1 to 8
    pp.current_target.list_row = (selector & 0x10) ? 0 : 5;
    pp.upg_phase = (selector >> 5) & 0x03;
    pp.current_ID = "admin";
    pp.current_PW = (selector & 0x80) ? QString(300, 'p') : QString("secret");
    w.units.push_back(QStringList(proto::unit_list_columns, "x"));
    w.unit_last_added = 0;
    w.disks.push_back(QStringList(proto::disk_list_columns, "d"));
    w.dialog_answers = {(selector & 0x40) ? proto::DialogButton::Action : proto::DialogButton::Cancel};
    w.radio[{proto::RadioGroup::Upgrade_radio_btn, (selector >> 3) & 1}] = true;
}

void run_all(QByteArrayView block, std::uint8_t selector)
{
    testing_support::FakeWindow w;
    proto::PacketProcess pp(&w);
    prepare(pp, w, selector);
    pp.m_process_discover(block);
    pp.m_process_discover(block);  // the same unit again: a duplicate
    pp.m_process_info_resp(block);
    pp.m_process_conf_resp(block);
    pp.m_process_upgrade_resp(block);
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
