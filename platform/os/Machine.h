#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace os {

// The host name as the operating system gives it; empty when it cannot be read.
QString ComputerName();

// File version of the running program: compiled into the executable by its entry.
struct FileVersion {
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
};
std::optional<FileVersion> ExecutableFileVersion();
void SetExecutableFileVersion(std::optional<FileVersion> version);

// Hardware address of the first network adapter that is not a loopback, as six upper-case hex pairs
// joined by "-"; no value when the machine has none.
std::optional<QString> FirstAdapterAddress();

// Id of the root file system as eight upper-case hexadecimal digits; empty when it cannot be read.
QString RootFileSystemId();

// Name of the user that runs the process; empty when it cannot be read.
QString LoginUserName();

// IPv4 addresses of this host's name in dotted form, in resolver order; empty when the look-up fails.
QStringList HostIPv4Addresses();

// True when a network interface other than loopback is up and has an address.
bool IsNetworkConnected();

} // namespace os
