/*
 * Provides a loopback listener that accepts connections and never writes, plus a lookup for an
 * ODBC driver for SQL Server. SilentServer's constructor listens and then starts a thread that
 * accepts until accept fails. The destructor's shutdown makes accept fail; the destructor then
 * joins the thread and only after that closes the listener and every accepted client.
 * FreeTdsDriver looks for the driver named in default EngineSettings among the registered ODBC
 * drivers, then falls back to libtdsodbc.so in a few library folders.
 */
#include "tests/support/SilentServer.h"

#include "platform/db/Database.h"

#include <QFileInfo>
#include <netinet/in.h>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vtatest {

// Binding to port 0 lets the system choose the port, which is read back into port. SOCK_CLOEXEC
// keeps the socket out of child processes.
int ListenOnLoopback(int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    return listener;
}

SilentServer::SilentServer() {
    fListener = ListenOnLoopback(fPort);
    // Accepted clients stay open and are never read, so a client waits for a greeting that never
    // comes. fConnections is atomic because Connections() reads it from another thread.
    fAccepting = std::thread([this] {
        for (int client; (client = ::accept(fListener, nullptr, nullptr)) >= 0;) {
            fClients.push_back(client);
            ++fConnections;
        }
    });
}

SilentServer::~SilentServer() {
    ::shutdown(fListener, SHUT_RDWR); // ends the accept
    // The listener is closed only after the join, so its descriptor is not closed while accept may
    // still be using it.
    fAccepting.join();
    ::close(fListener);
    for (const int client : fClients) {
        ::close(client);
    }
}

QString FreeTdsDriver() {
    SQLHENV env = SQL_NULL_HENV;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    const QString wanted = db::EngineSettings{}.odbcDriver;
    bool registered = false;
    SQLCHAR name[256];
    SQLCHAR attributes[1024];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    // SQL_FETCH_FIRST and then SQL_FETCH_NEXT walk the registered drivers until the call stops
    // succeeding, and the walk continues past a match.
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
         SQL_SUCCEEDED(SQLDriversA(env, direction, name, sizeof name, &nameLength, attributes,
                                   sizeof attributes, &attributesLength));
         direction = SQL_FETCH_NEXT) {
        registered = registered || QString::fromUtf8(reinterpret_cast<const char*>(name)) == wanted;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (registered) {
        return wanted;
    }
    // Without a registered driver of that name, the first folder holding libtdsodbc.so wins. An
    // empty result means none was found.
    for (const char* folder :
         {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc"}) {
        const QString library = QString::fromUtf8(folder) + QStringLiteral("/libtdsodbc.so");
        if (QFileInfo::exists(library)) {
            return library;
        }
    }
    return QString();
}

} // namespace vtatest
