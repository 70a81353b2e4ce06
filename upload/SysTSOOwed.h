#pragma once

// The marking that a batch accepted by the rewards platform is owed, kept on disk in the Session folder
// from the platform's answer until the marking has committed. A batch that was accepted is thus marked
// and never sent again, whatever ends the program or keeps the store from being written meanwhile: the
// store's next visit writes what is owed before it sends anything.

#include <QString>
#include <QStringList>
#include <vector>

struct TOwedMarking {
    QString FileName; // where it is kept; empty until it is
    bool Readable = true;
    // The store: its database's identity, and what names it for an operator.
    QString StoreKey;
    QString CO, Branch, DisplayName, Host, Database;
    std::vector<qint64> RecIDs;
    // The marking's values, as the batch's marking computes them.
    QString Status, Message, Date, Time, User, Request, Response, Machine;
    // The local date and time of the answer.
    QString AnsweredAt;
};

// The identity of a store database, however its host is spelt.
QString sysTSO_StoreKey(const QString& xHost, const QString& xDatabase);
// The accepted batch of the trigger query as the marking it is owed (not kept yet).
TOwedMarking sysTSO_OwedMarkingOfBatch();
// Writes it, whole and synced, under a new name in the Session folder; false with the reason.
bool sysTSO_KeepOwedMarking(TOwedMarking& xOwed, QString& xError);
// The marking has committed: its file goes.
void sysTSO_ForgetOwedMarking(const TOwedMarking& xOwed);
// The owed markings kept, oldest first; with a key, only that store's.
std::vector<TOwedMarking> sysTSO_OwedMarkings(const QString& xStoreKey = QString());
// "RecID 1, 2, 3"
QString sysTSO_RecIDList(const std::vector<qint64>& xRecIDs);

// At a store's visit, before its triggers are selected: writes what the store is owed. False while
// something owed cannot be written: nothing is then sent to the store.
bool sysTSO_WriteOwedMarkings();
// At start-up: names the owed markings of stores that are no longer in the store list.
void sysTSO_ReportStrayOwedMarkings(const QStringList& xStoreKeys);
