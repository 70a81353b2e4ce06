#include "upload/SysTSOControl.h"

#include "foundation/DataUCMN.h"
#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysFuncVantora.h"
#include "foundation/SysJournal.h"
#include "foundation/SysServerUtils.h"
#include "platform/os/CloseGrace.h"
#include "platform/os/Memory.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "upload/SysTamsora.h"

#include <QStringList>
#include <optional>

namespace {
// Free heap memory that stays with the process after a batch: about what a batch of 10 ordinary
// documents takes.
constexpr size_t kKeptFreeBytes = 8u << 20;

QString Text(const char* field) {
    return gData->qryTamsora.FieldByName(QLatin1StringView(field)).AsString();
}

// The batch's triggers named for stderr, after what happened to the batch: they stay pending and will be
// sent again.
QString PendingNote(QLatin1StringView what) {
    return what + QLatin1StringView(" in store database [") + sysTSO_RemoteHost + QLatin1StringView("] ") +
           sysTSO_RemoteDB + QLatin1StringView(": its triggers (") + sj_TriggerList() +
           QLatin1StringView(") stay pending and will be sent again.");
}

// A batch that the platform accepted and whose triggers are not marked yet: they would be sent again. A
// close lets the marking finish within the batch's grace; a close carried out by force meanwhile names
// the triggers it leaves pending on stderr.
class AcceptedBatch {
public:
    AcceptedBatch()
        : fNote(PendingNote(QLatin1StringView("Batch accepted by the rewards platform but not marked"))),
          fGrace(st_ClosingGraceMs, fNote) {}
    AcceptedBatch(const AcceptedBatch&) = delete;
    AcceptedBatch& operator=(const AcceptedBatch&) = delete;

private:
    QString fNote;
    os::CloseGrace fGrace;
};

// What the log and the journal say of triggers that stay pending.
QString StayPending() {
    return QStringLiteral("; its triggers (") + sj_TriggerList() +
           QStringLiteral(") stay pending and will be sent again");
}

// Marks the batch's triggers with the outcome set; a marking that fails says so in the log and the journal,
// with what its report said.
bool MarkTriggers() {
    sj_ForgetReports();
    if (sysTSO_UpdateSvrVIPTrig()) {
        return true;
    }
    const QString line =
        QStringLiteral("Marking the Transaction Batch failed: ") + sj_Reason(gErrorMsg) + StayPending();
    syss_TSOWriteMemo(line, lmtError, ldNone);
    sj_VisitFailed(line);
    return false;
}
} // namespace

void sysTSO_ProcessTransactionBatch() {
    syss_TSOWriteMemo(QStringLiteral("Processing Transaction Batch..."), lmtInformation, ldNone);
    sysTSO_Local_Triggers();
}

void sysTSO_SetTriggerQuery() {
    db::Query& q = gData->qryTamsora;
    q.Close();
    q.SetOption(QStringLiteral("CursorType"), QStringLiteral("ctDefaultResultSet"));
    q.SetOption(QStringLiteral("FetchAll"), QStringLiteral("True"));
    q.SQL = QStringList{
        QStringLiteral("SELECT TOP(10) * FROM SvrVIPTrig WITH (NOLOCK)"),
        QStringLiteral(" WHERE [CO] = ") + rtl::QuotedStr(sysTSO_CO),
        QStringLiteral("   AND [Branch] = ") + rtl::QuotedStr(sysTSO_Branch),
        QStringLiteral("   AND [TxTp] = ") + rtl::QuotedStr(QStringLiteral("POSTSO")),
        QStringLiteral("   AND [Status] = ") + rtl::QuotedStr(QStringLiteral("0")),
        QStringLiteral("   AND [Text1] IN( ") +
            QuotedStrArray({QStringLiteral("POSCSH"), QStringLiteral("POSASL"), QStringLiteral("POSCSR"),
                            QStringLiteral("POSART")}) +
            QStringLiteral(")"),
        QStringLiteral("   ORDER BY [CreateDate], [CreateTime] ASC"),
    };
}

bool sysTSO_Local_Triggers() {
    db::Query& q = gData->qryTamsora;
    sysTSO_SetTriggerQuery();
    try {
        q.Open();
        if (q.Eof()) {
            syss_TSOWriteMemo(QStringLiteral("No local triggers found to process."), lmtInformation, ldIn);
            syss_TSOWriteMemo(QStringLiteral(" "), lmtInformation, ldNone);
            return false;
        }
        const bool processed = sysTSO_Local_Process_Records();
        // The batch is marked: its request and answer are in its rows, and the next batch starts them
        // anew. The heap gives its pages back when a large batch left many, and keeps those that an
        // ordinary batch needs again.
        st_APIRequest = QString();
        st_APIResponse = QString();
        os::ReleaseFreedMemory(kKeptFreeBytes);
        if (!processed) {
            return false;
        }
        syss_TSOWriteMemo(QString::number(q.RecordCount()) + QStringLiteral(" records processed."),
                          lmtInformation, ldIn);
        syss_TSOWriteMemo(QStringLiteral(" "), lmtInformation, ldNone);
        q.Close();
        return true;
    } catch (const std::exception& e) {
        gErrorMsg = QStringLiteral("SQL Error reading Server Triggers on [") + sysTSO_RemoteHost +
                    QStringLiteral("] ") + sysTSO_RemoteDB + QStringLiteral("\r") + rtl::ErrorMessage(e);
        syss_TSOWriteMemo(gErrorMsg, lmtError, ldIn);
        syss_TSOWriteMemo(QStringLiteral(" "), lmtInformation, ldNone);
        sj_VisitFailed(QStringLiteral("Transaction Batch not processed: ") + gErrorMsg +
                       (q.Active() ? StayPending() : QString()));
        return false;
    }
}

bool sysTSO_Local_Process_Records() {
    db::Query& q = gData->qryTamsora;
    syss_TSOWriteMemo(QStringLiteral("Local triggers found to process: ") + QString::number(q.RecordCount()),
                      lmtInformation, ldOut);
    syss_TSOWriteMemo(QStringLiteral(" "), lmtInformation, ldNone);

    st_InitVars();
    st_BaseURL = sfvta_GetParam(QStringLiteral("SYS"), 211);
    st_Username = sfvta_GetParam(QStringLiteral("SYS"), 212);
    st_Password = sfvta_GetParam(QStringLiteral("SYS"), 213);
    st_PlatformType = sfvta_GetParam(QStringLiteral("SYS"), 214);
    st_TamsoraPartnerNo = sfvta_GetParam(QStringLiteral("SYS"), 215);
    st_DefCashAccount = sfvta_GetParam(QStringLiteral("CO"), 76);

    q.First();
    sysTSO_RecID = q.FieldByName(QStringLiteral("RecID")).AsInteger();
    struct Column {
        const char* name;
        QString* target;
    } const columns[] = {
        {"Status", &sysTSO_Status},
        {"CO", &sysTSO_CO},
        {"Branch", &sysTSO_Branch},
        {"TxTp", &sysTSO_TxTp},
        {"StockCode", &sysTSO_StockCode},
        {"LinkCode", &sysTSO_LinkCode},
        {"Description1", &sysTSO_Description1},
        {"PriceCode", &sysTSO_PriceCode},
        {"Account", &sysTSO_Account},
        {"SubAccount", &sysTSO_SubAccount},
        {"DocNo", &sysTSO_DocNo},
        {"Text1", &sysTSO_Text1},
        {"Text2", &sysTSO_Text2},
        {"Text3", &sysTSO_Text3},
        {"ReturnMsg", &sysTSO_ReturnMsg},
        {"APIRequest", &sysTSO_APIRequest},
        {"APIResponse", &sysTSO_APIResponse},
    };
    for (const auto& c : columns) {
        *c.target = Text(c.name);
    }

    syss_TSOWriteMemo(QStringLiteral("Processing LOCAL Trigger: Transaction Type: [") + sysTSO_TxTp +
                          QStringLiteral("]"),
                      lmtInformation, ldOut);

    // The selection compares without regard to letter case, so this test must too: a "postso" row is a
    // document to send like any other.
    std::optional<AcceptedBatch> accepted;
    if (rtl::SameText(rtl::Trim(sysTSO_TxTp), QStringLiteral("POSTSO"))) {
        st_CO = sysTSO_CO;
        st_Sourcebranch = sysTSO_Branch;
        st_Account = sysTSO_Account;
        st_TxTp = sysTSO_Text1;
        st_DocNo = sysTSO_DocNo;
        st_TamsoraCardNo = sysTSO_StockCode;
        st_AnswerOwedNote = PendingNote(QLatin1StringView(
            "Batch posted to the rewards platform, which may have accepted it, but its answer was given up"));
        if (!st_TamsoraUpdates()) {
            if (st_LeftPending && st_LeftPendingReason.isEmpty()) {
                syss_TSOWriteMemo(QStringLiteral("Transaction Batch left pending: the service is closing."),
                                  lmtWarning, ldNone);
                sj_VisitFailed(QStringLiteral("Transaction Batch left pending: the service is closing") +
                               StayPending());
                return false;
            }
            if (st_LeftPending) {
                syss_TSOWriteMemo(QStringLiteral("Transaction Batch left pending: ") + st_LeftPendingReason,
                                  lmtError, ldNone);
                sj_VisitFailed(QStringLiteral("Transaction Batch left pending: ") + st_LeftPendingReason +
                               StayPending());
                return false;
            }
            sysTSO_Status = QStringLiteral("5");
            sysTSO_ReturnMsg = rtl::Trim(st_ErrorMsg).isEmpty()
                                   ? QStringLiteral("Failed to Process Transaction Batch")
                                   : st_ErrorMsg;
            // A refused or failed batch is not to be sent again: its marking gets the grace that an
            // accepted one's gets.
            const os::CloseGrace marking(st_ClosingGraceMs);
            const QString failed = QStringLiteral("Transaction Batch failed: ") + sysTSO_ReturnMsg;
            if (MarkTriggers()) {
                const QString line = failed + QStringLiteral("; its triggers (") + sj_TriggerList() +
                                     QStringLiteral(") are marked \"5\"");
                syss_TSOWriteMemo(line, lmtError, ldNone);
                sj_VisitFailed(line);
            } else {
                sj_VisitFailed(failed);
            }
            return false;
        }
        accepted.emplace();
    }
    sysTSO_Status = QStringLiteral("9");
    sysTSO_ReturnMsg = QStringLiteral("Successfully Processed!");
    if (!MarkTriggers()) {
        return false;
    }
    syss_TSOWriteMemo(QStringLiteral(" "), lmtInformation, ldNone);
    return true;
}

bool sysTSO_UpdateSvrVIPTrig() {
    sfg_ClearSQL();
    if (rtl::Trim(sysTSO_Status).isEmpty()) {
        return true;
    }
    return sysTSO_Local_Update_Trig();
}

bool sysTSO_Local_Update_Trig() {
    db::Query& q = gData->qryTamsora;
    // Every row gets the same texts, the request and the response whole: they are quoted once for the
    // batch, and the batch's statements are written into one string of its final size, as the buffer
    // would join them (each statement's " ;" and the line breaks between them).
    QString head = QStringLiteral("UPDATE SvrVIPTrig SET [Status] = ");
    sfg_AppendQuoted(head, sysTSO_Status);
    head += QLatin1StringView(",[ReturnMsg] = ");
    sfg_AppendQuoted(head, QStringView(sysTSO_ReturnMsg).left(200));
    head += QLatin1StringView(",[ProcessDate] = ");
    QString tail;
    tail.reserve(st_APIRequest.size() + st_APIResponse.size() + gPCName.size() + 128);
    tail += QLatin1StringView(",[ProcessUser] = ");
    sfg_AppendQuoted(tail, u"TRSVR");
    tail += QLatin1StringView(",[APIRequest] = ");
    sfg_AppendQuoted(tail, st_APIRequest);
    tail += QLatin1StringView(",[APIResponse] = ");
    sfg_AppendQuoted(tail, st_APIResponse);
    tail += QLatin1StringView(",[ProcessMacID] = ");
    sfg_AppendQuoted(tail, gPCName);
    tail += QLatin1StringView(" WHERE [RecID] = ");
    {
        // The rows' server dates share one read; it ends before the update runs.
        db::ReadTogether dates(cData->VantoraCommon);
        const qsizetype rows = q.RecordCount();
        QString statements;
        statements.reserve(rows * (head.size() + tail.size() + 96));
        for (q.First(); !q.Eof(); q.Next()) {
            if (!statements.isEmpty()) {
                statements += QStringLiteral(" ;\r\n");
            }
            statements += head;
            sfg_AppendQuoted(statements, sfg_Date(0));
            statements += QLatin1StringView(",[ProcessTime] = ");
            sfg_AppendQuoted(statements, sfg_Time());
            statements += tail;
            statements += QString::number(q.FieldByName(QStringLiteral("RecID")).AsLargeInt());
        }
        if (!statements.isEmpty()) {
            sfg_AddSQL(std::move(statements), QString());
        }
    }
    return gData->vta_ExecSQL(1);
}
