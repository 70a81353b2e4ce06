/*
 * Reads the batch's triggers off the open trigger query and builds the UPDATE statements that mark
 * their SvrVIPTrig rows. AddStatements quotes the texts that every row shares once, into a head
 * and a tail. For each RecID it then writes the head, that row's date and time, the tail and the
 * RecID into the next SQL buffer entry. The guarded variant appends conditions on company, branch,
 * document and pending status to each statement. The readers walk the query from its first row and
 * leave it back there; an inactive query gives an empty list.
 */
#include "upload/SysTSOMarking.h"

#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/db/Database.h"
#include "platform/rtl/StrUtils.h"

namespace {

// Every row gets the same texts, the request and the response whole: they are quoted once for the batch,
// and each statement is written straight into the SQL buffer's entry. guard gives what follows a row's
// RecID.
void AddStatements(const TMarkingValues& x, const std::vector<qint64>& recIds,
                   const TMarkingDateTime& dateTime, const std::function<void(QString&, size_t)>& guard) {
    // head holds everything before the row's date and tail everything after its time, so only
    // date, time, RecID and guard differ from row to row.
    QString head = QStringLiteral("UPDATE SvrVIPTrig SET [Status] = ");
    rtl::AppendQuoted(head, x.Status);
    head += QLatin1StringView(",[ReturnMsg] = ");
    // Only the message is cut, to its first 200 characters, before quoting; status, request and
    // response go in whole.
    rtl::AppendQuoted(head, QStringView(x.Message).left(200));
    head += QLatin1StringView(",[ProcessDate] = ");
    QString tail;
    // Request and response can be large, so the tail's room is taken once for all of them plus its
    // fixed text.
    tail.reserve(x.Request.size() + x.Response.size() + x.Machine.size() + 128);
    tail += QLatin1StringView(",[ProcessUser] = ");
    rtl::AppendQuoted(tail, u"TRSVR");
    tail += QLatin1StringView(",[APIRequest] = ");
    rtl::AppendQuoted(tail, x.Request);
    tail += QLatin1StringView(",[APIResponse] = ");
    rtl::AppendQuoted(tail, x.Response);
    tail += QLatin1StringView(",[ProcessMacID] = ");
    rtl::AppendQuoted(tail, x.Machine);
    tail += QLatin1StringView(" WHERE [RecID] = ");
    // Room for each row's date, time, RecID and guard, and the buffer's ends.
    TSQLWriter writer(qsizetype(recIds.size()) * (head.size() + tail.size() + 256));
    for (size_t i = 0; i < recIds.size(); ++i) {
        // dateTime is called once per row, in RecID order, so each row gets its own date and time.
        const auto [date, time] = dateTime();
        QString& statement = writer.Next();
        statement += head;
        rtl::AppendQuoted(statement, date);
        statement += QLatin1StringView(",[ProcessTime] = ");
        rtl::AppendQuoted(statement, time);
        statement += tail;
        statement += QString::number(recIds[i]);
        // The plain marking passes an empty guard, so its statements match on RecID alone.
        if (guard) {
            guard(statement, i);
        }
    }
    writer.Add();
}

} // namespace

std::vector<TBatchTrigger> sysTSO_BatchTriggers() {
    db::Query& q = gData->qryTamsora;
    std::vector<TBatchTrigger> triggers;
    if (!q.Active()) {
        return triggers;
    }
    triggers.reserve(size_t(q.RecordCount()));
    for (q.First(); !q.Eof(); q.Next()) {
        triggers.push_back(TBatchTrigger{q.FieldByName(QLatin1StringView("RecID")).AsLargeInt(),
                                         q.FieldByName(QLatin1StringView("DocNo")).AsString(),
                                         q.FieldByName(QLatin1StringView("Text1")).AsString(),
                                         q.FieldByName(QLatin1StringView("CO")).AsString(),
                                         q.FieldByName(QLatin1StringView("Branch")).AsString(), true});
    }
    // Back on the first row, so that fields read after this call are the batch's first trigger's.
    q.First();
    return triggers;
}

std::vector<qint64> sysTSO_BatchRecIDs() {
    db::Query& q = gData->qryTamsora;
    std::vector<qint64> recIds;
    if (!q.Active()) {
        return recIds;
    }
    recIds.reserve(size_t(q.RecordCount()));
    for (q.First(); !q.Eof(); q.Next()) {
        recIds.push_back(q.FieldByName(QLatin1StringView("RecID")).AsLargeInt());
    }
    q.First();
    return recIds;
}

std::vector<qint64> sysTSO_RecIDs(const std::vector<TBatchTrigger>& xTriggers) {
    std::vector<qint64> recIds;
    recIds.reserve(xTriggers.size());
    for (const TBatchTrigger& t : xTriggers) {
        recIds.push_back(t.RecID);
    }
    return recIds;
}

QString sysTSO_RecIDList(const std::vector<qint64>& xRecIDs) {
    QString list = QStringLiteral("RecID ");
    for (size_t i = 0; i < xRecIDs.size(); ++i) {
        // For {7, 12} this gives "RecID 7, 12"; an empty list gives "RecID " alone.
        list += (i == 0 ? QString() : QStringLiteral(", ")) + QString::number(xRecIDs[i]);
    }
    return list;
}

void sysTSO_AddMarkingStatements(const QString& xStatus, const QString& xMessage, const QString& xRequest,
                                 const QString& xResponse, const QString& xMachine,
                                 const std::vector<qint64>& xRecIDs, const TMarkingDateTime& xDateTime) {
    AddStatements(TMarkingValues{xStatus, xMessage, xRequest, xResponse, xMachine}, xRecIDs, xDateTime, {});
}

void sysTSO_AddGuardedMarkingStatements(const TMarkingValues& xValues,
                                        const std::vector<TBatchTrigger>& xTriggers,
                                        const TMarkingDateTime& xDateTime) {
    // i indexes xTriggers directly because the RecIDs were taken from xTriggers in the same order.
    AddStatements(xValues, sysTSO_RecIDs(xTriggers), xDateTime, [&xTriggers](QString& s, size_t i) {
        const TBatchTrigger& t = xTriggers[i];
        s += QLatin1StringView(" AND [CO] = ");
        rtl::AppendQuoted(s, t.CO);
        s += QLatin1StringView(" AND [Branch] = ");
        rtl::AppendQuoted(s, t.Branch);
        // A trigger without a known document is guarded only by its RecID, company, branch and
        // pending status.
        if (t.DocumentKnown) {
            s += QLatin1StringView(" AND [Text1] = ");
            rtl::AppendQuoted(s, t.DocType);
            s += QLatin1StringView(" AND [DocNo] = ");
            rtl::AppendQuoted(s, t.DocNo);
        }
        // '0' is the status that the trigger query selects, so a row marked in the meantime is
        // left as it is.
        s += QLatin1StringView(" AND [Status] = '0'");
    });
}
