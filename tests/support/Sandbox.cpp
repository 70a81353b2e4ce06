/*
 * Runs the rewards sandbox executable as a child process, learns the port it picked, and reads
 * back what it recorded. Start passes port 0 and a fresh record folder, then blocks until the
 * first output line reports the port. Port, BaseURL and SetAnswer depend on that port, so they
 * need Start first. Recorded requests come from the folder's *-request.json and *-body.txt files
 * in name order. Stop, also run by the destructor, uses terminate and then kill. UnusedPort asks
 * the system for a loopback port and releases it at once.
 */
#include "tests/support/Sandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/HttpClient.h"

namespace vtatest {

SandboxProcess::~SandboxProcess() {
    Stop();
}

void SandboxProcess::Start(const QStringList& extraArgs) {
    if (fProcess.state() != QProcess::NotRunning) {
        throw std::runtime_error("sandbox already started");
    }
    // --port 0 lets the sandbox take any free port, which it then reports on stdout.
    QStringList args{QStringLiteral("--port"),       QStringLiteral("0"),        QStringLiteral("--base"),
                     QString::fromLatin1(kBasePath), QStringLiteral("--record"), fRecordDir.path()};
    args += extraArgs;
    // Forwarding stderr keeps the read channel for stdout alone, so the first line read is the
    // port report.
    fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fProcess.start(QStringLiteral(VTA_SANDBOX_EXE), args);
    if (!fProcess.waitForStarted(10000)) {
        throw std::runtime_error("sandbox did not start: " + fProcess.errorString().toStdString());
    }
    // A single 10 s deadline covers all the waits for the port line. On a timeout or a failed
    // read, the process is stopped before the throw, so no sandbox is left running.
    QDeadlineTimer deadline(10000);
    while (!fProcess.canReadLine()) {
        if (deadline.hasExpired() || !fProcess.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            Stop();
            throw std::runtime_error("sandbox did not report its port");
        }
    }
    const QString line = QString::fromLatin1(fProcess.readLine()).trimmed();
    bool ok = false;
    // mid(13) skips the 13 characters of "listening on ", so "listening on 41237" gives 41237. Any
    // other line leaves ok false and leads to the throw.
    fPort = line.startsWith(QLatin1String("listening on ")) ? line.mid(13).toInt(&ok) : 0;
    if (!ok || fPort <= 0) {
        Stop();
        throw std::runtime_error("unexpected sandbox output: " + line.toStdString());
    }
}

// Returns at once when nothing runs, so Stop may follow a failed Start or run twice.
void SandboxProcess::Stop() {
    if (fProcess.state() == QProcess::NotRunning) {
        return;
    }
    fProcess.terminate();
    if (!fProcess.waitForFinished(5000)) {
        fProcess.kill();
        fProcess.waitForFinished(5000);
    }
}

QString SandboxProcess::BaseURL() const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(fPort).arg(QString::fromLatin1(kBasePath));
}

// Matches names ending in suffix, sorts them by name and returns full paths.
QStringList SandboxProcess::RecordFiles(const QString& suffix) const {
    QDir dir(fRecordDir.path());
    QStringList files = dir.entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name);
    for (QString& f : files) {
        f = dir.filePath(f);
    }
    return files;
}

QStringList SandboxProcess::RecordedBodies() const {
    QStringList bodies;
    // Listed by their request files, which are complete once they exist.
    for (QString f : RecordFiles(QStringLiteral("-request.json"))) {
        // The body file shares the request file's prefix. A body file that cannot be opened gives
        // an empty string, so each request file still yields one entry.
        f.replace(QLatin1String("-request.json"), QLatin1String("-body.txt"));
        QFile file(f);
        bodies << (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
    }
    return bodies;
}

QList<QJsonObject> SandboxProcess::RecordedRequests() const {
    QList<QJsonObject> requests;
    for (const QString& f : RecordFiles(QStringLiteral("-request.json"))) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly)) {
            // Content that is not a JSON object gives an empty object, while a file that cannot be
            // opened is skipped.
            requests << QJsonDocument::fromJson(file.readAll()).object();
        }
    }
    return requests;
}

QStringList SandboxProcess::HeaderValues(const QJsonObject& request, const QString& name) {
    QStringList values;
    for (const QJsonValue& h : request.value(QLatin1String("headers")).toArray()) {
        // Every matching header is collected, so a header sent twice gives both values in order.
        if (h[QLatin1String("name")].toString().compare(name, Qt::CaseInsensitive) == 0) {
            values << h[QLatin1String("value")].toString();
        }
    }
    return values;
}

// The new answer goes as a JSON POST to the sandbox's /__control path, with a missing body sent as
// JSON null. Both timeouts are 5 s, and any status other than 200 throws.
void SandboxProcess::SetAnswer(int status, const std::optional<QString>& body, int delayMs, int trickleMs) {
    QJsonObject control{{QStringLiteral("status"), status},
                        {QStringLiteral("delayMs"), delayMs},
                        {QStringLiteral("trickleMs"), trickleMs}};
    control.insert(QStringLiteral("body"), body ? QJsonValue(*body) : QJsonValue(QJsonValue::Null));
    net::HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = BaseURL() + QStringLiteral("/__control");
    request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    request.body = QJsonDocument(control).toJson(QJsonDocument::Compact);
    request.connectTimeoutMs = 5000;
    request.responseTimeoutMs = 5000;
    if (net::HttpClient().Execute(request).statusCode != 200) {
        throw std::runtime_error("sandbox refused the control request");
    }
}

// Binding to port 0 makes the system choose a free loopback port, which getsockname reads back.
// The socket is closed before the return so the port is free for the caller, and a port of 0
// throws.
int UnusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    if (port == 0) {
        throw std::runtime_error("no free port");
    }
    return port;
}

} // namespace vtatest
