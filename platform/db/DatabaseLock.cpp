#include "platform/db/DatabaseLock.h"

#include "platform/db/engines/Engine.h"
#include "platform/os/InstanceLock.h"
#include "platform/rtl/Exceptions.h"

#include <QFileInfo>

namespace db {

namespace {

// The lock's statement gives up at once when another session holds it; this only bounds a server that
// takes the statement and never answers.
constexpr int kStatementSeconds = 30;

} // namespace

DatabaseLock::DatabaseLock(const QString& name, const EngineSettings& engine,
                           const ConnectionSettings& settings) {
    if (engine.kind == EngineKind::SQLite) {
        LockFile(name, engine, settings);
    } else {
        LockInServer(name, engine, settings);
    }
}

DatabaseLock::~DatabaseLock() =
    default; // the file's lock goes with its handle, the server's with its session

void DatabaseLock::LockFile(const QString& name, const EngineSettings& engine,
                            const ConnectionSettings& settings) {
    // Beside the real file, through any symbolic link of the file or its folders: every spelling finds
    // it, and so does every path to a folder mounted twice, where the lock file is the same file too.
    const QFileInfo given(SqliteFileName(engine, settings));
    const QFileInfo file(given.canonicalFilePath());
    if (!file.isFile()) {
        // Nothing serves a file that is not there; nothing is made beside a name that is wrong.
        fState = State::NotReached;
        fError = QStringLiteral("%1 is not there").arg(given.absoluteFilePath());
        fWhere = given.absoluteFilePath();
        return;
    }
    fFile = std::make_unique<os::InstanceLock>(file.absolutePath() + QLatin1Char('/') + name +
                                                   QStringLiteral("-lock"),
                                               file.fileName() + QStringLiteral(".lock"));
    fWhere = fFile->FileName();
    fHolderPid = fFile->HolderPid();
    fError = fFile->Error();
    fState = fFile->Held() ? State::Held : fFile->HeldByAnother() ? State::HeldByAnother : State::Refused;
    if (!fFile->Held()) {
        fFile.reset();
    }
}

void DatabaseLock::LockInServer(const QString& name, const EngineSettings& engine,
                                const ConnectionSettings& settings) {
    // Application locks belong to the database they are taken in; one owned by the session lasts until
    // the session ends, however the process ends.
    fWhere = QStringLiteral("the application lock %1 of the database %2 on %3")
                 .arg(name, settings.database, settings.server);
    fSession = std::make_unique<Connection>();
    fSession->Name = QStringLiteral("Instance lock");
    fSession->CommandTimeout = kStatementSeconds;
    try {
        fSession->OpenWith(CreateEngine(engine, settings, 1433));
    } catch (const std::exception& e) {
        fSession.reset();
        fState = State::NotReached;
        fError = rtl::ErrorMessage(e);
        return;
    }
    QString resource = name;
    resource.replace(QLatin1Char('\''), QStringLiteral("''"));
    int answer = -999;
    try {
        Query lock(fSession.get());
        lock.ParamCheck = false;
        lock.SQL = {QStringLiteral("SET NOCOUNT ON;"), QStringLiteral("DECLARE @Result int;"),
                    QStringLiteral("EXEC @Result = sp_getapplock @Resource = N'%1', @LockMode = 'Exclusive', "
                                   "@LockOwner = 'Session', @LockTimeout = 0;")
                        .arg(resource),
                    QStringLiteral("SELECT @Result AS Result;")};
        lock.Open();
        answer = lock.FieldByName(QStringLiteral("Result")).AsInteger();
    } catch (const std::exception& e) {
        fError = rtl::ErrorMessage(e);
    }
    // 0 and 1: granted; -1: another session holds it (the time-out of 0 ms ran out).
    fState = answer >= 0 ? State::Held : answer == -1 ? State::HeldByAnother : State::Refused;
    if (fState == State::Refused && fError.isEmpty()) {
        fError = QStringLiteral("sp_getapplock answered %1").arg(answer);
    }
    if (fState != State::Held) {
        fSession.reset();
    }
}

} // namespace db
