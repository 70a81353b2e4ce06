#include "upload/SysTSOControl.h"

#include "foundation/DataUCMN.h"
#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysFuncVantora.h"
#include "foundation/SysJournal.h"
#include "foundation/SysServerUtils.h"
#include "platform/os/CloseGrace.h"
#include "platform/os/Memory.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "upload/SysTSOMarking.h"
#include "upload/SysTSOOwed.h"
#include "upload/SysTamsora.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace {
// Free heap memory that stays with the process after a batch: about what a batch of 10 ordinary
// documents takes.
constexpr size_t kKeptFreeBytes = 8u << 20;

QString Text(const char* field) {
    return gData->qryTamsora.FieldByName(QLatin1StringView(field)).AsString();
}

QString TriggerList() {
    return sysTSO_RecIDList(sysTSO_BatchRecIDs());
}

// The batch's triggers named for stderr, after what happened to the batch.
QString PendingNote(const QString& what, const QString& fate) {
    return what + QLatin1StringView(" in store database [") + sysTSO_RemoteHost + QLatin1StringView("] ") +
           sysTSO_RemoteDB + QLatin1StringView(": its triggers (") + TriggerList() + fate;
}

const QString kSentAgain = QStringLiteral(") stay pending and will be sent again.");

// The visit's store as the store list names it: what it is owed is kept under this name (sysTSO_CO and
// sysTSO_Branch take the batch's first row's).
TOwedStore gStore;

// The batch that the platform accepted and whose marking has not committed: where its marking is kept, or
// why it could not be. It stays until the next batch, so that whatever fails after the answer says so.
struct Accepted {
    bool open = false;
    QString file, error, triggers;
};
Accepted gAccepted;

// A batch that the platform accepted and whose triggers are not marked yet. What it is owed is kept on
// disk at once, so that it is written at the store's next visit if this marking does not commit; a file
// that cannot be written leaves the batch to be sent again. A close lets the marking finish within the
// batch's grace; a close carried out by force meanwhile names the batch's triggers on stderr.
class AcceptedBatch {
public:
    AcceptedBatch() {
        fOwed.Store = gStore;
        fOwed.Triggers = sysTSO_BatchTriggers();
        fOwed.Values = TMarkingValues{QStringLiteral("9"), QStringLiteral("Successfully Processed!"),
                                      st_APIRequest, st_APIResponse, gPCName};
        // The date must not wait for the common server now: the server's date as its clock stands now.
        fOwed.Date = sfg_LastServerDate();
        fOwed.Time = sfg_Time();
        fOwed.User = QStringLiteral("TRSVR");
        fOwed.AnsweredAt = rtl::Now().toString(Qt::ISODate);
        QString error;
        const bool kept = sysTSO_KeepOwedMarking(fOwed, error);
        gAccepted = Accepted{true, fOwed.FileName, error, sysTSO_RecIDList(sysTSO_RecIDs(fOwed.Triggers))};
        if (!kept) {
            const QString line =
                QStringLiteral("The marking owed to a batch that the rewards platform accepted "
                               "cannot be kept (") +
                error + QStringLiteral("): its triggers (") + gAccepted.triggers +
                QStringLiteral(") will be sent again if this marking does not commit");
            syss_VisitFailure(line, line);
        }
        fGrace.emplace(
            st_ClosingGraceMs,
            kept ? PendingNote(QLatin1StringView("Batch accepted by the rewards platform but not marked"),
                               QLatin1StringView(") stay pending; their marking is kept in ") +
                                   fOwed.FileName +
                                   QLatin1StringView(" and written at the store's next visit."))
                 : PendingNote(QLatin1StringView("Batch accepted by the rewards platform but not marked"),
                               kSentAgain));
    }
    AcceptedBatch(const AcceptedBatch&) = delete;
    AcceptedBatch& operator=(const AcceptedBatch&) = delete;
    // The marking has committed: nothing is owed any more.
    void Marked() {
        gAccepted = Accepted{};
        QString error;
        if (!sysTSO_ForgetOwedMarking(fOwed, error)) {
            const QString line =
                QStringLiteral(
                    "The owed marking %1 has been written but its file cannot be removed (%2): the "
                    "next visit finds its triggers marked and removes it then")
                    .arg(fOwed.FileName, error);
            syss_VisitFailure(line, line, lmtWarning);
        }
    }

private:
    TOwedMarking fOwed;
    std::optional<os::CloseGrace> fGrace;
};

// What the log and the journal say of triggers that stay pending: an accepted batch's are not sent again
// while its marking is kept.
QString StayPending() {
    if (gAccepted.open && gAccepted.error.isEmpty()) {
        return QStringLiteral("; the rewards platform accepted the batch and its marking is kept in ") +
               gAccepted.file + QStringLiteral(": its triggers (") + gAccepted.triggers +
               QStringLiteral(
                   ") stay pending until the store's next visit writes it, and are not sent again");
    }
    return QStringLiteral("; its triggers (") + (gAccepted.open ? gAccepted.triggers : TriggerList()) +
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
    syss_VisitFailure(line, line);
    return false;
}
} // namespace

void sysTSO_ProcessTransactionBatch() {
    syss_TSOWriteMemo(QStringLiteral("Processing Transaction Batch..."), lmtInformation, ldNone);
    // What an accepted batch is owed comes before anything else is sent to the store.
    if (!sysTSO_WriteOwedMarkings(TOwedStore{sysTSO_CO, sysTSO_Branch, gDBDisplayName, gDBHost, gDBDBase})) {
        return;
    }
    sysTSO_Local_Triggers();
}

void sysTSO_SetTriggerQuery() {
    db::Query& q = gData->qryTamsora;
    q.Close();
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
    gStore = TOwedStore{sysTSO_CO, sysTSO_Branch, gDBDisplayName, gDBHost, gDBDBase};
    gAccepted = Accepted{};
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
        const QString line = QStringLiteral("Transaction Batch not processed: ") + gErrorMsg +
                             (q.Active() || gAccepted.open ? StayPending() : QString());
        if (gAccepted.open) {
            // Raised after the platform's answer: the log says what became of the accepted batch.
            syss_VisitFailure(line, line);
        } else {
            syss_JournalVisitFailure(line);
        }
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
        st_AnswerOwedNote = PendingNote(QLatin1StringView("Batch posted to the rewards platform, which may "
                                                          "have accepted it, but its answer was given up"),
                                        kSentAgain);
        if (!st_TamsoraUpdates()) {
            if (st_LeftPending && st_LeftPendingReason.isEmpty()) {
                syss_VisitFailure(QStringLiteral("Transaction Batch left pending: the service is closing."),
                                  QStringLiteral("Transaction Batch left pending: the service is closing") +
                                      StayPending(),
                                  lmtWarning);
                return false;
            }
            if (st_LeftPending) {
                const QString left =
                    QStringLiteral("Transaction Batch left pending: ") + st_LeftPendingReason;
                syss_VisitFailure(left, left + StayPending());
                return false;
            }
            sysTSO_Status = QStringLiteral("5");
            sysTSO_ReturnMsg = rtl::Trim(st_ErrorMsg).isEmpty()
                                   ? QStringLiteral("Failed to Process Transaction Batch")
                                   : st_ErrorMsg;
            // A refused or failed batch is not to be sent again: its marking gets the grace that an
            // accepted one's gets.
            const os::CloseGrace marking(st_ClosingGraceMs);
            // The journal names a refusal by its status: the platform's answer may hold a customer's data.
            const QString failed = QStringLiteral("Transaction Batch failed: ") + sysTSO_ReturnMsg;
            const QString told =
                st_RefusedStatus == 0
                    ? failed
                    : QStringLiteral(
                          "Transaction Batch failed: [st_TamsoraUpdates] Failed To Send Transaction "
                          "Batch! Reason: Request failed: %1 (the platform's answer is in "
                          "SysTamsoraLogs)")
                          .arg(st_RefusedStatus);
            if (MarkTriggers()) {
                const QString marked =
                    QStringLiteral("; its triggers (") + TriggerList() + QStringLiteral(") are marked \"5\"");
                syss_VisitFailure(failed + marked, told + marked);
            } else {
                syss_JournalVisitFailure(told); // the log has the marking's failure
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
    if (accepted) {
        accepted->Marked();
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
    const std::vector<qint64> recIds = sysTSO_BatchRecIDs();
    {
        // Each row's date and time are taken anew.
        sysTSO_AddMarkingStatements(sysTSO_Status, sysTSO_ReturnMsg, st_APIRequest, st_APIResponse, gPCName,
                                    recIds, [] {
                                        QString date = sfg_Date(0);
                                        return std::pair{std::move(date), sfg_Time()};
                                    });
    }
    return gData->vta_ExecSQL(1);
}
