/*
 * Gives tests a Unix-socket peer, either on a thread of the test process or in a forked child
 * under another uid. Both are listening before their constructors return, so a client can connect
 * at once. The thread waits for a connection that sends a byte, wraps it in a Connection and runs
 * the script once. The child passes received bytes back through a pipe, which stop_and_collect()
 * empties after killing it.
 */
#include "support/scripted_server.hpp"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/pipe.hpp"

namespace nuvra::testing {
namespace {

sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit too, so a path exactly as long as sun_path is refused: with its
    // 108 bytes on Linux, 107 characters is the limit.
    if (path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

UniqueFd listen_at(const sockaddr_un& address) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        return UniqueFd();
    }
    return fd;
}

}  // namespace

std::string Connection::read_request() {
    std::string request;
    char buffer[4096];
    // The whole text is searched after each receive, so a terminator split between two receives is
    // still found. Bytes after the head that came in the same receive are returned with it.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
}

std::string Connection::read_some(std::size_t count) {
    std::string bytes(count, '\0');
    const ssize_t n = ::recv(fd_.get(), bytes.data(), count, 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

void Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // whole test process.
        const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;  // the client went away; the test's assertions on its output tell the rest
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Connection::send_bytewise(std::string_view bytes) {
    for (const char byte : bytes) {
        send(std::string_view(&byte, 1));
        // SIOCOUTQ counts the bytes the client has not received yet.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int unread = 1;
        while (::ioctl(fd_.get(), SIOCOUTQ, &unread) == 0 && unread > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
}

void Connection::close() {
    fd_.reset();
}

ScriptedServer::ScriptedServer(std::string path, Script script)
    : path_(std::move(path)), script_(std::move(script)), listener_(listen_at(address_of(path_))) {
    if (!listener_) {
        throw std::runtime_error("cannot listen at " + path_);
    }
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    stopping_ = true;
    thread_.join();
    ::unlink(path_.c_str());
}

void ScriptedServer::serve() {
    while (!stopping_) {
        pollfd ready{listener_.get(), POLLIN, 0};
        // The 20 ms limit lets the loop look at stopping_ again when no client comes, so the
        // destructor's join can finish.
        if (::poll(&ready, 1, 20) <= 0) {
            continue;
        }
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) {
            continue;
        }
        char first = 0;
        // Peeking leaves the byte queued, so the script still reads the request from its start.
        if (::recv(fd.get(), &first, 1, MSG_PEEK) <= 0) {
            continue;  // a probe: connected and closed without a request
        }
        Connection connection(std::move(fd));
        script_(connection);
        return;
    }
}

ScriptedServer::Script answer_with(std::string response, std::string* request) {
    return [response = std::move(response), request](Connection& connection) {
        std::string got = connection.read_request();
        if (request != nullptr) {
            *request = std::move(got);
        }
        connection.send(response);
    };
}

ForeignServer::ForeignServer(const std::string& path, uid_t uid) {
    const sockaddr_un address = address_of(path);
    auto [report_read, report_write] = make_pipe();
    auto [ready_read, ready_write] = make_pipe();
    pid_ = ::fork();
    if (pid_ == 0) {
        report_read.reset();
        ready_read.reset();
        // The group goes first, because after setuid to an ordinary user the process may no longer
        // change it.
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
            ::_exit(1);
        }
        const UniqueFd listener = listen_at(address);
        if (!listener) {
            ::_exit(1);
        }
        (void)::write(ready_write.get(), "r", 1);
        for (;;) {
            const UniqueFd client(::accept(listener.get(), nullptr, nullptr));
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(client.get(), buffer, sizeof buffer)) > 0) {
                (void)::write(report_write.get(), buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // The parent must drop its write ends: otherwise the read below would block forever if the
    // child exited early, and stop_and_collect() would never reach end of file.
    report_write.reset();
    ready_write.reset();
    received_ = std::move(report_read);
    char byte = 0;
    const bool listening = ::read(ready_read.get(), &byte, 1) == 1;
    if (!listening) {
        throw std::runtime_error("the foreign server could not listen at " + path);
    }
}

ForeignServer::~ForeignServer() {
    (void)stop_and_collect();
}

std::string ForeignServer::stop_and_collect() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // A later call, such as the destructor's, then skips the kill, which must not run with -1:
        // that would signal every process the caller may signal.
        pid_ = -1;
    }
    std::string bytes;
    char buffer[4096];
    ssize_t n = 0;
    while (received_ && (n = ::read(received_.get(), buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace nuvra::testing
