#pragma once

// The service's journal, for the operator who reads only stderr (a supervisor's journal): one line for
// each failure, each beginning "FAILURE: " and saying which store and why: a store visit that failed
// (one line for the whole visit), a halt, a start-up that stopped. A statement that waits long for
// another program's lock says so in lines beginning "LOCK WAIT: ". Password values are masked as in every
// stderr line. The journal is a sink of the logger (SysServerUtils), which hands it the events meant for
// it; only the lock waits come to it straight from the database layer.

#include <QString>
#include <QStringList>
#include <cstdint>

// The store of a visit, as the journal names it: its place in the store list and its row's values but
// the user and the password.
struct TJournalStore {
    int32_t No = 0;
    int32_t Count = 0;
    QString CO, Branch, DisplayName, Host, Database;
};

// A store's visit begins: what its failures say names this store; what the reports said is forgotten.
void sj_BeginVisit(const TJournalStore& xStore);
// One failure of the visit; a visit's failures, in their order, make its one line.
void sj_VisitFailed(const QString& xWhat);
// The visit ends: its line is written when it failed.
void sj_EndVisit();
// "store 2 of 3 (company ..., branch ..., ...)" of the visit; empty outside one.
QString sj_StoreText();

// Each box and error report's line: the reason of a failure whose own text the report emptied.
void sj_NoteReport(const QString& xLine);
// The reports' lines since the visit or start-up began, joined; empty when there were none.
QString sj_Reports();
void sj_ForgetReports();
// xText when it is not blank, else what the reports said.
QString sj_Reason(const QString& xText);

// A value as the journal's lines quote it: "value".
QString sj_Quoted(const QString& xText);

// "FAILURE: " + xText, on stderr.
void sj_Failure(const QString& xText);

// A statement that has waited 30 s for another program's lock is told of. Called once at start.
void sj_WatchLockWaits();
