#include "upload/SysTSOOwed.h"

#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysJournal.h"
#include "foundation/SysServerUtils.h"
#include "platform/db/Database.h"
#include "platform/os/DurableFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

constexpr QLatin1StringView kPrefix("owed-marking-");
constexpr QLatin1StringView kTemporary(".tmp");

QString Folder() {
    return gEXEPath + QStringLiteral("Session/");
}

// Company and branch as a SQL Server database compares them: without regard to letter case or trailing
// blanks.
QString Normal(const QString& text) {
    return rtl::TrimRight(text).toUpper();
}

QString StoreKey(const QString& co, const QString& branch) {
    return Normal(co) + QChar(0x1f) + Normal(branch);
}

// A store's files begin with its key's digest, so that a file whose content is damaged still names its store.
QString StorePrefix(const QString& key) {
    return kPrefix +
           QString::fromLatin1(
               QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)) +
           QLatin1Char('-');
}

std::string Utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString Text(const json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

qint64 Number(const json& object, const char* name, qint64 missing) {
    const auto it = object.find(name);
    return it != object.end() && it->is_number_integer() ? it->get<qint64>() : missing;
}

// The file: one line of JSON with the store, the triggers, the marking's short values and the byte lengths
// of the request and the response, then their UTF-8 bytes as they are. The two long texts are thus neither
// escaped nor parsed; a file whose lengths do not add up is not taken.
QByteArray FileContent(const TOwedMarking& x) {
    const QByteArray request = x.Values.Request.toUtf8();
    const QByteArray response = x.Values.Response.toUtf8();
    // Filled member by member: an initializer list copies every value it holds, the triggers' too.
    json triggers = json::array();
    for (const TBatchTrigger& t : x.Triggers) {
        json& trigger = triggers.emplace_back(json::object());
        trigger["recId"] = t.RecID;
        trigger["docNo"] = Utf8(t.DocNo);
        trigger["docType"] = Utf8(t.DocType);
        trigger["company"] = Utf8(t.CO);
        trigger["branch"] = Utf8(t.Branch);
    }
    json head = json::object();
    json& store = head["store"] = json::object();
    store["company"] = Utf8(x.Store.CO);
    store["branch"] = Utf8(x.Store.Branch);
    store["name"] = Utf8(x.Store.DisplayName);
    store["host"] = Utf8(x.Store.Host);
    store["database"] = Utf8(x.Store.Database);
    head["triggers"] = std::move(triggers);
    head["status"] = Utf8(x.Values.Status);
    head["message"] = Utf8(x.Values.Message);
    head["date"] = Utf8(x.Date);
    head["time"] = Utf8(x.Time);
    head["user"] = Utf8(x.User);
    head["machine"] = Utf8(x.Values.Machine);
    head["answered"] = Utf8(x.AnsweredAt);
    head["requestBytes"] = request.size();
    head["responseBytes"] = response.size();
    const std::string line = head.dump();
    QByteArray content;
    content.reserve(qsizetype(line.size()) + request.size() + response.size() + 3);
    content.append(line.data(), qsizetype(line.size()));
    content += '\n';
    content += request;
    content += '\n';
    content += response;
    content += '\n';
    return content;
}

// What a file holds; not Readable when it is not whole, with what could be read of its head. A file of the
// earlier form names its triggers by RecID alone.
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
    const json head =
        json::parse(content.constData(), content.constData() + (lineEnd < 0 ? 0 : lineEnd), nullptr, false);
    if (lineEnd < 0 || !head.is_object()) {
        return x;
    }
    const auto store = head.find("store");
    if (store != head.end() && store->is_object()) {
        x.Store = TOwedStore{Text(*store, "company"), Text(*store, "branch"), Text(*store, "name"),
                             Text(*store, "host"), Text(*store, "database")};
    }
    const auto triggers = head.find("triggers");
    if (triggers != head.end() && triggers->is_array()) {
        for (const json& t : *triggers) {
            if (t.is_number_integer()) {
                x.Triggers.push_back(
                    TBatchTrigger{t.get<qint64>(), QString(), QString(), x.Store.CO, x.Store.Branch, false});
            } else if (t.is_object() && Number(t, "recId", -1) >= 0) {
                x.Triggers.push_back(TBatchTrigger{Number(t, "recId", -1), Text(t, "docNo"),
                                                   Text(t, "docType"), Text(t, "company"), Text(t, "branch"),
                                                   true});
            }
        }
    }
    x.Values.Status = Text(head, "status");
    x.Values.Message = Text(head, "message");
    x.Values.Machine = Text(head, "machine");
    x.Date = Text(head, "date");
    x.Time = Text(head, "time");
    x.User = Text(head, "user");
    x.AnsweredAt = Text(head, "answered");
    const qsizetype requestBytes = qsizetype(Number(head, "requestBytes", -1));
    const qsizetype responseBytes = qsizetype(Number(head, "responseBytes", -1));
    const qsizetype requestAt = lineEnd + 1;
    const qsizetype responseAt = requestAt + requestBytes + 1;
    if (requestBytes < 0 || responseBytes < 0 || content.size() != responseAt + responseBytes + 1) {
        return x;
    }
    x.Values.Request = QString::fromUtf8(content.sliced(requestAt, requestBytes));
    x.Values.Response = QString::fromUtf8(content.sliced(responseAt, responseBytes));
    x.Readable =
        !x.Triggers.empty() && !x.Values.Status.isEmpty() && !(x.Store.CO + x.Store.Branch).isEmpty();
    return x;
}

QString TriggerList(const std::vector<TBatchTrigger>& triggers) {
    return sysTSO_RecIDList(sysTSO_RecIDs(triggers));
}

// "RecID 1 (CSH0001), 2 (CSH0002)", with what became of each where it is said.
QString DocumentList(const std::vector<std::pair<TBatchTrigger, QString>>& triggers) {
    QString list = QStringLiteral("RecID ");
    for (size_t i = 0; i < triggers.size(); ++i) {
        const auto& [t, what] = triggers[i];
        list += (i == 0 ? QString() : QStringLiteral(", ")) + QString::number(t.RecID) +
                QStringLiteral(" (") + (t.DocumentKnown ? t.DocNo : QStringLiteral("?")) +
                (what.isEmpty() ? QString() : QStringLiteral(": ") + what) + QLatin1Char(')');
    }
    return list;
}

// A line of the visit's failure: in the service log with its store, in the journal with the visit's.
void VisitFailure(const QString& line, TLogMessageType type = lmtError) {
    syss_VisitFailure(sj_StoreText() + QStringLiteral(": ") + line, line, type);
}

// A row of the trigger table as it is now.
struct Row {
    QString CO, Branch, DocType, DocNo, Status, Request;
};

std::map<qint64, Row> RowsNow(const std::vector<TBatchTrigger>& triggers) {
    QString ids;
    for (const TBatchTrigger& t : triggers) {
        ids += (ids.isEmpty() ? QString() : QStringLiteral(", ")) + QString::number(t.RecID);
    }
    db::Query q(&gData->Vantora);
    q.SQL = QStringList{
        QStringLiteral(
            "SELECT [RecID], [CO], [Branch], [Text1], [DocNo], [Status], [APIRequest] FROM SvrVIPTrig "
            "WITH (NOLOCK)"),
        QStringLiteral(" WHERE [RecID] IN( ") + ids + QStringLiteral(")")};
    q.Open();
    std::map<qint64, Row> rows;
    const auto text = [&q](const char* name) { return q.FieldByName(QLatin1StringView(name)).AsString(); };
    for (; !q.Eof(); q.Next()) {
        rows[q.FieldByName(QLatin1StringView("RecID")).AsLargeInt()] =
            Row{text("CO"), text("Branch"), text("Text1"), text("DocNo"), text("Status"), text("APIRequest")};
    }
    return rows;
}

enum class Applied { Written, SetAside, NotWritten };

// Marks the rows that are still the owed marking's triggers; the file goes when every trigger is marked, and
// is set aside when some are no longer there to be marked.
Applied Apply(const TOwedMarking& x) {
    const QString notWritten = QStringLiteral("Owed marking of an accepted Transaction Batch not written: ");
    const QString waits =
        QStringLiteral("; it is kept in ") + x.FileName + QStringLiteral(": its triggers (") +
        TriggerList(x.Triggers) +
        QStringLiteral(") stay pending, and nothing is sent to this store until it is written");
    std::vector<TBatchTrigger> toMark;
    std::vector<std::pair<TBatchTrigger, QString>> marked, left;
    try {
        const std::map<qint64, Row> rows = RowsNow(x.Triggers);
        for (const TBatchTrigger& t : x.Triggers) {
            const auto it = rows.find(t.RecID);
            if (it == rows.end()) {
                left.emplace_back(t, QStringLiteral("gone"));
                continue;
            }
            const Row& r = it->second;
            if (Normal(r.CO) != Normal(t.CO) || Normal(r.Branch) != Normal(t.Branch) ||
                (t.DocumentKnown &&
                 (Normal(r.DocType) != Normal(t.DocType) || Normal(r.DocNo) != Normal(t.DocNo)))) {
                left.emplace_back(t, QStringLiteral("now ") + r.DocNo);
            } else if (rtl::Trim(r.Status) == QLatin1StringView("0")) {
                toMark.push_back(t);
                marked.emplace_back(t, QString());
            } else if (r.Status == x.Values.Status && r.Request == x.Values.Request) {
                marked.emplace_back(t, QString()); // marked before its file could go
            } else {
                left.emplace_back(t, QStringLiteral("marked \"") + r.Status + QLatin1Char('"'));
            }
        }
        if (!toMark.empty()) {
            // The marking's own statements, with the date and time of the answer, each guarded by its
            // row's document. No grace at a close: what is not written now stays on disk for the next visit.
            sfg_ClearSQL();
            sysTSO_AddGuardedMarkingStatements(x.Values, toMark, [&x] {
                return std::pair{x.Date.isEmpty() ? sfg_Date(0) : x.Date, x.Time};
            });
            sj_ForgetReports();
            if (!gData->vta_ExecSQL(1)) {
                VisitFailure(notWritten + sj_Reason(gErrorMsg) + waits);
                return Applied::NotWritten;
            }
        }
    } catch (const std::exception& e) {
        VisitFailure(notWritten + rtl::ErrorMessage(e) + waits);
        return Applied::NotWritten;
    }

    if (left.empty()) {
        QString error;
        if (!sysTSO_ForgetOwedMarking(x, error)) {
            VisitFailure(
                QStringLiteral("The owed marking %1 has been written but its file cannot be removed (%2): "
                               "the next visit finds its triggers marked and removes it then")
                    .arg(x.FileName, error),
                lmtWarning);
        }
        syss_TSOWriteMemo(QStringLiteral("Owed marking written: the Transaction Batch accepted at %1 has "
                                         "its triggers (%2) marked \"%3\"")
                              .arg(x.AnsweredAt, TriggerList(x.Triggers), x.Values.Status),
                          lmtInformation, ldNone);
        return Applied::Written;
    }

    // The store database is not the one the batch was sent from any more (a restore, a copy): what is no
    // longer there stays as it is, and the file is kept aside for the operator, out of the store's way.
    const QString aside = sysTSO_SetAsideFolder() + QFileInfo(x.FileName).fileName();
    const bool setAside =
        QDir().mkpath(sysTSO_SetAsideFolder()) && !QFile::exists(aside) && QFile::rename(x.FileName, aside);
    QString line = QStringLiteral("Owed marking set aside: the Transaction Batch accepted at ") +
                   x.AnsweredAt +
                   (marked.empty() ? QStringLiteral(" marked none of its triggers")
                                   : QStringLiteral(" had its triggers (") + DocumentList(marked) +
                                         QStringLiteral(") marked \"") + x.Values.Status + QLatin1Char('"')) +
                   QStringLiteral("; its triggers (") + DocumentList(left) +
                   QStringLiteral(") are no longer those it sent and are left as they are; ");
    line += setAside ? QStringLiteral("its file is set aside in ") + aside
                     : QStringLiteral("its file cannot be set aside and stays in ") + x.FileName;
    VisitFailure(line);
    return Applied::SetAside;
}

} // namespace

QString sysTSO_SetAsideFolder() {
    return Folder() + QStringLiteral("set-aside/");
}

bool sysTSO_KeepOwedMarking(TOwedMarking& xOwed, QString& xError) {
    if (!QDir().mkpath(Folder())) {
        xError = QStringLiteral("the folder %1 cannot be made").arg(Folder());
        return false;
    }
    const QString name = Folder() + StorePrefix(StoreKey(xOwed.Store.CO, xOwed.Store.Branch)) +
                         rtl::Now().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + QLatin1Char('-') +
                         QString::number(xOwed.Triggers.empty() ? 0 : xOwed.Triggers.front().RecID) +
                         QStringLiteral(".json");
    // A folder that cannot be synced after the rename still holds the file: it is kept.
    if (!os::WriteFileDurably(name, FileContent(xOwed), xError)) {
        return false;
    }
    xOwed.FileName = name;
    return true;
}

bool sysTSO_ForgetOwedMarking(const TOwedMarking& xOwed, QString& xError) {
    if (xOwed.FileName.isEmpty()) {
        return true;
    }
    // Not synced: a file that comes back after a crash finds its triggers marked, and goes then.
    QFile file(xOwed.FileName);
    if (!file.remove() && file.exists()) {
        xError = file.errorString();
        return false;
    }
    return true;
}

std::vector<TOwedMarking> sysTSO_OwedMarkings() {
    std::vector<TOwedMarking> owed;
    const QString folder = Folder();
    // The prefix is looked for by hand: a name filter is a wildcard compiled to a regular expression at each
    // listing, which cost the pass more than the rest of the look for owed markings.
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        if (!name.startsWith(kPrefix, Qt::CaseInsensitive)) {
            continue;
        }
        if (name.endsWith(kTemporary)) {
            // A kill between a kept file's sync and its rename leaves it whole beside its name: it is what it
            // would have been. One cut short was never kept: its batch was reported as sent again.
            const QString kept = folder + name.chopped(kTemporary.size());
            TOwedMarking x = FromFile(folder + name);
            if (x.Readable && !QFile::exists(kept) && QFile::rename(folder + name, kept)) {
                x.FileName = kept;
                owed.push_back(std::move(x));
            } else {
                QFile::remove(folder + name);
            }
            continue;
        }
        if (name.endsWith(QLatin1StringView(".json"))) {
            owed.push_back(FromFile(folder + name));
        }
    }
    return owed;
}

bool sysTSO_WriteOwedMarkings(const TOwedStore& xStore) {
    const QString key = StoreKey(xStore.CO, xStore.Branch);
    const QString prefix = StorePrefix(key);
    for (const TOwedMarking& x : sysTSO_OwedMarkings()) {
        const bool ours =
            QFileInfo(x.FileName).fileName().startsWith(prefix) ||
            (!(x.Store.CO + x.Store.Branch).isEmpty() && StoreKey(x.Store.CO, x.Store.Branch) == key);
        if (!ours) {
            continue;
        }
        if (!x.Readable) {
            // Which triggers were accepted is not known for sure: the store waits rather than send any of
            // them a second time.
            VisitFailure(
                QStringLiteral("Owed marking of an accepted Transaction Batch cannot be read: %1 is "
                               "damaged, and %2; nothing is sent to this store until it is put right: "
                               "mark its triggers \"9\" where they are still pending, then move the "
                               "file away (see the README)")
                    .arg(x.FileName, x.Triggers.empty() ? QStringLiteral("no trigger can be read from it")
                                                        : QStringLiteral("it names its triggers (") +
                                                              TriggerList(x.Triggers) + QLatin1Char(')')));
            return false;
        }
        if (Apply(x) == Applied::NotWritten) {
            return false;
        }
    }
    return true;
}

void sysTSO_ReportStrayOwedMarkings(const std::vector<TOwedStore>& xStores) {
    QStringList keys, prefixes;
    for (const TOwedStore& s : xStores) {
        keys.append(StoreKey(s.CO, s.Branch));
        prefixes.append(StorePrefix(keys.last()));
    }
    for (const TOwedMarking& x : sysTSO_OwedMarkings()) {
        const QString name = QFileInfo(x.FileName).fileName();
        const bool listed = (!(x.Store.CO + x.Store.Branch).isEmpty() &&
                             keys.contains(StoreKey(x.Store.CO, x.Store.Branch))) ||
                            std::any_of(prefixes.cbegin(), prefixes.cend(),
                                        [&name](const QString& p) { return name.startsWith(p); });
        if (listed) {
            continue; // a damaged one of a listed store is told of at its visit
        }
        const QString line =
            x.Readable
                ? QStringLiteral(
                      "An owed marking waits for a store that is no longer in the store list: company "
                      "%1, branch %2, %3, host %4, database %5, its triggers (%6) accepted at %7; "
                      "it stays in %8")
                      .arg(sj_Quoted(x.Store.CO), sj_Quoted(x.Store.Branch), sj_Quoted(x.Store.DisplayName),
                           sj_Quoted(x.Store.Host), sj_Quoted(x.Store.Database), TriggerList(x.Triggers),
                           x.AnsweredAt, x.FileName)
                : QStringLiteral("An owed marking cannot be read: it stays in %1").arg(x.FileName);
        syss_Failure(line, line, lmtWarning);
    }
}
