// What a run can be given on the command line or in the environment, so that
// tests point the wizard at loopback, free ports and a private lock folder.
// Without either, the product's values apply.
//
//   --broadcast ADDR   / WIZARD_BROADCAST    where discovery probes go (255.255.255.255)
//   --unit-port N      / WIZARD_UNIT_PORT    the units' port (11000)
//   --wizard-port N    / WIZARD_PORT         the port the wizard receives on (11001)
//   --wizard-ip ADDR   / WIZARD_IP           this computer's address (detected when unset)
//   --runtime-dir DIR  / WIZARD_RUNTIME_DIR  the folder of the single-copy locks
//                                            (the user's runtime folder when unset,
//                                            see platform::settleRuntimeFolder)
// The command line wins over the environment.
#pragma once

#include "wizard/network.h"

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace app {

struct Settings {
    // What the wizard flow is handed: the addresses and ports above
    // (network.wizard_ip empty: detect, local_address.h).
    wizard::Network network;
    QString runtimeDir;  // empty: the user's runtime folder

    // The folder the locks live in: runtimeDir, or the user's runtime folder.
    QString lockFolder() const;
};

struct SettingsResult {
    std::optional<Settings> settings;  // empty when refused or when help was asked for
    QString message;                   // one line: the reason it was refused, or the help text
    int exitCode = 0;                  // 2 when refused, 0 after help
};

// Reads `arguments` (arguments[0] is the program) and `env`. A value that is
// not a dotted IPv4 address or a port 1 to 65535, a runtime folder that does
// not exist and an unknown option are refused.
enum class OtherArguments { Refuse, Ignore };
SettingsResult parseSettings(const QStringList& arguments, const QProcessEnvironment& env,
                             OtherArguments others = OtherArguments::Refuse);

// Dotted IPv4 text as proto::dotted_ipv4 reads it.
std::optional<QHostAddress> parseIPv4(const QString& text);

}  // namespace app
