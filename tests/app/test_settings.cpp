// Settings from the command line and the environment: product defaults,
// accepted forms and the values that are refused.
#include "app/settings.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QProcessEnvironment envOf(const QList<std::pair<QString, QString>>& vars)
{
    // The environment starts empty rather than from the system, so the caller's own WIZARD_*
    // variables cannot affect the results.
    QProcessEnvironment env;
    for (const auto& [name, value] : vars)
        env.insert(name, value);
    return env;
}

TEST(Settings, DefaultsAreTheProductValues)
{
    // Only the program name is given, with no options and no environment.
    const auto r = app::parseSettings({"wizard"}, QProcessEnvironment());
    ASSERT_TRUE(r.settings) << r.message.toStdString();
    EXPECT_EQ(r.settings->network.broadcast, QHostAddress("255.255.255.255"));
    EXPECT_EQ(r.settings->network.unit_port, 11000);
    EXPECT_EQ(r.settings->network.wizard_port, 11001);
    EXPECT_TRUE(r.settings->network.wizard_ip.isEmpty());
    EXPECT_TRUE(r.settings->runtimeDir.isEmpty());
    // With no runtime folder set, the locks go to Qt's runtime location.
    EXPECT_EQ(r.settings->lockFolder(), QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

TEST(Settings, AcceptedFromCommandLineAndEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        QStringList args;
        QList<std::pair<QString, QString>> env;
        QString broadcast;
        int unitPort, wizardPort;
        QString wizardIp;
    };
    // In "command line wins", options override their environment variables one by one: WIZARD_PORT
    // still applies because no --wizard-port is given, and broadcast keeps its default. Ports 1
    // and 65535, the ends of the accepted range, pass, and so does an all-zero broadcast address.
    const QList<Case> cases = {
        {"options", {"--broadcast", "127.0.0.1", "--unit-port", "21000", "--wizard-port", "21001", "--wizard-ip", "127.0.0.1"},
         {}, "127.0.0.1", 21000, 21001, "127.0.0.1"},
        {"option=value", {"--broadcast=10.0.0.255", "--unit-port=1", "--wizard-port=65535"},
         {}, "10.0.0.255", 1, 65535, ""},
        {"environment", {},
         {{"WIZARD_BROADCAST", "192.168.1.255"}, {"WIZARD_UNIT_PORT", "12000"}, {"WIZARD_PORT", "12001"}, {"WIZARD_IP", "192.168.1.7"}},
         "192.168.1.255", 12000, 12001, "192.168.1.7"},
        {"command line wins", {"--unit-port", "13000", "--wizard-ip", "10.1.1.1"},
         {{"WIZARD_UNIT_PORT", "99"}, {"WIZARD_IP", "10.2.2.2"}, {"WIZARD_PORT", "14001"}},
         "255.255.255.255", 13000, 14001, "10.1.1.1"},
        {"zero octets", {"--broadcast", "0.0.0.0"}, {}, "0.0.0.0", 11000, 11001, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = app::parseSettings(QStringList{"wizard"} + c.args, envOf(c.env));
        ASSERT_TRUE(r.settings) << r.message.toStdString();
        EXPECT_EQ(r.settings->network.broadcast.toString(), c.broadcast);
        EXPECT_EQ(r.settings->network.unit_port, c.unitPort);
        EXPECT_EQ(r.settings->network.wizard_port, c.wizardPort);
        EXPECT_EQ(r.settings->network.wizard_ip, c.wizardIp);
    }

    // The runtime folder can be set by the option or by WIZARD_RUNTIME_DIR, and either becomes the
    // lock folder.
    const auto r = app::parseSettings({"wizard", "--runtime-dir", dir.path()}, {});
    ASSERT_TRUE(r.settings);
    EXPECT_EQ(r.settings->lockFolder(), dir.path());
    const auto e = app::parseSettings({"wizard"}, envOf({{"WIZARD_RUNTIME_DIR", dir.path()}}));
    ASSERT_TRUE(e.settings);
    EXPECT_EQ(e.settings->lockFolder(), dir.path());
}

TEST(Settings, BadValuesAreRefusedWithOneLineAndStatus2)
{
    struct Case {
        QStringList args;
        QList<std::pair<QString, QString>> env;
        const char* inMessage;
    };
    // Addresses must be exactly four plain decimal parts, each at most 255, with no extra leading
    // zeros, spaces, signs, IPv6 forms or host names; an empty address is refused. Ports must be
    // whole numbers from 1 to 65535 with no padding, including in the environment. A missing or
    // empty runtime folder is refused. For an unknown option, an option with no value or a stray
    // argument, the message names the offending text.
    const QList<Case> cases = {
        {{"--broadcast", "1.2.3"}, {}, "broadcast"},
        {{"--broadcast", "1.2.3.4.5"}, {}, "broadcast"},
        {{"--broadcast", "256.0.0.1"}, {}, "broadcast"},
        {{"--broadcast", "1.2.3.x"}, {}, "broadcast"},
        {{"--broadcast", "1..2.3"}, {}, "broadcast"},
        {{"--broadcast", "0001.2.3.4"}, {}, "broadcast"},
        {{"--broadcast", " 1.2.3.4"}, {}, "broadcast"},
        {{"--broadcast", "+1.2.3.4"}, {}, "broadcast"},
        {{"--broadcast", "::1"}, {}, "broadcast"},
        {{"--broadcast", "localhost"}, {}, "broadcast"},
        {{"--broadcast="}, {}, "broadcast"},
        {{}, {{"WIZARD_BROADCAST", ""}}, "broadcast"},
        {{"--unit-port", "0"}, {}, "unit port"},
        {{"--unit-port", "65536"}, {}, "unit port"},
        {{"--unit-port", "-1"}, {}, "unit port"},
        {{"--unit-port", "12x"}, {}, "unit port"},
        {{"--unit-port", "99999999999"}, {}, "unit port"},
        {{}, {{"WIZARD_UNIT_PORT", " 11000"}}, "unit port"},
        {{"--wizard-port", ""}, {}, "wizard port"},
        {{}, {{"WIZARD_PORT", "abc"}}, "wizard port"},
        {{"--wizard-ip", "host.example"}, {}, "wizard IP"},
        {{}, {{"WIZARD_IP", "10.0.0"}}, "wizard IP"},
        {{"--runtime-dir", "/nonexistent/folder"}, {}, "runtime folder"},
        {{}, {{"WIZARD_RUNTIME_DIR", ""}}, "runtime folder"},
        {{"--bogus"}, {}, "bogus"},
        {{"--unit-port"}, {}, "unit-port"},
        {{"stray"}, {}, "stray"},
        // A bad value on the command line is refused even when the environment's is good.
        {{"--wizard-port", "0"}, {{"WIZARD_PORT", "11001"}}, "wizard port"},
    };
    for (const Case& c : cases) {
        // The trace shows both the arguments and the environment, so a failing case can be
        // identified.
        SCOPED_TRACE((c.args.join(' ') + " | " + envOf(c.env).toStringList().join(' ')).toStdString());
        const auto r = app::parseSettings(QStringList{"wizard"} + c.args, envOf(c.env));
        EXPECT_FALSE(r.settings);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.message.contains(c.inMessage)) << r.message.toStdString();
        // The message is a single line; trimmed() allows a trailing newline.
        EXPECT_FALSE(r.message.trimmed().contains('\n')) << r.message.toStdString();
    }
}

// Before Qt has taken its own options, everything but ours is passed over;
// our values are checked all the same.
TEST(Settings, OtherArgumentsCanBeLeftToQt)
{
    const QStringList qtArgs = {"wizard", "-platform", "offscreen", "-style", "fusion", "stray"};
    // In Ignore mode, Qt's own options and the stray word are passed over, while --unit-port is
    // still read.
    auto r = app::parseSettings(qtArgs + QStringList{"--unit-port", "12"}, {}, app::OtherArguments::Ignore);
    ASSERT_TRUE(r.settings) << r.message.toStdString();
    EXPECT_EQ(r.settings->network.unit_port, 12);

    // Even in Ignore mode, a bad value for one of our options is refused with status 2.
    r = app::parseSettings(qtArgs + QStringList{"--unit-port=0"}, {}, app::OtherArguments::Ignore);
    EXPECT_FALSE(r.settings);
    EXPECT_EQ(r.exitCode, 2);

    // The same Qt arguments are refused when other arguments must not be present.
    r = app::parseSettings(qtArgs, {}, app::OtherArguments::Refuse);
    EXPECT_FALSE(r.settings);
}

TEST(Settings, HelpEndsWithStatus0)
{
    // --help gives no settings and status 0; its message lists the options, including --broadcast.
    const auto r = app::parseSettings({"/usr/bin/nas-setup-wizard", "--help"}, {}, app::OtherArguments::Ignore);
    EXPECT_FALSE(r.settings);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.message.contains("--broadcast"));
}

}  // namespace
