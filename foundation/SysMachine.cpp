/*
 * Answers questions about this machine and the running program through the os layer. The computer
 * name and serial id are cut to 20 characters. Failures return fixed texts: "0.0.0" after an error
 * box for the version, and "MACAddress Not Found" for the adapter address.
 */
#include "foundation/SysMachine.h"

#include "platform/os/Machine.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Dialogs.h"

QString sm_GetPCName() {
    return os::ComputerName().left(20);
}

QString sm_Version() {
    const auto version = os::ExecutableFileVersion();
    if (!version) {
        ui::MessageBox(QStringLiteral("Get Program Version FAILED"), QString(), ui::MsgIcon::Error);
        return QStringLiteral("0.0.0");
    }
    // Minor and release numbers are padded to two digits, so version 2.5.3 gives "2.05.03".
    return QString::number(version->major) + QLatin1Char('.') +
           rtl::PadLeft(QString::number(version->minor), QLatin1Char('0'), 2) + QLatin1Char('.') +
           rtl::PadLeft(QString::number(version->release), QLatin1Char('0'), 2);
}

QString sm_GetMACAddress() {
    return os::FirstAdapterAddress().value_or(QStringLiteral("MACAddress Not Found"));
}

QString sm_GetSerialID() {
    return os::RootFileSystemId().left(20);
}

QString sm_Get_Login_UserName() {
    return os::LoginUserName();
}

QString sm_GetIP() {
    // At most the first eleven addresses are kept, and the last of those is returned. With fifteen
    // addresses the result is the eleventh, and with none it is empty.
    const QStringList addresses = os::HostIPv4Addresses().mid(0, 11);
    return addresses.isEmpty() ? QString() : addresses.last();
}
