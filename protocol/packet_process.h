// The protocol module: module state, the device record, the request builders,
// reply acceptance and dispatch, and the four reply processors.
#pragma once

#include "protocol/device_record.h"
#include "protocol/wire.h"
#include "protocol/window.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace proto {

class PacketProcess {
public:
    explicit PacketProcess(WizardWindow* main = nullptr) : main_(main) {}
    virtual ~PacketProcess() = default;
    PacketProcess(const PacketProcess&) = delete;
    PacketProcess& operator=(const PacketProcess&) = delete;

    void setWindow(WizardWindow* main) { main_ = main; }
    WizardWindow* window() const { return main_; }

    // ---- module state (plain shared state of the event-loop thread)
    std::uint16_t waitfor = 0;
    type_target current_target;
    QString current_ID;
    QString current_PW;
    bool LittleEndian = false;
    QByteArray mblock;
    std::int32_t mblock_len = work_area_size;
    std::int32_t upg_phase = 0;

    // Resets the module for a new discovery; returns the work size (len).
    std::int32_t init(std::int32_t len);
    // A fresh scrambling key: 8 bytes, each 0 to 7.
    static QByteArray gen_key();

    // Scramble / unscramble with the record's key as it stands now.
    QByteArray pkt_encode(QByteArrayView payload) const;
    QByteArray pkt_decode(QByteArrayView payload) const;

    // ---- requests. Builders only build: the caller sets `waitfor`, arms its
    // time-out and writes the datagram. A builder refuses (nothing) when the
    // payload would not fit the one-byte length field.
    static QByteArray discovery_request();
    void append_attribute(QByteArray& payload, std::uint8_t cls, std::uint8_t item, QByteArrayView value) const;
    std::optional<QByteArray> assemble_request(std::uint16_t code, const QByteArray& payload);
    std::optional<QByteArray> info_request(const QString& user, const QString& password);
    std::optional<QByteArray> upgrade_request(std::int32_t step);
    std::optional<QByteArray> conf_request(const QString& selector);

    // ---- replies
    bool valid_response(QByteArrayView data, std::int32_t n) const;
    void ProcessPKT(QByteArrayView datagram);

    // Processors, called by ProcessPKT with the payload followed by its two
    // check bytes. Virtual so that the dispatch can be observed.
    virtual void m_process_discover(QByteArrayView block);
    virtual void m_process_info_resp(QByteArrayView block);
    virtual void m_process_conf_resp(QByteArrayView block);
    virtual void m_process_upgrade_resp(QByteArrayView block);

protected:
    WizardWindow* main_ = nullptr;
};

}  // namespace proto
