#include "foundation/SysInstanceLock.h"

#include "foundation/ExitCodes.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/db/Database.h"
#include "platform/rtl/Debug.h"
#include "platform/ui/Application.h"

bool sfg_TakeInstanceLock() {
    gInstanceLock.reset(); // a start-up run again in this process takes it anew
    db::ConnectionSettings common;
    common.server = gCmnHost;
    common.database = gCmnDBName;
    // In the program's own folder, which the supervisor leaves alone and only its owner may write; the
    // working folders there are made with the umask's mode, so the lock has one of its own.
    auto lock = std::make_unique<os::InstanceLock>(QStringLiteral("vtaTSOSvr"),
                                                   db::DatabaseIdentity(db::DefaultEngine(), common),
                                                   gEXEPath + QStringLiteral("Lock"));
    if (lock->Held()) {
        gInstanceLock = std::move(lock);
        return true;
    }
    const QString database = QStringLiteral("the common database \"%1\" on \"%2\"").arg(gCmnDBName, gCmnHost);
    if (lock->HeldByAnother()) {
        const QString holder = lock->HolderPid() > 0
                                   ? QStringLiteral(" (process %1)").arg(QString::number(lock->HolderPid()))
                                   : QString();
        rtl::OutputDebugString(
            QStringLiteral("Another instance%1 already serves %2 on this machine: this one ends.")
                .arg(holder, database));
    } else {
        // A lock that cannot be trusted protects nothing, and the start would go on unguarded.
        rtl::OutputDebugString(QStringLiteral("The instance lock for %1 cannot be taken (%2): this one ends.")
                                   .arg(database, lock->Error()));
    }
    ui::Application::SetExitCode(ecSecondInstance);
    return false;
}
