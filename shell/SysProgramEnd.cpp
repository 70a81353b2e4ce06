/*
 * Frees the program's parts in the fixed order this body gives. The caller's window is freed
 * between the data modules and the globals.
 */
#include "shell/SysProgramEnd.h"

#include "foundation/DataModules.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysInstanceLock.h"
#include "mail/SysEmail.h"

void spe_FreeProgram(const std::function<void()>& xFreeWindow) {
    dm_FreeDataModules();
    if (xFreeWindow) {
        xFreeWindow();
    }
    sfg_FreeGlobalVars();
    SysEmail_Finalize();
    sfg_ReleaseInstanceLock();
    gSQL.reset();
    gSQL2.reset();
    gEODLogs.reset();
}
