/*
 * Turns the command line and the environment into a Settings value or a refusal. parseSettings
 * declares five valued options plus help. Under Ignore it first strips foreign arguments with
 * ownArguments, then reads each setting in a fixed order through valueOf. Addresses are checked by
 * parseIPv4 and ports by parsePort. The first bad value stops the parse with exit code 2; help
 * returns its text with no settings.
 */
#include "app/settings.h"

#include "protocol/addresses.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {

namespace {

// Only one to five decimal digits pass, so signs, spaces and hex fail before toInt. For example
// "08080" reads as 8080, while "0" and "65536" fail the range check.
std::optional<std::uint16_t> parsePort(const QString& text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The value of one setting: the option when given, else the environment
// variable when set, else nothing.
std::optional<QString> valueOf(const QCommandLineParser& parser, const QCommandLineOption& option,
                               const QProcessEnvironment& env, const QString& variable)
{
    // An option given with an empty value still wins over the environment; empty text is then
    // refused by parsePort and by the runtime-folder check.
    if (parser.isSet(option))
        return parser.value(option);
    if (env.contains(variable))
        return env.value(variable);
    return std::nullopt;
}

// The program name and the arguments that belong to the options above (the
// rest, such as Qt's own -platform, left out).
QStringList ownArguments(const QStringList& arguments)
{
    static const QStringList withValue = {QStringLiteral("--broadcast"), QStringLiteral("--unit-port"),
                                          QStringLiteral("--wizard-port"), QStringLiteral("--wizard-ip"),
                                          QStringLiteral("--runtime-dir")};
    static const QStringList flags = {QStringLiteral("-h"), QStringLiteral("--help"), QStringLiteral("-?")};
    // arguments[0] is kept as the program name, and everything from a bare "--" on is dropped. For
    // example {prog, -platform, offscreen, --unit-port, 12000} becomes {prog, --unit-port, 12000},
    // and "--wizard-port=9" is kept whole.
    QStringList own = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--"))
            break;
        if (flags.contains(a)) {
            own << a;
        } else if (withValue.contains(a)) {
            own << a;
            // A value option at the very end keeps no value, and the parser then reports the
            // missing value.
            if (i + 1 < arguments.size())
                own << arguments[++i];
        } else if (const qsizetype eq = a.indexOf(u'='); eq > 0 && withValue.contains(a.left(eq))) {
            own << a;
        }
    }
    return own;
}

}  // namespace

std::optional<QHostAddress> parseIPv4(const QString& text)
{
    const auto bytes = proto::dotted_ipv4(text);
    if (!bytes)
        return std::nullopt;
    return QHostAddress(quint32((*bytes)[0]) << 24 | quint32((*bytes)[1]) << 16 | quint32((*bytes)[2]) << 8
                        | (*bytes)[3]);
}

QString Settings::lockFolder() const
{
    if (!runtimeDir.isEmpty())
        return runtimeDir;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SettingsResult parseSettings(const QStringList& arguments, const QProcessEnvironment& env, OtherArguments others)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sets up the network storage units on this network."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption broadcast(QStringLiteral("broadcast"),
        QStringLiteral("Address the discovery probes go to (env WIZARD_BROADCAST)."), QStringLiteral("address"));
    const QCommandLineOption unitPort(QStringLiteral("unit-port"),
        QStringLiteral("Port the units listen on (env WIZARD_UNIT_PORT)."), QStringLiteral("port"));
    const QCommandLineOption wizardPort(QStringLiteral("wizard-port"),
        QStringLiteral("Port the wizard receives replies on (env WIZARD_PORT)."), QStringLiteral("port"));
    const QCommandLineOption wizardIp(QStringLiteral("wizard-ip"),
        QStringLiteral("This computer's IPv4 address, detected when not given (env WIZARD_IP)."), QStringLiteral("address"));
    const QCommandLineOption runtimeDir(QStringLiteral("runtime-dir"),
        QStringLiteral("Folder of the single-copy locks (env WIZARD_RUNTIME_DIR)."), QStringLiteral("folder"));
    parser.addOptions({broadcast, unitPort, wizardPort, wizardIp, runtimeDir});

    SettingsResult result;
    // Each refusal clears settings, so a refusal never carries a partly filled value.
    auto refuse = [&result](const QString& reason) {
        result.settings.reset();
        result.message = reason;
        result.exitCode = 2;
        return result;
    };

    // Under Ignore, Qt's own options and unknown ones are filtered out first. Under Refuse, any
    // leftover unknown option makes parse fail.
    if (!parser.parse(others == OtherArguments::Ignore ? ownArguments(arguments) : arguments))
        return refuse(parser.errorText());
    if (parser.isSet(help)) {
        result.message = parser.helpText();
        // Before Qt starts the parser does not know the program's name.
        if (!arguments.isEmpty())
            result.message.replace(QStringLiteral("<executable_name>"), QFileInfo(arguments.first()).fileName());
        return result;
    }
    // Under Ignore this cannot trigger, because ownArguments keeps no positional arguments.
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    Settings s;
    // Settings are read in this order and the first bad one ends the parse, so a bad broadcast
    // address hides a bad port given with it.
    if (auto text = valueOf(parser, broadcast, env, QStringLiteral("WIZARD_BROADCAST"))) {
        auto address = parseIPv4(*text);
        if (!address)
            return refuse(QStringLiteral("broadcast address is not a dotted IPv4 address: \"%1\"").arg(*text));
        s.network.broadcast = *address;
    }
    if (auto text = valueOf(parser, unitPort, env, QStringLiteral("WIZARD_UNIT_PORT"))) {
        auto port = parsePort(*text);
        if (!port)
            return refuse(QStringLiteral("unit port is not a number from 1 to 65535: \"%1\"").arg(*text));
        s.network.unit_port = *port;
    }
    if (auto text = valueOf(parser, wizardPort, env, QStringLiteral("WIZARD_PORT"))) {
        auto port = parsePort(*text);
        if (!port)
            return refuse(QStringLiteral("wizard port is not a number from 1 to 65535: \"%1\"").arg(*text));
        s.network.wizard_port = *port;
    }
    if (auto text = valueOf(parser, wizardIp, env, QStringLiteral("WIZARD_IP"))) {
        auto address = parseIPv4(*text);
        if (!address)
            return refuse(QStringLiteral("wizard IP is not a dotted IPv4 address: \"%1\"").arg(*text));
        // Stored as Qt's text for the parsed address, not as the text given.
        s.network.wizard_ip = address->toString();
    }
    if (auto text = valueOf(parser, runtimeDir, env, QStringLiteral("WIZARD_RUNTIME_DIR"))) {
        const QFileInfo folder(*text);
        if (text->isEmpty() || !folder.isDir())
            return refuse(QStringLiteral("runtime folder is not an existing folder: \"%1\"").arg(*text));
        // Stored as an absolute path, so a relative folder is resolved against the current folder
        // at parse time.
        s.runtimeDir = folder.absoluteFilePath();
    }
    result.settings = s;
    return result;
}

}  // namespace app
