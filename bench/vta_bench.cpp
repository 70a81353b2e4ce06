// In-process figures of the upload, printed as "name value" lines; nothing is asserted.
//
//   vta_bench batch  <store folder> [repeat]   building and writing the text of the first pending batch,
//                                              with every read answered from memory and no log file
//   vta_bench select <store folder> [repeat]   the pending-trigger selection on the store
//   vta_bench statement <folder>               processor time of a 16,000-row insert alone, and first in a
//                                              batch of two statements (a value's cost must not grow with
//                                              the batch: once each was bound by a search of its names)
//
// The folder holds store.db (bench/store.py). The batch figure replays the store's answers: the first
// build reads the store for real and keeps each statement's result, the timed builds get those results
// back, so only the field look-ups, the JSON document and its text are timed.

#include <QApplication>
#include <QHash>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sqlite3.h>
#include <vector>

#include "foundation/DataModules.h"
#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/db/Database.h"
#include "platform/db/engines/Engine.h"
#include "platform/db/engines/SqliteEngine.h"
#include "platform/os/Machine.h"
#include "platform/os/Memory.h"
#include "platform/os/TimeZone.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "upload/SysTSOControl.h"
#include "upload/SysTamsora.h"

namespace {

// Forwards to the store's engine and keeps every result; once replaying, a statement seen before gets
// its kept result without touching the store.
class ReplayEngine : public db::Engine {
public:
    explicit ReplayEngine(std::unique_ptr<db::Engine> inner) : fInner(std::move(inner)) {}
    void Replay() { fReplay = true; }

    void Open() override { fInner->Open(); }
    void Close() override { fInner->Close(); }
    bool IsOpen() const override { return fInner->IsOpen(); }
    void SetAutoCommit(bool on) override { fInner->SetAutoCommit(on); }
    void StartTransaction() override { fInner->StartTransaction(); }
    void Commit() override { fInner->Commit(); }
    void Rollback() override { fInner->Rollback(); }
    db::ResultSet Run(const QString& sql, const std::vector<db::Param>& params, bool wantRows) override {
        if (fReplay) {
            const auto kept = fResults.constFind(sql);
            if (kept != fResults.constEnd()) {
                return *kept;
            }
        }
        db::ResultSet result = fInner->Run(sql, params, wantRows);
        fResults.insert(sql, result);
        return result;
    }

private:
    std::unique_ptr<db::Engine> fInner;
    QHash<QString, db::ResultSet> fResults;
    bool fReplay = false;
};

void OpenPendingTriggers() {
    sysTSO_CO = QStringLiteral("CO1");
    sysTSO_Branch = QStringLiteral("BR1");
    sysTSO_SetTriggerQuery();
    gData->qryTamsora.Open();
}

// The batch as the upload builds it and as the client sends it: the request text, then the body.
qsizetype BuildAndWriteBatch() {
    st_CreateQuery(gData->Vantora);
    nlohmann::ordered_json transactions = nlohmann::ordered_json::array();
    nlohmann::ordered_json batch = nlohmann::ordered_json::object();
    if (!st_CreateTransactionBatch(transactions)) {
        throw rtl::Exception(QStringLiteral("the batch could not be built"));
    }
    batch["transactions"] = std::move(transactions);
    st_APIRequest = TamsoraJSONText(batch);
    const QByteArray body = st_APIRequest.toLatin1();
    st_CloseQuery();
    return body.size();
}

double MedianMs(int repeat, const std::function<void()>& op) {
    std::vector<double> ms;
    for (int i = 0; i < repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        op();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void SetUp(const QString& folder) {
    SetProcessFormats();
    auto& engine = db::DefaultEngine();
    engine.kind = db::EngineKind::SQLite;
    engine.baseFolder = folder;
    ui::Application::SetExeName(folder + QStringLiteral("/vtaTSOSvr"));
    os::SetExecutableFileVersion(os::FileVersion{1, 0, 0, 0});
    dm_CreateDataModules();
    gSuite = QStringLiteral("VANTORA");
    gEXEName = QStringLiteral("vtaTSOSvr");
    sfg_InitGlobalVars();
    gLogPath.clear(); // no log file: lines are formatted and dropped
}

void TearDown() {
    dm_FreeDataModules();
    sfg_FreeGlobalVars();
}

int Batch(const QString& folder, int repeat) {
    auto replay = std::make_unique<ReplayEngine>(
        std::make_unique<db::SqliteEngine>(folder + QStringLiteral("/store.db")));
    ReplayEngine* engine = replay.get();
    gData->Vantora.AutoCommit = false;
    gData->Vantora.OpenWith(std::move(replay));
    OpenPendingTriggers();
    st_InitVars();
    st_DefCashAccount = QStringLiteral("CASH");
    st_TamsoraPartnerNo = QStringLiteral("P-1001");
    const qsizetype bytes = BuildAndWriteBatch(); // reads the store once
    engine->Replay();
    const double ms = MedianMs(repeat, [] { BuildAndWriteBatch(); });
    std::printf("batch_documents %d\nbatch_bytes %lld\nbatch_build_write_ms %.4f\n",
                gData->qryTamsora.RecordCount(), static_cast<long long>(bytes), ms);
    return 0;
}

int Select(const QString& folder, int repeat) {
    gData->ConnectDB_VTA(QString(), folder, QStringLiteral("store"), QStringLiteral("svc"),
                         QStringLiteral("store-secret"), QStringLiteral("N"));
    OpenPendingTriggers(); // warms the page cache
    const double ms = MedianMs(repeat, [] { OpenPendingTriggers(); });
    std::printf("select_rows %d\nselect_ms %.4f\n", gData->qryTamsora.RecordCount(), ms);
    return 0;
}

double ThreadCpuMs(const std::function<void()>& op) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    op();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6;
}

int Statement(const QString& folder) {
    const QByteArray file = (folder + QStringLiteral("/statement.db")).toUtf8();
    std::remove(file.constData());
    sqlite3* made = nullptr;
    const bool created =
        sqlite3_open(file.constData(), &made) == SQLITE_OK &&
        sqlite3_exec(made, "CREATE TABLE Item (Code TEXT PRIMARY KEY, Name TEXT, Qty INTEGER)", nullptr,
                     nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(made);
    if (!created) {
        std::fprintf(stderr, "vta_bench: cannot create %s\n", file.constData());
        return 1;
    }
    QString insert = QStringLiteral("INSERT INTO Item (Code, Name, Qty) VALUES ");
    for (int i = 0; i < 16000; ++i) {
        insert += QStringLiteral("%1('C%2', 'name %2', %2)").arg(QLatin1StringView(i == 0 ? "" : ",")).arg(i);
    }
    db::Connection c;
    c.OpenWith(std::make_unique<db::SqliteEngine>(QString::fromUtf8(file)));
    const auto run = [&c](const QString& text) {
        db::Query q(&c);
        q.SQL << text;
        q.Execute();
    };
    const auto best = [&](const QString& text) {
        double ms = 0;
        for (int round = 0; round < 3; ++round) {
            run(QStringLiteral("DELETE FROM Item"));
            const double took = ThreadCpuMs([&] { run(text); });
            ms = round == 0 ? took : std::min(ms, took);
        }
        return ms;
    };
    const double alone = best(insert);
    const double first =
        best(insert + QStringLiteral(" ;\r\nUPDATE Item SET Name = 'first' WHERE Qty = 0 ;"));
    c.Close();
    std::remove(file.constData());
    std::printf("statement_alone_ms %.4f\nstatement_in_batch_ms %.4f\n", alone, first);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // The process is set up as the program sets itself up.
    os::KeepFreedMemory(2 << 20);
    os::ReadTimeZoneOnce();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3 || (args[1] != u"batch" && args[1] != u"select" && args[1] != u"statement")) {
        std::fprintf(stderr, "usage: vta_bench batch|select|statement <store folder> [repeat]\n");
        return 2;
    }
    const int repeat = args.size() > 3 ? std::max(1, args[3].toInt()) : 20;
    // A box would wait for an operator: report it and stop instead.
    ui::TestResponder responder;
    responder.answer = [](const ui::ResponderRecord& box) -> int {
        std::fprintf(stderr, "vta_bench: %s: %s\n", qPrintable(box.kind), qPrintable(box.text));
        std::exit(3);
    };
    int rc = 1;
    SetUp(args[2]);
    try {
        rc = args[1] == u"batch"    ? Batch(args[2], repeat)
             : args[1] == u"select" ? Select(args[2], repeat)
                                    : Statement(args[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vta_bench: %s\n", qPrintable(rtl::ErrorMessage(e)));
    }
    gData->qryTamsora.Close();
    st_CloseQuery();
    TearDown();
    return rc;
}
