// Uploads one file with the firmware upload client and exits: 0 when the
// run succeeded, 1 when it failed, 2 on bad arguments. Used by the FTP
// benchmark (run-bench.py); the password comes from the environment
// variable FTP_PASSWORD so that it does not show in the process list.
//
//   upload_one HOST PORT USER FOLDER FILE [FIRST_DATA_PORT] [TIMEOUT_MS]
#include "ftp/upload_socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 6) {
        std::fprintf(stderr,
                     "usage: %s HOST PORT USER FOLDER FILE [FIRST_DATA_PORT] [TIMEOUT_MS]\n"
                     "(password in the environment variable FTP_PASSWORD)\n",
                     argv[0]);
        return 2;
    }
    const int dataPort = a.size() > 6 ? a[6].toInt() : 0;
    const int timeoutMs = a.size() > 7 ? a[7].toInt() : 0;
    ftp::FTPUploadSocket client(timeoutMs, dataPort);
    client.setAddress(a[1]);
    client.setPort(a[2].toInt());
    client.setUsername(a[3]);
    client.setPassword(qEnvironmentVariable("FTP_PASSWORD"));
    client.setDirectory(a[4]);
    client.appendFile(a[5]);

    const bool verbose = qEnvironmentVariableIsSet("FTP_VERBOSE");
    QObject::connect(&client, &ftp::FTPUploadSocket::statusChange, [&](const QString& s) {
        if (verbose)
            std::fprintf(stderr, "status: %s\n", qPrintable(s));
    });
    QObject::connect(&client, &ftp::FTPUploadSocket::error, [&](const QString& e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(QString(e).replace('\r', ' ')));
    });
    QElapsedTimer clock;
    QObject::connect(&client, &ftp::FTPUploadSocket::done, &app, [&] {
        std::fprintf(stderr, "%s in %lld ms\n", client.isSuccess() ? "uploaded" : "failed",
                     static_cast<long long>(clock.elapsed()));
        app.exit(client.isSuccess() ? 0 : 1);
    });
    // Started from the event loop: a run that the client refuses at once
    // (bad settings) ends inside Start, and its exit must find the loop running.
    QTimer::singleShot(0, &app, [&] {
        clock.start();
        client.Start();
    });
    return app.exec();
}
