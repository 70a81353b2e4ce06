#pragma once

#include <QString>
#include <atomic>
#include <thread>
#include <vector>

namespace vtatest {

// A socket listening on 127.0.0.1 at a port of the system's choice; throws when it cannot listen.
int ListenOnLoopback(int& port);

// A loopback TCP server that takes every connection and never says a word: a SQL Server whose login is
// never answered.
class SilentServer {
public:
    // Throws when it cannot listen.
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return fPort; }
    // Connections taken so far.
    int Connections() const { return fConnections.load(); }

private:
    int fListener = -1;
    int fPort = 0;
    std::vector<int> fClients;
    std::atomic<int> fConnections{0};
    std::thread fAccepting;
};

// The SQL Server driver of the settings, or the FreeTDS library itself when no driver of that name is
// registered; empty when FreeTDS is not installed.
QString FreeTdsDriver();

} // namespace vtatest
