/*
 * Signs in the service user and loads the context the rest of the program reads from globals.
 * sli_ServerLogIn runs the steps in a fixed chain that stops at the first false. Each step reads a
 * table through one of the data modules' shared queries and writes its results into globals that
 * later steps use in their WHERE clauses. Failures put their text in gErrorMsg, and outside
 * service mode most also show a dialog. Company and branch reads get one reconnect and retry when
 * a service-mode error looks transient.
 */
#include "shell/SysServiceLogIn.h"

#include "foundation/DataUCMN.h"
#include "foundation/DataUTIL.h"
#include "foundation/DataUVTA.h"
#include "foundation/ServiceSettings.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysFuncVantora.h"
#include "foundation/SysLoadParams.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Dialogs.h"
#include "shell/SysLoadData.h"

namespace {
// Quotes a value so it can be pasted into SQL text as a literal.
QString Q(const QString& value) {
    return rtl::QuotedStr(value);
}

// Reads the named column of the query's current row as text.
QString Text(const db::Query& q, const char* field) {
    return q.FieldByName(QLatin1StringView(field)).AsString();
}

// Closes the query first because these queries are shared and may still be open from an earlier
// step. Errors from Open reach the caller's catch.
void Reopen(db::Query& q, const QStringList& lines) {
    q.Close();
    q.SQL = lines;
    q.Open();
}

// Password and status failures are reported through this box, not through gErrorMsg.
void LogInBox(const QString& text) {
    ui::MessageBox(text, QStringLiteral("Vantora Log-in Process"), ui::MsgIcon::Error, ui::Buttons::OK);
}

// Copies the signed-in user's row into the user globals. This is where sli_UDefCO and
// sli_UDefBranch get the values the cash-office query then needs. UserCode fills both gUserCode
// and gUserLogInCode.
void LoadUserContext(const db::Query& q) {
    struct TextColumn {
        const char* column;
        QString* target;
    };
    // The loop that writes these values matches them by index, so this table and the values list
    // must keep the same order.
    const TextColumn texts[] = {
        {"UserCode", &gUserCode},
        {"UserCode", &gUserLogInCode},
        {"UserName", &gUserName},
        {"UserGroup", &gUserGroup},
        {"DefWH", &gDefWH},
        {"DefSalesRep", &gDefSalesRep},
        {"DefAccount", &gDefAccount},
        {"DefTillNo", &gDefTillNo},
        {"UseSession", &gUseSession},
        {"Supervisor", &gSupervisor},
        {"SuperCardNo", &gSuperCardNo},
        {"AllowCash", &gAllowCash},
        {"AllowCheques", &gAllowCheques},
        {"AllowCreditCards", &gAllowCreditCards},
        {"AllowVouchers", &gAllowVouchers},
        {"AllowTransfers", &gAllowTransfers},
        {"AllowTenderType1", &gAllowTenderTypes1},
        {"AllowTenderType2", &gAllowTenderTypes2},
        {"AllowTenderType3", &gAllowTenderTypes3},
        {"AllowTenderType4", &gAllowTenderTypes4},
        {"TenderType1", &gTenderType1},
        {"TenderType2", &gTenderType2},
        {"TenderType3", &gTenderType3},
        {"TenderType4", &gTenderType4},
        {"TenderForm1", &gTenderForm1},
        {"TenderForm2", &gTenderForm2},
        {"TenderForm3", &gTenderForm3},
        {"TenderForm4", &gTenderForm4},
        {"AllowViewCost", &gAllowViewCost},
        {"AllowViewProfit", &gAllowViewProfit},
    };
    struct FloatColumn {
        const char* column;
        double* target;
    };
    // These are read with AsFloat into double globals, unlike the text columns above.
    const FloatColumn limits[] = {
        {"LimitCash", &gLimitCash},
        {"LimitCreditCards", &gLimitCreditCards},
        {"LimitVouchers", &gLimitVouchers},
        {"LimitTransfers", &gLimitTransfers},
        {"LimitTenderType1", &gLimitTenderType1},
        {"LimitTenderType2", &gLimitTenderType2},
        {"LimitTenderType3", &gLimitTenderType3},
        {"LimitTenderType4", &gLimitTenderType4},
    };
    // Read everything first so that a missing column leaves the context as it was.
    QStringList values;
    for (const auto& t : texts) {
        values.append(Text(q, t.column));
    }
    QVector<double> amounts;
    for (const auto& l : limits) {
        amounts.append(q.FieldByName(QLatin1StringView(l.column)).AsFloat());
    }
    const QString printer = Text(q, "DefaultPrinter");
    sli_UDefCO = Text(q, "DefCO");
    sli_UDefBranch = Text(q, "DefBranch");
    // values[i] came from texts[i].column, so every target gets its own column.
    for (int i = 0; i < values.size(); ++i) {
        *texts[i].target = values[i];
    }
    for (int i = 0; i < amounts.size(); ++i) {
        *limits[i].target = amounts[i];
    }
    // A user with no printer set gets "Generic / Text Only".
    gDefaultPrinter = printer.isEmpty() ? QStringLiteral("Generic / Text Only") : printer;
}

// Company and branch reads: a second attempt only in service mode after a transient error and a reconnect.
bool ReadWithRetry(const QStringList& statement, const char* table, const char* routine,
                   const std::function<bool(db::Query&)>& take) {
    // Both the company and the branch load go through vLoadQuery1, so they cannot overlap.
    db::Query& q = gData->vLoadQuery1;
    // There are at most two attempts. Attempt 1 ends in continue only if every condition below
    // holds. Any error on attempt 2 is reported and returns false.
    for (int attempt = 1;; ++attempt) {
        try {
            Reopen(q, statement);
            // A row that is not found is a plain false from take and is never retried; only
            // exceptions are.
            const bool found = take(q);
            q.Close();
            return found;
        } catch (const std::exception& e) {
            q.Close();
            const QString message = rtl::ErrorMessage(e);
            // All four must hold: service mode, the first attempt, an error text that looks
            // transient, and a reconnect that succeeds. For example, "Timeout expired" in service
            // mode retries once after the reconnect.
            if (sli_ServiceMode && attempt == 1 && sli_IsTransientDBError(message) &&
                sli_ServiceReconnectVantora(QString::fromLatin1(routine))) {
                continue;
            }
            // If a reconnect was tried and failed, this replaces the gErrorMsg it set with the SQL
            // error text.
            sli_ReportLoginError(QStringLiteral("999999"),
                                 QStringLiteral("SQL Error on Table: %1:\r").arg(QString::fromLatin1(table)) +
                                     message,
                                 QStringLiteral("Uni"), QString::fromLatin1(routine));
            return false;
        }
    }
}
} // namespace

// The service signs in as gUserCode with gSvcPassword. The default company and branch are cleared
// so a failed sign-in leaves none from an earlier one.
bool sli_ServerLogIn() {
    gErrorMsg.clear();
    sli_UserCode = gUserCode;
    sli_UserPswd = gSvcPassword;
    sli_UDefCO.clear();
    sli_UDefBranch.clear();

    // The destructor runs on every return and on exceptions passed on from the steps, so each
    // shared query of the three data modules is left closed.
    struct CloseQueries {
        ~CloseQueries() {
            for (db::Query* q : {&cData->vcLoadQuery1, &cData->vcQuery1, &cData->vcQuery2, &cData->vcQuery3,
                                 &gData->vLoadQuery1, &gData->vQuery1, &gData->vQuery2, &gData->vQuery3,
                                 &gData->vQuery4, &tData->tLoadQuery1}) {
                q->Close();
            }
        }
    } closeQueries;

    // Without the common database no step runs, and the guard still closes the queries.
    if (!cData->ConnectDB_Common()) {
        return false;
    }
    // The order is required. sli_VerifyUserCompany sets gCO and gBranch, and every later step
    // filters on them. The && stops at the first step that returns false.
    return sli_VerifyUser() && sli_VerifyUserCompany() && sli_LoadCompany() && sli_LoadBranch() &&
           sli_GetPeriod() && sli_SharedBranches() && sli_LoadVantoraSettings();
}

// Checks that the user exists, that the user's group exists under the database's default company,
// and that the password and status are right. Then it loads the user's context and cash-office
// till. The user row stays open on vQuery1 while vQuery3 checks the group, because the password,
// status and context are read from that row afterwards.
bool sli_VerifyUser() {
    db::Query& user = gData->vQuery1;
    try {
        Reopen(user, {QStringLiteral("SELECT * FROM SysUser WITH (NOLOCK) "),
                      QStringLiteral(" WHERE [UserCode] = ") + Q(sli_UserCode)});
        if (user.Eof()) {
            gErrorMsg = QStringLiteral("The User Code is INVALID. [") + sli_UserCode + QStringLiteral("]");
            user.Close();
            return false;
        }
        // The group must be known before the group query, which filters on it.
        gUserGroup = Text(user, "UserGroup");
    } catch (const std::exception& e) {
        sfg_ErrorDlg(QStringLiteral("999999"),
                     QStringLiteral("SQL Error reading Table: SysUser\r") + rtl::ErrorMessage(e),
                     QStringLiteral("Uni"), QStringLiteral("sli_VerifyUser"));
        // A SysUser SQL error is passed on to the caller after the dialog. A SysUserGroup error
        // below only returns false.
        throw;
    }

    db::Query& group = gData->vQuery3;
    try {
        // This uses sli_DBDefCO because gCO is not set for this sign-in until
        // sli_VerifyUserCompany runs.
        Reopen(group, {QStringLiteral("SELECT * FROM SysUserGroup WITH (NOLOCK) "),
                       QStringLiteral(" WHERE [CO] = ") + Q(sli_DBDefCO),
                       QStringLiteral(" AND [UserGroup] = ") + Q(gUserGroup)});
        if (group.Eof()) {
            gErrorMsg = QStringLiteral("User Group : [") + sli_DBDefCO + QStringLiteral("] ") + gUserGroup +
                        QStringLiteral(" for User : ") + sli_UserCode + QStringLiteral(" WAS NOT FOUND");
            group.Close();
            return false;
        }
    } catch (const std::exception& e) {
        sfg_ErrorDlg(QStringLiteral("999999"),
                     QStringLiteral("SQL Error reading Table: SysUserGroup\r") + rtl::ErrorMessage(e),
                     QStringLiteral("Uni"), QStringLiteral("sli_VerifyUser"));
        group.Close();
        return false;
    }

    // Both sides are trimmed, so a stored "abc " matches "abc".
    if (rtl::Trim(Text(user, "UserPswd")) != rtl::Trim(sli_UserPswd)) {
        LogInBox(QStringLiteral("Password is INVALID"));
        user.Close();
        return false;
    }
    // Only the exact value "A" counts as active; anything else, including empty or lower case, is
    // refused.
    if (Text(user, "Status") != QLatin1String("A")) {
        LogInBox(QStringLiteral("The User as marked as INACTIVE"));
        user.Close();
        return false;
    }
    LoadUserContext(user);

    // Cleared so a user with no till row ends up with empty values, not an earlier user's.
    gCOFTillNo.clear();
    gCOFName.clear();
    try {
        // vQuery1 is reused here because the user row is no longer needed once the context is
        // loaded.
        Reopen(user, {QStringLiteral("SELECT * FROM POSCOFTillMst WITH (NOLOCK) "),
                      QStringLiteral(" WHERE [CO] = ") + Q(sli_UDefCO),
                      QStringLiteral(" AND [Branch] = ") + Q(sli_UDefBranch),
                      QStringLiteral(" AND [VisUser] = ") + Q(gUserCode)});
        if (!user.Eof()) {
            gCOFTillNo = Text(user, "COFTillNo");
            gCOFName = Text(user, "Name");
        }
    } catch (const std::exception& e) {
        sfg_ErrorDlg(QStringLiteral("999999"),
                     QStringLiteral("SQL Error on Table: POSCOFTillMst :-\r") + rtl::ErrorMessage(e),
                     QStringLiteral("MAIN000"), QStringLiteral("Get_CashOffice_Data"));
        user.Close();
        return false;
    }
    user.Close();
    group.Close();
    return true;
}

// Requires a SysUserComp row tying the user to the database's default company and branch. gCO,
// gBranch and the combo globals then take their values from that row as stored. Both columns are
// read before any global is written.
bool sli_VerifyUserCompany() {
    db::Query& q = gData->vLoadQuery1;
    try {
        Reopen(q, {QStringLiteral("SELECT * FROM SysUserComp WITH (NOLOCK) ") +
                   QStringLiteral(" WHERE [UserCode] = ") + Q(gUserCode) + QStringLiteral("   AND [CO] = ") +
                   Q(sli_DBDefCO) + QStringLiteral("   AND [Branch] = ") + Q(sli_DBDefBranch)});
        if (q.Eof()) {
            gErrorMsg = QStringLiteral("This User is NOT Allowed Access to :-\rCompany : ") + sli_DBDefCO +
                        QStringLiteral(" - Branch : ") + sli_DBDefBranch;
            q.Close();
            return false;
        }
        const QString co = Text(q, "CO");
        const QString branch = Text(q, "Branch");
        gCO = co;
        gBranch = branch;
        gCmbCO = gCO;
        gCmbBranch = gBranch;
        q.Close();
        return true;
    } catch (const std::exception& e) {
        sfg_ErrorDlg(QStringLiteral("999999"),
                     QStringLiteral("SQL Error reading Table: SysUserComp\r") + rtl::ErrorMessage(e),
                     QStringLiteral("Uni"), QStringLiteral("sli_VerifyUserCompany"));
        q.Close();
        return false;
    }
}

bool sli_LoadCompany() {
    // The SysCompany row for gCO fills the company globals, gCO among them. No row sets gErrorMsg
    // and returns false without a retry.
    return ReadWithRetry({QStringLiteral("SELECT * FROM SysCompany WITH (NOLOCK) "),
                          QStringLiteral(" WHERE [CO] = ") + Q(gCO)},
                         "SysCompany", "sli_LoadCompany", [](db::Query& q) {
                             if (q.Eof()) {
                                 gErrorMsg = QStringLiteral("Company Data NOT FOUND for Company: ") + gCO;
                                 return false;
                             }
                             struct Column {
                                 const char* name;
                                 QString* target;
                             } const columns[] = {
                                 {"CO", &gCO},
                                 {"COName", &gCOName},
                                 {"COBusAddress1", &gCOBusAdd1},
                                 {"COBusAddress2", &gCOBusAdd2},
                                 {"COBusAddress3", &gCOBusAdd3},
                                 {"COBusAddress4", &gCOBusAdd4},
                                 {"COPostAddress1", &gCOPostAdd1},
                                 {"COPostAddress2", &gCOPostAdd2},
                                 {"COPostAddress3", &gCOPostAdd3},
                                 {"COPostAddress4", &gCOPostAdd4},
                                 {"COPhone", &gCOPhone},
                                 {"COFax", &gCOFax},
                                 {"COEMail", &gCOEMail},
                                 {"CORegNo", &gCORegNo},
                                 {"COVatNo", &gCOVatNo},
                                 {"COWebSite", &gCOWebSite},
                             };
                             // Columns are written one at a time. If a later column's read throws,
                             // the earlier ones are already written and ReadWithRetry handles the
                             // error.
                             for (const auto& c : columns) {
                                 *c.target = Text(q, c.name);
                             }
                             return true;
                         });
}

bool sli_LoadBranch() {
    // Same pattern as the company load, keyed on gCO and gBranch. gBranch itself is overwritten
    // with the stored value.
    return ReadWithRetry({QStringLiteral("SELECT * FROM SysBranch WITH (NOLOCK) "),
                          QStringLiteral(" WHERE [CO] = ") + Q(gCO),
                          QStringLiteral(" AND [Branch] = ") + Q(gBranch)},
                         "SysBranch", "sli_LoadBranch", [](db::Query& q) {
                             if (q.Eof()) {
                                 gErrorMsg = QStringLiteral("Branch Data NOT FOUND for Branch : [") + gCO +
                                             QStringLiteral("] - ") + gBranch;
                                 return false;
                             }
                             struct Column {
                                 const char* name;
                                 QString* target;
                             } const columns[] = {
                                 {"Branch", &gBranch},
                                 {"BRName", &gBRName},
                                 {"ShortName", &gBRShortName},
                                 {"BRBusAddress1", &gBRBusAdd1},
                                 {"BRBusAddress2", &gBRBusAdd2},
                                 {"BRBusAddress3", &gBRBusAdd3},
                                 {"BRBusAddress4", &gBRBusAdd4},
                                 {"BRPostAddress1", &gBRPostAdd1},
                                 {"BRPostAddress2", &gBRPostAdd2},
                                 {"BRPostAddress3", &gBRPostAdd3},
                                 {"BRPostAddress4", &gBRPostAdd4},
                                 {"BRTel", &gBRPhone},
                                 {"BRFax", &gBRFax},
                                 {"BRWebSite", &gBRWebSite},
                                 {"Online", &gBROnline},
                                 {"BranchType", &gBRType},
                                 {"TradingBranch", &gBRTrading},
                                 {"BranchCategory", &gBRCategory},
                             };
                             for (const auto& c : columns) {
                                 *c.target = Text(q, c.name);
                             }
                             return true;
                         });
}

// The check is a case-insensitive substring match. For example, "[DBNETLIB] Timeout Expired." is
// lowered and matches "timeout expired". Empty text matches nothing and gives false.
bool sli_IsTransientDBError(const QString& xMessage) {
    const QString text = xMessage.toLower();
    for (const char* marker :
         {"semaphore timeout period has expired", "timeout expired", "connection is broken",
          "connection was lost", "transport-level error", "communication link failure", "forcibly closed"}) {
        if (text.contains(QString::fromLatin1(marker))) {
            return true;
        }
    }
    return false;
}

// Closes the store database's queries before the connection, then reconnects with the connection
// globals. Its result is ConnectDB_VTA's, or false with gErrorMsg set if anything throws.
bool sli_ServiceReconnectVantora(const QString& xRoutine) {
    try {
        gData->Close_Query_VTA();
        gData->CloseDB_VTA();
        return gData->ConnectDB_VTA(gDBConnector, gDBHost, gDBDBase, gDBUser, gDBPswd, gDBOnAzure);
    } catch (const std::exception& e) {
        gErrorMsg = QStringLiteral("Service reconnect failed in ") + xRoutine + QStringLiteral(":\r") +
                    rtl::ErrorMessage(e);
        return false;
    }
}

bool sli_GetPeriod() {
    // Looks up the period whose date range holds sfg_Date(0).
    const QString d = sfg_Date(0);
    db::Query& q = gData->vQuery4;
    try {
        Reopen(q, {QStringLiteral("SELECT * FROM SYSAP WITH (NOLOCK) "),
                   QStringLiteral(" WHERE [CO] = ") + Q(gCO), QStringLiteral(" AND [FromDate] <= ") + Q(d),
                   QStringLiteral(" AND [ToDate] >= ") + Q(d)});
        if (q.Eof()) {
            gErrorMsg = QStringLiteral("Accounting Period NOT Defined for Date : ") + d;
            q.Close();
            return false;
        }
        // The flags are kept in locals so that opening the period can count as open and active
        // without reading the row again.
        QString open = Text(q, "APOpen");
        QString active = Text(q, "APActive");
        if (open != QLatin1String("Y")) {
            // sli_Open_AccountingPeriod reads AP from vQuery4's current row, so q must still be
            // open and on that row here.
            if (!sli_Open_AccountingPeriod()) {
                gErrorMsg = QStringLiteral("Accounting Period for : ") + d + QStringLiteral(" is NOT OPEN");
                gErrorCode = 1;
                q.Close();
                return false;
            }
            open = QStringLiteral("Y");
            active = QStringLiteral("Y");
        }
        if (active != QLatin1String("Y")) {
            gErrorCode = 1;
            gErrorMsg = QStringLiteral("Accounting Period for : ") + d + QStringLiteral(" is NOT ACTIVE");
            q.Close();
            return false;
        }
        // All three values are read before any global is written, so a failed read leaves gAP and
        // its dates as they were.
        const int32_t ap = q.FieldByName(QStringLiteral("AP")).AsInteger();
        const QString from = Text(q, "FromDate");
        const QString to = Text(q, "ToDate");
        gAP = ap;
        gAPFrom = from;
        gAPTo = to;
        q.Close();
        return true;
    } catch (const std::exception& e) {
        // Reporting goes through sli_ReportLoginError, so service mode gets gErrorMsg only and no
        // dialog.
        sli_ReportLoginError(QStringLiteral("500009"),
                             QStringLiteral("SQL Error on Table: SYSAP :-\r") + rtl::ErrorMessage(e),
                             QStringLiteral("SysLogIn"), QStringLiteral("sli_GetPeriod"));
        gErrorCode = 1;
        q.Close();
        return false;
    }
}

// Opens the period that sli_GetPeriod found. vQuery4 must still be open on that period's row.
// sld_GetPrevAP(n, 1) asks for the second period at or below n: with periods 12 and 13 and n = 13
// it gives 12 and the update goes ahead; with 13 alone it gives 0 and the dialog follows. A found
// period also overwrites gIParam1 and gSParam1 to gSParam3.
bool sli_Open_AccountingPeriod() {
    const int32_t n = gData->vQuery4.FieldByName(QStringLiteral("AP")).AsInteger();
    if (sld_GetPrevAP(n, 1) == 0) {
        ui::MessageDlg(QStringLiteral("Accounting Periods NOT Defined for : ") + QString::number(n) +
                           QStringLiteral(" and After"),
                       ui::MsgIcon::Error, ui::Buttons::OK);
        return false;
    }
    // The UPDATE is queued with sfg_AddSQL and run by vta_ExecSQL(1). The function returns
    // vta_ExecSQL's result.
    sfg_AddSQL(QStringLiteral("UPDATE SYSAP SET ") + QStringLiteral("[Apactive] = ") +
                   Q(QStringLiteral("Y")) + QStringLiteral(",") + QStringLiteral("[Apopen] = ") +
                   Q(QStringLiteral("Y")) + QStringLiteral(" WHERE CO = ") + Q(gCO) +
                   QStringLiteral(" AND AP = ") + Q(QString::number(n)),
               QStringLiteral("NEW"));
    return gData->vta_ExecSQL(1);
}

bool sli_SharedBranches() {
    // Each shared-area branch defaults to the store's own branch, so a missing SysBRShare row is
    // not a failure.
    for (QString* b : {&gStkBranch, &gCrdBranch, &gDebBranch, &gGlgBranch, &gPurBranch, &gVIPBranch}) {
        *b = gBranch;
    }
    db::Query& q = gData->vLoadQuery1;
    try {
        Reopen(q,
               {QStringLiteral("SELECT * FROM SysBRShare WITH (NOLOCK) "),
                QStringLiteral(" WHERE [CO] = ") + Q(gCO), QStringLiteral(" AND [BRANCH] = ") + Q(gBranch)});
        if (!q.Eof()) {
            // All six are read before any is written, so a failed read leaves the defaults in
            // place.
            const QString stk = Text(q, "SHSTK"), crd = Text(q, "SHCRD"), deb = Text(q, "SHDEB");
            const QString glg = Text(q, "SHGLG"), pur = Text(q, "SHPUR"), vip = Text(q, "SHVIP");
            gStkBranch = stk;
            gCrdBranch = crd;
            gDebBranch = deb;
            gGlgBranch = glg;
            gPurBranch = pur;
            gVIPBranch = vip;
        }
        q.Close();
        return true;
    } catch (const std::exception& e) {
        sli_ReportLoginError(QStringLiteral("500007"),
                             QStringLiteral("SQL Error on Table: SysBRShare\r") + rtl::ErrorMessage(e),
                             QStringLiteral("SysLogIn"), QStringLiteral("sli_SharedBranches"));
        q.Close();
        return false;
    }
}

// Loads the company and branch parameters, then takes settings from them. A blank parameter leaves
// the default or earlier value in place.
bool sli_LoadVantoraSettings() {
    gMainRefresh = false;
    par_LoadParameters(gCO, gBranch);

    const QString costDecimals = sfvta_GetParam(QStringLiteral("CO"), 40);
    // Only a trimmed value of exactly one character is used. For example, "2" sets 2, while "10"
    // or blank leaves gCostDecimal as it was.
    if (rtl::Trim(costDecimals).size() == 1) {
        gCostDecimal = rtl::StrToInt(costDecimals);
    }

    // The GL defaults are set first, so a blank parameter gives "N", 4 and 0.
    gGLSubAcc = QStringLiteral("N");
    gGLAccLen = 4;
    gGLSubAccLen = 0;
    const QString subAcc = sfvta_GetParam(QStringLiteral("GLG"), 28);
    const QString accLen = sfvta_GetParam(QStringLiteral("GLG"), 29);
    const QString subAccLen = sfvta_GetParam(QStringLiteral("GLG"), 30);
    if (!rtl::Trim(subAcc).isEmpty()) {
        gGLSubAcc = subAcc;
    }
    if (!rtl::Trim(accLen).isEmpty()) {
        gGLAccLen = rtl::StrToInt(accLen);
    }
    if (!rtl::Trim(subAccLen).isEmpty()) {
        gGLSubAccLen = rtl::StrToInt(subAccLen);
    }

    // Cleared so that a company with no bank parameter, or no bank row, ends with empty bank
    // fields.
    gCOBankName.clear();
    gCOBranchCode.clear();
    gCOAccNo.clear();
    if (!rtl::Trim(sfvta_GetParam(QStringLiteral("CO"), 69)).isEmpty()) {
        sli_LoadDefaultBank();
    }
    return true;
}

// A bank read error shows a dialog but does not stop the sign-in, and q is closed on both paths.
void sli_LoadDefaultBank() {
    db::Query& q = gData->vLoadQuery1;
    try {
        Reopen(q, {QStringLiteral("SELECT * FROM GLGBankMaster WITH (NOLOCK)"),
                   QStringLiteral(" WHERE [CO] = ") + Q(gCO),
                   QStringLiteral(" AND [BankCode] = ") + Q(sfvta_GetParam(QStringLiteral("CO"), 69))});
        if (!q.Eof()) {
            // All three or none: a column that fails to read leaves the bank empty.
            const QString name = Text(q, "BankName"), branch = Text(q, "BranchCode"),
                          accNo = Text(q, "BankAccNo");
            gCOBankName = name;
            gCOBranchCode = branch;
            gCOAccNo = accNo;
        }
    } catch (const std::exception& e) {
        sfg_ErrorDlg(QStringLiteral("999999"),
                     QStringLiteral("SQL Error on Table: GLGBankMaster :-\r") + rtl::ErrorMessage(e),
                     QStringLiteral("Uni"), QStringLiteral("sli_LoadDefaultBank"));
    }
    q.Close();
}

void sli_ReportLoginError(const QString& xErrorNo, const QString& xMessage, const QString& xPrgName,
                          const QString& xRoutine) {
    // gErrorMsg is always set. The dialog appears only outside service mode, where someone can see
    // it.
    gErrorMsg = xMessage;
    if (!sli_ServiceMode) {
        sfg_ErrorDlg(xErrorNo, xMessage, xPrgName, xRoutine);
    }
}
