// The settings the flow is given once, at construction: where requests go,
// where replies come from and where the firmware lies. The application shell
// reads them from the command line and the environment and hands this one
// value down; nothing keeps a second copy.
#pragma once

#include <QHostAddress>
#include <QString>

namespace wizard {

// Where requests go and replies come from. The defaults are the product's;
// tests use loopback and free ports.
struct Network {
    QHostAddress broadcast{QStringLiteral("255.255.255.255")};
    quint16 unit_port = 11000;    // the units listen here
    quint16 wizard_port = 11001;  // UDPR binds here
    QString wizard_ip;            // this computer's address; empty: nothing matches
    // Firmware upload: the unit's FTP control port and the first local data
    // port the upload client listens on (0: the client's default).
    int ftp_port = 21;
    int ftp_data_port = 0;
    // Receive buffer the reply socket asks for, in bytes; 0: as much as the
    // system allows (see wizard/reply_socket.h).
    int reply_buffer = 0;
    // Folder of the firmware file; empty: the application's folder.
    QString firmware_folder;
    // The version label's help tag ("Build " and the build date); the
    // application shell knows the date.
    QString build_tag;
};

}  // namespace wizard
