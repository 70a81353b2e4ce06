#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace vtatest {

// The rewards platform sandbox run as a process on 127.0.0.1, recording into a fresh folder.
class SandboxProcess {
public:
    static constexpr const char* kBasePath = "/rewards/api";

    SandboxProcess() = default;
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    // Starts it on a free port with the given extra arguments (e.g. --status 400); throws when it fails.
    void Start(const QStringList& extraArgs = {});
    // SIGTERM, then a kill when it does not end in time.
    void Stop();

    int Port() const { return fPort; }
    // "http://127.0.0.1:<port>/rewards/api", without a trailing "/".
    QString BaseURL() const;
    QString RecordDir() const { return fRecordDir.path(); }

    // What arrived so far, in arrival order: the exact bodies, and each request's
    // {"method","path","headers":[{"name","value"}...],"body"}.
    QStringList RecordedBodies() const;
    QList<QJsonObject> RecordedRequests() const;
    // The values of a header in one recorded request (names compared without regard to case).
    static QStringList HeaderValues(const QJsonObject& request, const QString& name);

    // Changes the answer of the running sandbox; no body brings back its default body. A trickle sends
    // the status and then a blank every trickleMs, never ending the answer.
    void SetAnswer(int status, const std::optional<QString>& body = std::nullopt, int delayMs = 0,
                   int trickleMs = 0);

private:
    QStringList RecordFiles(const QString& suffix) const;

    QProcess fProcess;
    QTemporaryDir fRecordDir;
    int fPort = 0;
};

// A loopback port on which nobody listens (free a moment ago).
int UnusedPort();

} // namespace vtatest
