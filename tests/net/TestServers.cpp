/*
 * Test helpers for the network tests. ServerProcess starts a Python script as a child, passing it
 * a log path and any extra arguments, and blocks until the script prints its first line on
 * standard output, which it keeps; its destructor stops and reaps the script. ReadLog reads that
 * log back as one JSON object per line. RefusedPort and FullListener give loopback ports that
 * refuse connections or leave them unanswered, and ErrorKind names which net exception a captured
 * error holds.
 */
#include "TestServers.h"

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nettest {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace

ServerProcess::ServerProcess(const std::string& script, const std::string& logPath,
                             const std::vector<std::string>& arguments) {
    // The child's standard output goes into this pipe, and the parent only reads from it.
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    const platform::UniqueFd readEnd(out[0]);
    platform::UniqueFd writeEnd(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 1 becomes the pipe's write end and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Debian's interpreter, which has python3-aiosmtpd.
    std::string python = "/usr/bin/python3";
    std::vector<char*> argv{python.data(), const_cast<char*>(script.c_str()),
                            const_cast<char*>(logPath.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its own write end right away, so the only writer left is the child; once
    // the child closes its output, the read below sees end of file instead of blocking.
    writeEnd.Reset();
    if (rc != 0)
        throw std::runtime_error("cannot start " + script);
    // The first line comes once the server listens; give it a few seconds at most.
    char c;
    pollfd wait{readEnd.Get(), POLLIN, 0};
    // Each byte gets its own wait of up to 10 seconds. The loop stops at a newline, a timeout, end
    // of file or a failed read, and an empty result throws below.
    while (poll(&wait, 1, 10000) > 0 && read(readEnd.Get(), &c, 1) == 1 && c != '\n')
        first_line_ += c;
    if (first_line_.empty())
        throw std::runtime_error("no answer from " + script);
}

ServerProcess::~ServerProcess() {
    // SIGTERM is followed by a blocking waitpid, so the script is reaped before the destructor
    // returns.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::vector<QJsonObject> ReadLog(const std::string& path) {
    std::vector<QJsonObject> entries;
    std::ifstream in(path);
    std::string line;
    // A missing file yields no entries. A line that is not a JSON object becomes an empty object
    // rather than being skipped, so entry counts still match line counts.
    while (std::getline(in, line))
        entries.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return entries;
}

std::string LogPath(const std::string& name) {
    return std::string(std::getenv("HOME")) + "/" + name;
}

std::string ScriptPath(const std::string& name) {
    return std::string(NET_TEST_DIR) + "/" + name;
}

int RefusedPort() {
    // The socket is bound to port 0 so the kernel picks a free loopback port, but it never
    // listens, so connecting to that port is refused.
    const platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(0);
    bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    return BoundPort(fd.Get());
}

FullListener::FullListener() {
    listener_.Reset(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(0);
    bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    // A backlog of 0 asks for the smallest accept queue the kernel allows.
    listen(listener_.Get(), 0);
    port_ = BoundPort(listener_.Get());
    // Connections nobody accepts fill the queue; later handshakes get no answer.
    sockaddr_in target = Loopback(port_);
    // Four nonblocking connects that are never accepted. Their handshakes run in the background,
    // and the 50 ms sleep gives them time to fill the queue before the port is used.
    for (int i = 0; i < 4; ++i) {
        platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        connect(fd.Get(), reinterpret_cast<sockaddr*>(&target), sizeof target);
        fillers_.push_back(std::move(fd));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

FullListener::~FullListener() = default;

} // namespace nettest

#include "net/IdException.h"

namespace nettest {

// Rethrows the captured exception and returns the name of the first catch clause that matches.
// Clauses are tried in order, so a type that also derives from one listed later is still named by
// its own clause, and EIdException and the catch-all take whatever nothing above matched.
std::string ErrorKind(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const net::EIdHTTPProtocolException&) {
        return "EIdHTTPProtocolException";
    } catch (const net::EIdSMTPReplyError&) {
        return "EIdSMTPReplyError";
    } catch (const net::EIdConnectTimeout&) {
        return "EIdConnectTimeout";
    } catch (const net::EIdConnectError&) {
        return "EIdConnectError";
    } catch (const net::EIdReadTimeout&) {
        return "EIdReadTimeout";
    } catch (const net::EIdConnClosedGracefully&) {
        return "EIdConnClosedGracefully";
    } catch (const net::EIdSocketError&) {
        return "EIdSocketError";
    } catch (const net::EIdAnswerTooLarge&) {
        return "EIdAnswerTooLarge";
    } catch (const net::EIdMalformedAnswer&) {
        return "EIdMalformedAnswer";
    } catch (const net::EIdAlreadyConnected&) {
        return "EIdAlreadyConnected";
    } catch (const net::EIdException&) {
        return "EIdException";
    } catch (...) {
        return "other";
    }
}

} // namespace nettest
