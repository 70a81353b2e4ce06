#pragma once

// Sign-in of the service user to the store database being served, and the context it loads: user,
// company, branch, accounting period, shared branches, parameters and default bank.

#include <QString>

inline bool sli_ServiceMode = false;
inline QString sli_UserCode, sli_UserPswd, sli_UDefCO, sli_UDefBranch;
inline QString sli_DBDefCO, sli_DBDefBranch, sli_DBDisplayName;

bool sli_ServerLogIn();
bool sli_VerifyUser();
bool sli_VerifyUserCompany();
bool sli_LoadCompany();
bool sli_LoadBranch();
bool sli_IsTransientDBError(const QString& xMessage);
bool sli_ServiceReconnectVantora(const QString& xRoutine);

bool sli_GetPeriod();
bool sli_Open_AccountingPeriod();
bool sli_SharedBranches();
bool sli_LoadVantoraSettings();
void sli_LoadDefaultBank();
void sli_ReportLoginError(const QString& xErrorNo, const QString& xMessage, const QString& xPrgName,
                          const QString& xRoutine);
