/*
 * Keeps the journal's state for one store visit at a time and writes its stderr lines.
 * sj_BeginVisit opens a visit and forgets earlier report lines. Failures gathered by
 * sj_VisitFailed become a single FAILURE line when sj_EndVisit closes the visit. Report lines
 * noted in between supply the reason through sj_Reason when a failure's own text is blank.
 * sj_WatchLockWaits hooks ReportLockWait into the database layer, which names a connection by
 * comparing it with the common and store connections.
 */
#include "foundation/SysJournal.h"

#include "foundation/DataUCMN.h"
#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/db/Database.h"
#include "platform/rtl/Debug.h"
#include "platform/rtl/StrUtils.h"

namespace {

// A wait for another program's lock is told of once it has lasted this long.
constexpr int64_t kLongLockWaitMs = 30000;

// While open is false no visit is running, and sj_StoreText returns empty.
struct Visit {
    bool open = false;
    TJournalStore store;
    QStringList failures;
};
Visit gVisit;
QStringList gReports;

// Rounds to the nearest second: 1499 ms gives "1 s" and 1500 ms gives "2 s".
QString Seconds(int64_t ms) {
    return QString::number((ms + 500) / 1000) + QStringLiteral(" s");
}

// Where a statement that waits runs, in the words of the failure lines.
QString WhereItRuns(const db::Connection* connection) {
    if (cData && connection == &cData->VantoraCommon) {
        return QStringLiteral("the common database (host %1, database %2)")
            .arg(sj_Quoted(gCmnHost), sj_Quoted(gCmnDBName));
    }
    if (gData && connection == &gData->Vantora) {
        // During a visit the store connection is named by the visit's full store text, not just
        // its host and database.
        return gVisit.open ? sj_StoreText()
                           : QStringLiteral("the store database (host %1, database %2)")
                                 .arg(sj_Quoted(gDBHost), sj_Quoted(gDBDBase));
    }
    return connection != nullptr ? QStringLiteral("the database %1").arg(sj_Quoted(connection->Name))
                                 : QStringLiteral("a database");
}

void ReportLockWait(const db::LockWaitNotice& notice) {
    const QString where = WhereItRuns(notice.connection);
    QString line;
    switch (notice.phase) {
    case db::LockWaitNotice::Waiting:
        line = QStringLiteral("%1 has waited %2 for another program's lock, and waits on: %3")
                   .arg(where, Seconds(notice.waitedMs), notice.what);
        break;
    case db::LockWaitNotice::GotLock:
        line = QStringLiteral("%1 got the lock it waited for after %2, and goes on: %3")
                   .arg(where, Seconds(notice.waitedMs), notice.what);
        break;
    case db::LockWaitNotice::GaveUp:
        line = QStringLiteral("%1 gave up waiting for another program's lock after %2: %3")
                   .arg(where, Seconds(notice.waitedMs), notice.what);
        break;
    }
    rtl::OutputDebugString(QStringLiteral("LOCK WAIT: ") + line);
}

} // namespace

void sj_BeginVisit(const TJournalStore& xStore) {
    gVisit = Visit{true, xStore, {}};
    gReports.clear();
}

void sj_VisitFailed(const QString& xWhat) {
    gVisit.failures.append(xWhat);
}

void sj_EndVisit() {
    if (gVisit.open && !gVisit.failures.isEmpty()) {
        // Failures "A" and "B" give "store ...: A; then B". A visit with no failures writes
        // nothing.
        sj_Failure(sj_StoreText() + QStringLiteral(": ") + gVisit.failures.join(QStringLiteral("; then ")));
    }
    // Resetting to a closed visit means later lock waits and sj_StoreText no longer name this
    // store.
    gVisit = Visit{};
}

QString sj_StoreText() {
    if (!gVisit.open) {
        return QString();
    }
    const TJournalStore& s = gVisit.store;
    return QStringLiteral("store %1 of %2 (company %3, branch %4, %5, host %6, database %7)")
        .arg(QString::number(s.No), QString::number(s.Count), sj_Quoted(s.CO), sj_Quoted(s.Branch),
             sj_Quoted(s.DisplayName), sj_Quoted(s.Host), sj_Quoted(s.Database));
}

void sj_NoteReport(const QString& xLine) {
    gReports.append(rtl::Trim(xLine));
}

QString sj_Reports() {
    return gReports.join(QStringLiteral(" / "));
}

void sj_ForgetReports() {
    gReports.clear();
}

QString sj_Reason(const QString& xText) {
    // Only the blank test trims; text that is not blank is returned untrimmed.
    if (!rtl::Trim(xText).isEmpty()) {
        return xText;
    }
    const QString reports = sj_Reports();
    return reports.isEmpty() ? QStringLiteral("no reason was given") : reports;
}

QString sj_Quoted(const QString& xText) {
    return QLatin1Char('"') + xText + QLatin1Char('"');
}

void sj_Failure(const QString& xText) {
    rtl::OutputDebugString(QStringLiteral("FAILURE: ") + xText);
}

void sj_WatchLockWaits() {
    db::SetLockWaitReport(&ReportLockWait, kLongLockWaitMs);
}
