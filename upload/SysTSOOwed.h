#pragma once

// The marking that a batch accepted by the rewards platform is owed, kept on disk in the Session folder
// from the platform's answer until the marking has committed. A batch that was accepted is thus marked
// and never sent again, whatever ends the program or keeps the store from being written meanwhile: the
// store's next visit writes what is owed before it sends anything.
//
// A marking belongs to its store as the store list names it, by company and branch: a store whose file
// moved, whose host is spelt another way or whose list row names a new place keeps what it is owed. Each
// row is marked only while it is still the trigger that was sent (same RecID, document, company and
// branch, still pending); a marking whose rows are no longer all there is set aside, not applied blindly.

#include "upload/SysTSOMarking.h"

#include <QString>
#include <vector>

// A store as the store list names it.
struct TOwedStore {
    QString CO, Branch, DisplayName, Host, Database;
};

struct TOwedMarking {
    QString FileName; // where it is kept; empty until it is
    // False for a file that cannot be read whole; what could be read of it is filled in.
    bool Readable = true;
    TOwedStore Store;
    std::vector<TBatchTrigger> Triggers;
    // The marking's values, as the batch's marking computes them, with the server's date and the local
    // time of the answer.
    TMarkingValues Values;
    QString Date, Time, User;
    QString AnsweredAt; // the local date and time of the answer
};

// Writes it, whole and synced, under a new name in the Session folder; false with the reason.
bool sysTSO_KeepOwedMarking(TOwedMarking& xOwed, QString& xError);
// The marking has committed: its file goes. False with the reason when the file cannot be removed.
bool sysTSO_ForgetOwedMarking(const TOwedMarking& xOwed, QString& xError);
// The owed markings kept, in the order they were kept per store.
std::vector<TOwedMarking> sysTSO_OwedMarkings();
// Where a marking whose rows are no longer its triggers is set aside.
QString sysTSO_SetAsideFolder();

// At a store's visit, before its triggers are selected: writes what the store is owed. False while
// something owed cannot be written (or read): nothing is then sent to the store.
bool sysTSO_WriteOwedMarkings(const TOwedStore& xStore);
// At start-up: names the owed markings of stores that are no longer in the store list.
void sysTSO_ReportStrayOwedMarkings(const std::vector<TOwedStore>& xStores);
