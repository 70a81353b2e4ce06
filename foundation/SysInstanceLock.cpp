#include "foundation/SysInstanceLock.h"

#include "foundation/DataUCMN.h"
#include "foundation/ExitCodes.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/Debug.h"
#include "platform/ui/Application.h"

TInstanceLock sfg_TakeInstanceLock(bool xMustReach) {
    gInstanceLock.reset(); // a start-up run again in this process takes it anew
    auto lock =
        std::make_unique<db::DatabaseLock>(QStringLiteral("vtaTSOSvr"), db::DefaultEngine(),
                                           vta_ConnectionValues(gCmnHost, gCmnDBName, gCmnUser, gCmnPswd));
    using State = db::DatabaseLock::State;
    if (lock->Held()) {
        gInstanceLock = std::move(lock);
        return ilHeld;
    }
    if (lock->Result() == State::NotReached && !xMustReach) {
        return ilNotReached;
    }
    const QString database = QStringLiteral("the common database \"%1\" on \"%2\"").arg(gCmnDBName, gCmnHost);
    if (lock->Result() == State::HeldByAnother) {
        // A lock file names its holder on this machine; a server's lock may be held from any machine.
        const QString holder = lock->HolderPid() > 0
                                   ? QStringLiteral(" (process %1)").arg(QString::number(lock->HolderPid()))
                                   : QString();
        const QString where = db::DefaultEngine().kind == db::EngineKind::SQLite
                                  ? QStringLiteral("on this machine")
                                  : QStringLiteral("from this machine or another");
        rtl::OutputDebugString(QStringLiteral("Another instance%1 already serves %2 %3: this one ends.")
                                   .arg(holder, database, where));
    } else {
        // A lock that cannot be trusted protects nothing, and the start would go on unguarded.
        rtl::OutputDebugString(QStringLiteral("The instance lock for %1 cannot be taken (%2): this one ends.")
                                   .arg(database, lock->Error()));
    }
    ui::Application::SetExitCode(ecSecondInstance);
    return ilRefused;
}

bool sfg_HoldsInstanceLock() {
    return gInstanceLock && gInstanceLock->Held();
}

void sfg_ReleaseInstanceLock() {
    gInstanceLock.reset();
}
