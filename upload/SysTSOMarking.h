#pragma once

// The marking of a batch's triggers: the triggers a batch holds, and the statements that mark them.

#include <QString>
#include <functional>
#include <utility>
#include <vector>

// A trigger of a batch, as its row named it when the batch was selected.
struct TBatchTrigger {
    qint64 RecID = 0;
    QString DocNo, DocType, CO, Branch;
    // False where only the RecID, company and branch are known (an owed marking of an earlier version).
    bool DocumentKnown = true;
};

// The triggers of the open trigger query, in its order; their RecIDs alone.
std::vector<TBatchTrigger> sysTSO_BatchTriggers();
std::vector<qint64> sysTSO_BatchRecIDs();
std::vector<qint64> sysTSO_RecIDs(const std::vector<TBatchTrigger>& xTriggers);
// "RecID 1, 2, 3"
QString sysTSO_RecIDList(const std::vector<qint64>& xRecIDs);

// What a marking writes into each row.
struct TMarkingValues {
    QString Status, Message, Request, Response, Machine;
};
// Each row's date and time, taken in turn.
using TMarkingDateTime = std::function<std::pair<QString, QString>()>;

// Adds the marking's statements for the rows to the SQL buffer, one per row.
void sysTSO_AddMarkingStatements(const QString& xStatus, const QString& xMessage, const QString& xRequest,
                                 const QString& xResponse, const QString& xMachine,
                                 const std::vector<qint64>& xRecIDs, const TMarkingDateTime& xDateTime);
// The same statements, each of which marks its row only while the row is still that trigger (its
// document, company and branch) and still pending.
void sysTSO_AddGuardedMarkingStatements(const TMarkingValues& xValues,
                                        const std::vector<TBatchTrigger>& xTriggers,
                                        const TMarkingDateTime& xDateTime);
