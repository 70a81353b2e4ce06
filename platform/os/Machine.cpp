/*
 * Reads facts about the host from the system: its name, the effective user, the hardware address
 * of the lowest-numbered adapter found in sysfs, the root file system's id, the IPv4 addresses its
 * name resolves to, and whether any interface other than loopback is up with an address. The
 * executable's version sits in a function-local static that SetExecutableFileVersion writes and
 * ExecutableFileVersion reads, with no value until it is set. Each reader gives an empty or
 * missing value when the system call fails, never an exception.
 */
#include "platform/os/Machine.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

namespace os {

namespace {
// A function-local static is built on first use, so a set made during another static's
// initialization still finds it.
std::optional<FileVersion>& Version() {
    static std::optional<FileVersion> version;
    return version;
}

QString ReadSysFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(f.readAll()).trimmed();
}
} // namespace

QString ComputerName() {
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even when the name is
    // cut short.
    if (gethostname(name, sizeof(name) - 1) != 0) {
        return {};
    }
    return QString::fromLocal8Bit(name);
}

std::optional<FileVersion> ExecutableFileVersion() {
    return Version();
}

void SetExecutableFileVersion(std::optional<FileVersion> version) {
    Version() = version;
}

std::optional<QString> FirstAdapterAddress() {
    QDir dir(QStringLiteral("/sys/class/net"));
    struct Candidate {
        int index;
        QString address;
    };
    std::optional<Candidate> best;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString base = dir.filePath(name) + QLatin1Char('/');
        const QString type = ReadSysFile(base + QStringLiteral("type"));
        if (type == QLatin1String("772")) { // loopback
            continue;
        }
        const QString mac = ReadSysFile(base + QStringLiteral("address"));
        // Seventeen characters is six hex pairs and five colons, as in "aa:bb:cc:dd:ee:ff";
        // addresses of other lengths are skipped.
        if (mac.size() != 17 || mac == QLatin1String("00:00:00:00:00:00")) {
            continue;
        }
        // An unreadable ifindex becomes 0 and so wins; with eth0 at 2 and wlan0 at 3, eth0 is
        // kept, and on a tie the entry listed first stays.
        const int index = ReadSysFile(base + QStringLiteral("ifindex")).toInt();
        if (!best || index < best->index) {
            best = Candidate{index, mac.toUpper().replace(QLatin1Char(':'), QLatin1Char('-'))};
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return best->address;
}

QString RootFileSystemId() {
    struct statvfs st {};
    if (statvfs("/", &st) != 0) {
        return {};
    }
    // The low 32 bits are printed as two 16-bit halves of four zero-padded hex digits: 0x1A2B3C
    // becomes "001A2B3C".
    const auto id = static_cast<quint32>(st.f_fsid & 0xFFFFFFFFu);
    return QStringLiteral("%1%2")
        .arg(id >> 16, 4, 16, QLatin1Char('0'))
        .arg(id & 0xFFFFu, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString LoginUserName() {
    if (const passwd* pw = getpwuid(geteuid())) {
        return QString::fromLocal8Bit(pw->pw_name);
    }
    return {};
}

QStringList HostIPv4Addresses() {
    QStringList result;
    // One byte more than is passed, so the name stays terminated.
    char name[65] = {};
    if (gethostname(name, 64) != 0) {
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0) {
        return result;
    }
    for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr) {
            const QString address = QString::fromLatin1(text);
            // The resolver may list one address more than once; only its first place is kept.
            if (!result.contains(address)) {
                result.append(address);
            }
        }
    }
    freeaddrinfo(list);
    return result;
}

bool IsNetworkConnected() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool connected = false;
    for (ifaddrs* p = list; p != nullptr && !connected; p = p->ifa_next) {
        // Entries with no address, interfaces that are down and loopback are skipped; the loop
        // stops at the first IPv4 or IPv6 address.
        if (p->ifa_addr == nullptr || (p->ifa_flags & IFF_UP) == 0 || (p->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const int family = p->ifa_addr->sa_family;
        connected = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return connected;
}

} // namespace os
