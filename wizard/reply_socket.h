// The reply socket's own settings and reads, below what QUdpSocket offers:
// the receive buffer it asks for, and datagrams read with the time they
// arrived, so that the end of a wait can take in exactly what came before it.
#pragma once

#include <QtGlobal>

class QUdpSocket;

namespace wizard {

// What the reply socket asks the system for as its receive buffer: as much
// as the system allows (net.core.rmem_max, and never less than its default),
// at most 16 MiB. The system doubles what it grants; a discovery reply costs
// it about 830 bytes.
int largest_reply_buffer();

// Has the system note when each datagram arrives at the bound `socket`.
// False where it cannot: every datagram then counts as arrived in time.
bool note_arrival_times(QUdpSocket& socket);

// The system's clock of arrival times, in nanoseconds.
qint64 arrival_clock_ns();

// Reads one datagram of the bound `socket` into `data` (at most `size`
// bytes) without waiting, with the time it arrived in `arrived_ns` (0 when
// the system gave none). Returns its length, or -1 when none waits.
// The socket's own notice of waiting datagrams comes back with its next
// QUdpSocket read.
qint64 read_with_arrival(QUdpSocket& socket, char* data, qint64 size, qint64& arrived_ns);

}  // namespace wizard
