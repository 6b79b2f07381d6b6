// A unit's replies as datagrams, built from the wire rules the protocol
// tests use (attribute records, scrambling with the chosen unit's key, check
// bytes), addressed to a wizard at 127.0.0.1, and their delivery to the
// flow's receive path through a real loopback socket.
#pragma once

#include "tests/protocol/test_proc_support.h"

#include <QSignalSpy>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace wizard::test {

class UnitReplies {
public:
    // The key of the unit chosen on the list page, as the record holds it.
    explicit UnitReplies(const QByteArray& key)
    {
        for (int i = 0; i < 8; ++i)
            key_[std::size_t(i)] = std::uint8_t(key.at(i));
    }

    // A configuration reply: authenticated, status 1 (accepted) or 2
    // (refused as invalid); an accepted one carries the unit's address,
    // 127.0.0.1, so that a web check or upload that follows stays on this
    // computer.
    QByteArray conf(bool accepted) const
    {
        using namespace proc_test;
        QByteArray p = attr_byte(proto::attr_result, accepted ? 1 : 2) + attr_byte(proto::attr_auth, 1);
        if (accepted)
            p += attr(proto::attr_ip, hex("7F 00 00 01"));
        return reply(proto::msg_conf_resp, p);
    }
    // A login reply: authenticated or not.
    QByteArray login(bool accepted) const
    {
        return reply(proto::msg_info_resp, proc_test::attr_byte(proto::attr_auth, accepted ? 1 : 0));
    }
    // An upgrade reply to the install request: 1 finished, 0 started, other
    // values failed.
    QByteArray install(std::uint8_t status) const { return upgrade(proto::attr_install_status, status); }
    // An upgrade reply to the restart request: 0 restarting, 1 the restart
    // is over.
    QByteArray restart(std::uint8_t status) const { return upgrade(proto::attr_init_status, status); }
    // An upgrade reply to the format request: 0 formatted, other values failed.
    QByteArray format(std::uint8_t status) const { return upgrade(proto::attr_format_status, status); }
    // An upgrade reply that refuses the request.
    QByteArray upgrade_refused() const
    {
        return reply(proto::msg_upgrade_resp, proc_test::attr_byte(proto::attr_result, 0));
    }

    static constexpr std::uint8_t install_done = 1;
    static constexpr std::uint8_t install_started = 0;
    static constexpr std::uint8_t install_failed = 3;

    // The same reply as sent by the unit's other port: a byte of the header
    // that the wizard does not read differs.
    static QByteArray from_other_port(QByteArray datagram)
    {
        datagram[6] = char(datagram.at(6) ^ 0x01);
        return datagram;
    }

private:
    QByteArray upgrade(proto::AttrType status_attr, std::uint8_t status) const
    {
        using namespace proc_test;
        return reply(proto::msg_upgrade_resp, attr_byte(proto::attr_result, 1) + attr_byte(proto::attr_auth, 1)
                                                  + attr_byte(status_attr, status));
    }
    QByteArray reply(std::uint16_t code, const QByteArray& payload) const
    {
        using namespace proc_test;
        return datagram(code, with_check(scramble_as_unit(payload, key_)), hex("7F 00 00 01"));
    }
    proc_test::TestKey key_{};
};

// Writes a datagram from `unit` to the flow's reply socket and returns once
// the flow's receive path has read it (its readyRead handler runs before the
// spy's, which was connected later).
inline void deliver(QUdpSocket& unit, QUdpSocket& udpr, const QByteArray& datagram)
{
    QSignalSpy read(&udpr, &QUdpSocket::readyRead);
    ASSERT_EQ(unit.writeDatagram(datagram, QHostAddress::LocalHost, udpr.localPort()), datagram.size());
    ASSERT_TRUE(read.wait(5000)) << "the reply did not reach the wizard";
}

}  // namespace wizard::test
