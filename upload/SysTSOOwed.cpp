#include "upload/SysTSOOwed.h"

#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysJournal.h"
#include "foundation/SysServerUtils.h"
#include "platform/db/Database.h"
#include "platform/os/DurableFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Debug.h"
#include "upload/SysTSOControl.h"
#include "upload/SysTamsora.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace {

constexpr QLatin1StringView kPrefix("owed-marking-");

QString Folder() {
    return gEXEPath + QStringLiteral("Session/");
}

// A store's files begin with its key's digest, so that a visit reads only its own.
QString StorePrefix(const QString& storeKey) {
    return kPrefix +
           QString::fromLatin1(
               QCryptographicHash::hash(storeKey.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)) +
           QLatin1Char('-');
}

// The file: one line of JSON with the marking's short values and the byte lengths of the request and the
// response, then their UTF-8 bytes as they are. The two long texts are thus neither escaped nor parsed;
// a file whose lengths do not add up is not taken.
QByteArray FileContent(const TOwedMarking& x) {
    const QByteArray request = x.Request.toUtf8();
    const QByteArray response = x.Response.toUtf8();
    QJsonArray recIds;
    for (const qint64 id : x.RecIDs) {
        recIds.append(id);
    }
    const QJsonObject store{{QStringLiteral("key"), x.StoreKey},  {QStringLiteral("company"), x.CO},
                            {QStringLiteral("branch"), x.Branch}, {QStringLiteral("name"), x.DisplayName},
                            {QStringLiteral("host"), x.Host},     {QStringLiteral("database"), x.Database}};
    const QJsonObject head{{QStringLiteral("store"), store},
                           {QStringLiteral("triggers"), recIds},
                           {QStringLiteral("status"), x.Status},
                           {QStringLiteral("message"), x.Message},
                           {QStringLiteral("date"), x.Date},
                           {QStringLiteral("time"), x.Time},
                           {QStringLiteral("user"), x.User},
                           {QStringLiteral("machine"), x.Machine},
                           {QStringLiteral("answered"), x.AnsweredAt},
                           {QStringLiteral("requestBytes"), request.size()},
                           {QStringLiteral("responseBytes"), response.size()}};
    QByteArray content = QJsonDocument(head).toJson(QJsonDocument::Compact);
    content.reserve(content.size() + request.size() + response.size() + 3);
    content += '\n';
    content += request;
    content += '\n';
    content += response;
    content += '\n';
    return content;
}

TOwedMarking FromFile(const QString& fileName) {
    TOwedMarking x;
    x.FileName = fileName;
    x.Readable = false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return x;
    }
    const QByteArray content = file.readAll();
    const qsizetype lineEnd = content.indexOf('\n');
    const QJsonObject o = QJsonDocument::fromJson(content.left(lineEnd < 0 ? 0 : lineEnd)).object();
    const QJsonObject store = o.value(QStringLiteral("store")).toObject();
    x.StoreKey = store.value(QStringLiteral("key")).toString();
    x.CO = store.value(QStringLiteral("company")).toString();
    x.Branch = store.value(QStringLiteral("branch")).toString();
    x.DisplayName = store.value(QStringLiteral("name")).toString();
    x.Host = store.value(QStringLiteral("host")).toString();
    x.Database = store.value(QStringLiteral("database")).toString();
    for (const QJsonValue& id : o.value(QStringLiteral("triggers")).toArray()) {
        x.RecIDs.push_back(qint64(id.toDouble()));
    }
    const auto text = [&o](const char* name) { return o.value(QLatin1StringView(name)).toString(); };
    x.Status = text("status");
    x.Message = text("message");
    x.Date = text("date");
    x.Time = text("time");
    x.User = text("user");
    x.Machine = text("machine");
    x.AnsweredAt = text("answered");
    const qsizetype requestBytes = qsizetype(o.value(QStringLiteral("requestBytes")).toDouble(-1));
    const qsizetype responseBytes = qsizetype(o.value(QStringLiteral("responseBytes")).toDouble(-1));
    const qsizetype requestAt = lineEnd + 1;
    const qsizetype responseAt = requestAt + requestBytes + 1;
    if (lineEnd < 0 || requestBytes < 0 || responseBytes < 0 ||
        content.size() != responseAt + responseBytes + 1) {
        return x;
    }
    x.Request = QString::fromUtf8(content.sliced(requestAt, requestBytes));
    x.Response = QString::fromUtf8(content.sliced(responseAt, responseBytes));
    x.Readable = !x.StoreKey.isEmpty() && !x.RecIDs.empty() && !x.Status.isEmpty();
    return x;
}

// The names of the owed markings' files. This instance is the only one that keeps them for its folder:
// the folder is read once, and the list then follows every file written and removed, so that a visit
// with nothing owed costs no look at the disk.
struct KeptFiles {
    QString folder;
    QStringList names;
};
KeptFiles& Kept() {
    static KeptFiles kept;
    if (kept.folder != Folder()) {
        kept.folder = Folder();
        kept.names =
            QDir(kept.folder).entryList({kPrefix + QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    }
    return kept;
}

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString sysTSO_StoreKey(const QString& xHost, const QString& xDatabase) {
    // Asked at every batch, mostly for the store of the last one.
    struct Known {
        db::EngineKind kind;
        QString baseFolder, host, database, key;
    };
    static std::optional<Known> known;
    const db::EngineSettings& engine = db::DefaultEngine();
    if (!known || known->kind != engine.kind || known->baseFolder != engine.baseFolder ||
        known->host != xHost || known->database != xDatabase) {
        db::ConnectionSettings store;
        store.server = xHost;
        store.database = xDatabase;
        known = Known{engine.kind, engine.baseFolder, xHost, xDatabase, db::DatabaseIdentity(engine, store)};
    }
    return known->key;
}

QString sysTSO_RecIDList(const std::vector<qint64>& xRecIDs) {
    QString list = QStringLiteral("RecID ");
    for (size_t i = 0; i < xRecIDs.size(); ++i) {
        list += (i == 0 ? QString() : QStringLiteral(", ")) + QString::number(xRecIDs[i]);
    }
    return list;
}

TOwedMarking sysTSO_OwedMarkingOfBatch() {
    TOwedMarking x;
    x.StoreKey = sysTSO_StoreKey(gDBHost, gDBDBase);
    x.CO = sysTSO_CO;
    x.Branch = sysTSO_Branch;
    x.DisplayName = gDBDisplayName;
    x.Host = gDBHost;
    x.Database = gDBDBase;
    x.RecIDs = sysTSO_BatchRecIDs();
    x.Status = QStringLiteral("9");
    x.Message = QStringLiteral("Successfully Processed!");
    // The date must not wait for the common server now: the server's date as the visit last read it.
    x.Date = sfg_LastServerDate();
    x.Time = sfg_Time();
    x.User = QStringLiteral("TRSVR");
    x.Machine = gPCName;
    x.Request = st_APIRequest;
    x.Response = st_APIResponse;
    x.AnsweredAt = rtl::Now().toString(Qt::ISODate);
    return x;
}

bool sysTSO_KeepOwedMarking(TOwedMarking& xOwed, QString& xError) {
    KeptFiles& kept = Kept(); // the folder as it was, before this file
    if (!QDir().mkpath(Folder())) {
        xError = QStringLiteral("the folder %1 cannot be made").arg(Folder());
        return false;
    }
    const QString name = Folder() + StorePrefix(xOwed.StoreKey) +
                         rtl::Now().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + QLatin1Char('-') +
                         QString::number(xOwed.RecIDs.empty() ? 0 : xOwed.RecIDs.front()) +
                         QStringLiteral(".json");
    if (!os::WriteFileDurably(name, FileContent(xOwed), xError)) {
        return false;
    }
    xOwed.FileName = name;
    if (!kept.names.contains(QFileInfo(name).fileName())) {
        kept.names.append(QFileInfo(name).fileName());
    }
    return true;
}

void sysTSO_ForgetOwedMarking(const TOwedMarking& xOwed) {
    if (xOwed.FileName.isEmpty()) {
        return;
    }
    Kept().names.removeAll(QFileInfo(xOwed.FileName).fileName());
    // Not synced: a file that comes back after a crash writes the same marking once more.
    if (!QFile::remove(xOwed.FileName) && QFile::exists(xOwed.FileName)) {
        rtl::OutputDebugString(
            QStringLiteral("The owed marking %1 has been written but its file cannot be removed: it will be "
                           "written once more at the store's next visit")
                .arg(xOwed.FileName));
    }
}

std::vector<TOwedMarking> sysTSO_OwedMarkings(const QString& xStoreKey) {
    const QString prefix = xStoreKey.isEmpty() ? QString(kPrefix) : StorePrefix(xStoreKey);
    std::vector<TOwedMarking> owed;
    KeptFiles& kept = Kept();
    for (const QString& name : QStringList(kept.names)) {
        if (!name.startsWith(prefix)) {
            continue;
        }
        if (!QFile::exists(kept.folder + name)) {
            kept.names.removeAll(name); // removed by hand: nothing is owed by it any more
            continue;
        }
        owed.push_back(FromFile(kept.folder + name));
    }
    return owed;
}

bool sysTSO_WriteOwedMarkings() {
    if (Kept().names.isEmpty()) {
        return true;
    }
    const std::vector<TOwedMarking> owed = sysTSO_OwedMarkings(sysTSO_StoreKey(gDBHost, gDBDBase));
    for (const TOwedMarking& x : owed) {
        const QString triggers =
            QStringLiteral("its triggers (") + sysTSO_RecIDList(x.RecIDs) +
            QStringLiteral(") stay pending, and nothing is sent to this store until it is");
        QString reason;
        if (!x.Readable) {
            reason = QStringLiteral("the file %1 cannot be read").arg(x.FileName);
        } else {
            // The same statements as the batch's own marking, with the date and time of the answer. No grace
            // at a close: what is not written now stays on disk for the next visit.
            sfg_ClearSQL();
            sfg_AddSQL(sysTSO_MarkingStatements(
                           x.Status, x.Message, x.Request, x.Response, x.Machine, x.RecIDs,
                           [&x] {
                               return std::pair{x.Date.isEmpty() ? sfg_Date(0) : x.Date, x.Time};
                           }),
                       QString());
            sj_ForgetReports();
            if (gData->vta_ExecSQL(1)) {
                sysTSO_ForgetOwedMarking(x);
                syss_TSOWriteMemo(
                    QStringLiteral("Owed marking written: the Transaction Batch accepted at %1 has "
                                   "its triggers (%2) marked \"%3\"")
                        .arg(x.AnsweredAt, sysTSO_RecIDList(x.RecIDs), x.Status),
                    lmtInformation, ldNone);
                continue;
            }
            reason = sj_Reason(gErrorMsg);
        }
        const QString line = QStringLiteral("Owed marking of an accepted Transaction Batch not written: ") +
                             reason + QStringLiteral("; ") + triggers;
        syss_TSOWriteMemo(sj_StoreText() + QStringLiteral(": ") + line, lmtError, ldNone);
        sj_VisitFailed(line);
        return false;
    }
    return true;
}

void sysTSO_ReportStrayOwedMarkings(const QStringList& xStoreKeys) {
    for (const TOwedMarking& x : sysTSO_OwedMarkings()) {
        if (x.Readable && xStoreKeys.contains(x.StoreKey)) {
            continue;
        }
        const QString line =
            x.Readable ? QStringLiteral(
                             "An owed marking waits for a store that is no longer in the store list: company "
                             "%1, branch %2, %3, host %4, database %5, its triggers (%6) accepted at %7; "
                             "it stays in %8")
                             .arg(Quoted(x.CO), Quoted(x.Branch), Quoted(x.DisplayName), Quoted(x.Host),
                                  Quoted(x.Database), sysTSO_RecIDList(x.RecIDs), x.AnsweredAt, x.FileName)
                       : QStringLiteral("An owed marking cannot be read: it stays in %1").arg(x.FileName);
        syss_TSOWriteMemo(line, lmtWarning, ldNone);
        sj_Failure(line);
    }
}
