// Loopback stand-in for the rewards platform: records every request it is sent and answers as told.
//
//   rewards-sandbox --port N --base /some/base --record DIR [--status S] [--body TEXT] [--delay-ms N]
//                   [--trickle-ms N]
//
// Port 0 takes any free port. Once listening it prints "listening on <port>". POST <base>/__control with
// {"status":S,"body":"...","delayMs":N,"trickleMs":N} changes the answer of a running sandbox (each member
// optional; "body": null brings back the default body). A trickle above 0 sends the status and then one
// blank every that many milliseconds, never ending the answer. SIGTERM or SIGINT stops it.
//
// Each POST to one of the six resources is kept in DIR as NNNN-request.json (method, path, headers and body
// as sent) and NNNN-body.txt (the exact body bytes), numbered from 0001 in arrival order. The default answer
// is 201 {"status":"accepted","batchId":"<n>"}; other paths get 404.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Answer {
    int status = 201;
    std::optional<std::string> body; // empty: the default body
    int delayMs = 0;
    int trickleMs = 0;
};

struct Options {
    int port = 0;
    std::string base;
    std::string recordDir;
    Answer answer;
};

const std::set<std::string> kResources = {
    "transaction/transaction-batch", "transaction/daily-totals", "transaction/transaction-control-batch",
    "transaction/product",           "transaction/redeem",       "transaction/load-funds",
};

std::mutex gMutex;
std::condition_variable gWake;
std::atomic<bool> gStopping{false};
Answer gAnswer;
int gCount = 0;

// The request bytes as they came off the wire; the server library decodes %XX in header values, and the
// recording has to show what the client really sent.
thread_local const std::string* tRawRequest = nullptr;

class RawSocketStream : public httplib::Stream {
public:
    RawSocketStream(int sock, time_t readSec, time_t writeSec)
        : fSock(sock), fReadMs(static_cast<int>(readSec * 1000)),
          fWriteMs(static_cast<int>(writeSec * 1000)) {}

    bool is_readable() const override { return Wait(POLLIN, fReadMs); }
    bool is_writable() const override { return Wait(POLLOUT, fWriteMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (!is_readable()) {
            return -1;
        }
        const ssize_t n = recv(fSock, ptr, size, 0);
        if (n > 0) {
            fRaw.append(ptr, static_cast<size_t>(n));
        }
        return n;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        return send(fSock, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    int socket() const override { return fSock; }

    const std::string& Raw() const { return fRaw; }

private:
    bool Wait(short events, int timeoutMs) const {
        pollfd p{fSock, events, 0};
        int rc = 0;
        do {
            rc = poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        return rc > 0;
    }

    void Address(bool remote, std::string& ip, int& port) const {
        sockaddr_in addr{};
        socklen_t length = sizeof addr;
        auto* a = reinterpret_cast<sockaddr*>(&addr);
        if ((remote ? getpeername(fSock, a, &length) : getsockname(fSock, a, &length)) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(addr.sin_port);
        }
    }

    int fSock;
    int fReadMs;
    int fWriteMs;
    std::string fRaw;
};

// One request per connection, read through a stream that keeps the raw bytes.
class RecordingServer : public httplib::Server {
private:
    bool process_and_close_socket(int sock) override {
        RawSocketStream stream(sock, read_timeout_sec_, write_timeout_sec_);
        tRawRequest = &stream.Raw();
        bool closed = false;
        const bool ok = process_request(stream, true, closed, [](httplib::Request&) {});
        tRawRequest = nullptr;
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return ok;
    }
};

// Header lines of the raw request head, names and values as sent (blanks around the value dropped).
std::vector<std::pair<std::string, std::string>> RawHeaders(const std::string& raw) {
    std::vector<std::pair<std::string, std::string>> headers;
    const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    size_t start = head.find("\r\n"); // past the request line
    while (start != std::string::npos) {
        start += 2;
        const size_t end = head.find("\r\n", start);
        const std::string line =
            head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        headers.emplace_back(line.substr(0, colon), value);
    }
    return headers;
}

[[noreturn]] void Usage(const std::string& problem) {
    std::cerr << "rewards-sandbox: " << problem << "\n"
              << "usage: rewards-sandbox --port N --base /some/base --record DIR [--status S] [--body TEXT]"
                 " [--delay-ms N] [--trickle-ms N]\n";
    std::exit(2);
}

int ToInt(const std::string& text, const std::string& option) {
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size()) {
            return value;
        }
    } catch (const std::exception&) {
    }
    Usage("bad number for " + option + ": " + text);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            Usage("missing value for " + arg);
        }
        const std::string value = argv[++i];
        if (arg == "--port") {
            o.port = ToInt(value, arg);
        } else if (arg == "--base") {
            o.base = value;
        } else if (arg == "--record") {
            o.recordDir = value;
        } else if (arg == "--status") {
            o.answer.status = ToInt(value, arg);
        } else if (arg == "--body") {
            o.answer.body = value;
        } else if (arg == "--delay-ms") {
            o.answer.delayMs = ToInt(value, arg);
        } else if (arg == "--trickle-ms") {
            o.answer.trickleMs = ToInt(value, arg);
        } else {
            Usage("unknown option " + arg);
        }
    }
    // "/api/" and "api" both mean "/api"; "/" means the root.
    if (o.base.empty() || o.base.front() != '/') {
        o.base.insert(o.base.begin(), '/');
    }
    while (!o.base.empty() && o.base.back() == '/') {
        o.base.pop_back();
    }
    return o;
}

std::string ZeroPadded(int n, int width) {
    std::string s = std::to_string(n);
    return std::string(s.size() < static_cast<size_t>(width) ? width - s.size() : 0, '0') + s;
}

void Record(const std::string& dir, int number, const httplib::Request& req) {
    if (dir.empty()) {
        return;
    }
    const std::filesystem::path folder(dir);
    const std::string stem = ZeroPadded(number, 4);
    nlohmann::ordered_json headers = nlohmann::ordered_json::array();
    for (const auto& [name, value] : RawHeaders(tRawRequest ? *tRawRequest : std::string())) {
        headers.push_back({{"name", name}, {"value", value}});
    }
    nlohmann::ordered_json record = {
        {"method", req.method}, {"path", req.target}, {"headers", headers}, {"body", req.body}};
    {
        std::ofstream body(folder / (stem + "-body.txt"), std::ios::binary);
        body << req.body;
    }
    // Written last and renamed into place, so a reader that sees it sees the whole request.
    const auto tmp = folder / (stem + "-request.json.tmp");
    {
        std::ofstream out(tmp, std::ios::binary);
        out << record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    }
    std::filesystem::rename(tmp, folder / (stem + "-request.json"));
}

void Control(const httplib::Request& req, httplib::Response& res) {
    const auto json = nlohmann::json::parse(req.body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        res.status = 400;
        res.set_content(R"({"status":"bad control request"})", "application/json");
        return;
    }
    {
        std::lock_guard lock(gMutex);
        if (auto it = json.find("status"); it != json.end() && it->is_number_integer()) {
            gAnswer.status = it->get<int>();
        }
        if (auto it = json.find("body"); it != json.end()) {
            gAnswer.body =
                it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
        }
        if (auto it = json.find("delayMs"); it != json.end() && it->is_number_integer()) {
            gAnswer.delayMs = it->get<int>();
        }
        if (auto it = json.find("trickleMs"); it != json.end() && it->is_number_integer()) {
            gAnswer.trickleMs = it->get<int>();
        }
    }
    res.status = 200;
    res.set_content(R"({"status":"ok"})", "application/json");
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    gAnswer = options.answer;
    if (!options.recordDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.recordDir, ec);
    }

    // Signals go to one thread that stops the server; the others never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a client that gave up must not end the server

    RecordingServer server;
    const std::string base = options.base;
    const std::string recordDir = options.recordDir;
    server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.target.substr(0, req.target.find('?'));
        if (path == base + "/__control") {
            Control(req, res);
            return;
        }
        const std::string prefix = base + "/";
        if (path.compare(0, prefix.size(), prefix) != 0 ||
            kResources.count(path.substr(prefix.size())) == 0) {
            res.status = 404;
            res.set_content(R"({"status":"not found"})", "application/json");
            return;
        }
        Answer answer;
        int number = 0;
        {
            std::lock_guard lock(gMutex);
            number = ++gCount;
            answer = gAnswer;
            // Recorded under the lock, so the files are numbered in arrival order.
            Record(recordDir, number, req);
        }
        if (answer.delayMs > 0) {
            std::unique_lock lock(gMutex);
            gWake.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [] { return gStopping.load(); });
        }
        res.status = answer.status;
        if (answer.trickleMs > 0) {
            // Never silent for long, never done: only a limit on the whole request ends it.
            const int trickleMs = answer.trickleMs;
            res.set_chunked_content_provider(
                "application/json", [trickleMs](size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(gMutex);
                    if (gWake.wait_for(lock, std::chrono::milliseconds(trickleMs),
                                       [] { return gStopping.load(); })) {
                        return false;
                    }
                    lock.unlock();
                    return sink.write(" ", 1);
                });
            return;
        }
        res.set_content(answer.body ? *answer.body
                                    : R"({"status":"accepted","batchId":")" + std::to_string(number) + "\"}",
                        "application/json");
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "rewards-sandbox: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }

    std::atomic<bool> listenDone{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        {
            std::lock_guard lock(gMutex);
            gStopping = true;
        }
        gWake.notify_all();
        while (!server.is_running() && !listenDone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!listenDone) {
            server.stop();
        }
    });

    std::cout << "listening on " << port << std::endl;
    const bool ok = server.listen_after_bind();
    listenDone = true;
    if (!gStopping) {
        // Listening ended by itself: wake the signal thread so that it can be joined.
        kill(getpid(), SIGTERM);
    }
    stopper.join();
    return ok || gStopping ? 0 : 1;
}
