// The real flow and windows (offscreen, on the virtual clock) against the
// unit simulator process, on loopback: a unit's replies, web page and FTP
// server are a real peer's. The product's waits run on the virtual clock,
// which moves only where a worker sleeps; what the peers do is awaited in
// bounded real time while the virtual clock stands still.
#pragma once

#include "flow_fixture.h"
#include "support/unit_sim.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace wizard::test {

inline const QString login_pw = QStringLiteral("Login-Pw-7731");
inline const QString new_pw = QStringLiteral("Fresh-Pw-4420");

class SimFlow : public FlowFixture {
protected:
    unitsim::SimProcess sim{QStringLiteral(UNIT_SIM), QStringLiteral(SYSTEM_PYTHON)};
    QTemporaryDir firmware;  // where the wizard finds "upgrade.rom"
    QByteArray rom;
    Network net;
    QString ftp_folder;  // the served unit's FTP root; the upload goes to mnt/tmp
    int http_port = 0;   // the served unit's web port

    static QJsonObject unitEntry(const QString& mac, const QString& ip, const QString& host)
    {
        return QJsonObject{
            {"mac", mac},
            {"ip", ip},
            {"netmask", "255.0.0.0"},
            {"gateway", "127.0.0.254"},
            {"dns", QJsonArray{"127.0.0.53"}},
            {"hostname", host},
            {"model", "NX-2400"},
            {"password", login_pw},
            {"disks", QJsonArray{QJsonObject{{"number", 1}, {"size_kb", 976762584}, {"model", "Disk-Model-A"}},
                                 QJsonObject{{"number", 2}, {"size_kb", 976762584}, {"model", "Disk-Model-A"}}}},
            {"raid", QJsonObject{{"type", "N"}}},
            {"ftp", true},
            {"has_system", true},
        };
    }

    // An address of 127/8 (all of it is this machine's) that no other run is
    // likely to serve on.
    static QString loopbackAddress()
    {
        QRandomGenerator* r = QRandomGenerator::global();
        return QStringLiteral("127.%1.%2.%3").arg(r->bounded(64, 250)).arg(r->bounded(1, 250)).arg(r->bounded(1, 250));
    }

    // The simulator with one unit, its own times shortened; the flow's
    // network points at it. With `serve` the unit's web page and FTP server
    // run on the unit's address; the flow's FTP port is the one they took.
    void startSim(const QJsonObject& unit, bool serve = false) { startSim(QJsonArray{unit}, serve); }

    // The same with several units. With `serve` every unit serves on its
    // own address and ports; the FTP port, folder and web port kept are the
    // first unit's. `more` goes to the simulator's command line.
    void startSim(const QJsonArray& units, bool serve = false, const QStringList& more = {})
    {
        net = loopback();
        const QByteArray file = QJsonDocument(QJsonObject{{"units", units}}).toJson();
        QStringList extra{"--reboot-time", "150", "--format-time", "100", "--install-time", "200"};
        extra << more;
        if (serve)
            extra << "--serve" << "--ftp-port" << "0";
        const QString error = sim.start(file, net.wizard_port, extra);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        net.unit_port = sim.port();
        if (serve) {
            const QJsonArray served = sim.ready().value("serving").toArray();
            ASSERT_EQ(served.size(), units.size()) << QJsonDocument(sim.ready()).toJson().toStdString();
            const QJsonObject ends = served.at(0).toObject();
            const QStringList ftp = ends.value("ftp").toString().split(QLatin1Char(':'));
            ASSERT_EQ(ftp.size(), 2);
            EXPECT_EQ(ftp[0], units.at(0).toObject().value("ip").toString());
            net.ftp_port = ftp[1].toInt();
            ASSERT_GT(net.ftp_port, 0);
            net.ftp_data_port = 30000 + int(QCoreApplication::applicationPid() % 20000);
            ftp_folder = ends.value("ftp_folder").toString();
            http_port = ends.value("http").toString().section(QLatin1Char(':'), 1).toInt();
        }
    }

    void writeRom()
    {
        rom.resize(200'000);
        for (int i = 0; i < rom.size(); ++i)
            rom[i] = char(i * 13 + i / 509);
        QFile f(QDir(firmware.path()).filePath(QStringLiteral("upgrade.rom")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(rom), rom.size());
        net.firmware_folder = firmware.path();
    }

    int rowOf(const QString& host)
    {
        ui::ListView* units = main().ListBox1;
        for (int r = 0; r < units->rowCount(); ++r)
            if (units->cell(r, ui::Main::col_host) == host)
                return r;
        return -1;
    }

    // The scan under way (opening or "Setup Other Device") lists the unit;
    // it is picked and Next leads to the login page. A probe sent before the
    // answer could come is repeated a bounded number of times.
    void scanAndPick(const QString& host)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            waitUntil([&] { return rowOf(host) >= 0; }, 3000);
            endScan();
            if (rowOf(host) >= 0)
                break;
            main().ReloadBTN->click();
        }
        ASSERT_NO_FATAL_FAILURE(pick(host));
    }

    // The listed unit is picked and Next leads to the login page.
    void pick(const QString& host)
    {
        const int row = rowOf(host);
        ASSERT_GE(row, 0) << "unit not listed: " << host.toStdString();
        main().ListBox1->selectRow(row);
        flow->ListBox1_CellClick(row, ui::Main::col_host);
        main().NextBTN->click();
        ASSERT_EQ(main().current_phase(), 1);
    }

    void login(const QString& password)
    {
        QTest::keyClicks(field("Pass_Field"), password);
        main().NextBTN->click();
    }

    static void retype(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text);
    }

    void newPassword(const QString& password)
    {
        QTest::keyClicks(field("new_pass_field"), password);
        QTest::keyClicks(field("cfm_pass_field1"), password);
        main().NextBTN->click();
    }

    // A worker keeps a quiet second between two configuration requests; the
    // virtual clock moves for it, and only while the worker sleeps.
    void passQuietSecond(platform::CoopThread& worker)
    {
        if (worker.state() == platform::CoopThread::State::Sleeping)
            clock.advanceUntil([&] { return worker.state() != platform::CoopThread::State::Sleeping; }, 1000);
    }

    // Waits (in bounded real time) until `done` holds, letting the worker's
    // quiet seconds pass on the virtual clock meanwhile. Once `done` holds
    // the clock moves no more: a later sleep of the worker (the upload's
    // polling, say) is the caller's to pass.
    bool runUntil(platform::CoopThread& worker, const std::function<bool()>& done)
    {
        return waitUntil(
            [&] {
                if (done())
                    return true;
                passQuietSecond(worker);
                return done();
            },
            20000);
    }

    template <class Dialog>
    static bool shown(const char16_t* row)
    {
        Dialog* d = Dialog::existing();
        return d && !d->template control<QLabel>(row)->isHidden();
    }
    template <class Dialog>
    static QString text(const char16_t* row)
    {
        Dialog* d = Dialog::existing();
        return d ? d->template control<QLabel>(row)->text() : QString();
    }

    static QStringList logRows(ui::ProgressDialog* dialog)
    {
        QStringList rows;
        if (dialog)
            for (int r = 0; r < dialog->LB1->rowCount(); ++r)
                rows << dialog->LB1->cell(r, 0);
        return rows;
    }

    // The simulator's requests after the scans, each as its kind and step or selector.
    QList<QJsonObject> exchanges()
    {
        QList<QJsonObject> out;
        for (const QJsonObject& r : sim.requests())
            if (r.value("kind").toString() != QLatin1String("discover"))
                out << r;
        return out;
    }
    static QString describe(const QJsonObject& r)
    {
        const QString kind = r.value("kind").toString();
        if (kind == QLatin1String("config"))
            return kind + ' ' + r.value("selector").toString();
        if (kind == QLatin1String("upgrade"))
            return kind + ' ' + QString::number(r.value("attrs").toObject().value("attr_upgrade_phase").toInt());
        return kind;
    }
    // The web requests the units served, as method and path; with `mac`,
    // that unit's alone.
    QStringList webRequests(const QString& mac = {}) const
    {
        QStringList out;
        for (const QJsonObject& get : sim.events(QStringLiteral("http")))
            if (mac.isEmpty() || get.value("unit").toString() == mac)
                out << get.value("method").toString() + ' ' + get.value("path").toString();
        return out;
    }

    static QString attr(const QJsonObject& r, const char* name)
    {
        return r.value("attrs").toObject().value(QLatin1String(name)).toVariant().toString();
    }

    // No row and no message shows a password, whatever else it says.
    static void expectNoPassword(const QStringList& shown_texts)
    {
        for (const QString& line : shown_texts)
            for (const QString& secret : {login_pw, new_pw})
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
};

}  // namespace wizard::test
