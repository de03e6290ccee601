#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "system/unique_fd.hpp"

namespace nuvra::testing {

// One accepted connection that carries a request, as a script sees it.
class Connection {
  public:
    explicit Connection(UniqueFd fd) : fd_(std::move(fd)) {}

    // Reads up to the end of the request head (or the client's close) and returns it.
    std::string read_request();
    // Reads `count` bytes of the request, leaving the rest unread.
    std::string read_some(std::size_t count);
    void send(std::string_view bytes);
    // Sends one byte at a time, each only after the client has received the one before.
    void send_bytewise(std::string_view bytes);
    // Closes with unread request bytes left, so that the client's next receive after the
    // data already sent fails with "Connection reset by peer".
    void close();

  private:
    UniqueFd fd_;
};

// A Unix-socket server on a thread of the test: it skips probe connections (closed without
// a byte) and hands the first connection that sends something to the script.
class ScriptedServer {
  public:
    using Script = std::function<void(Connection&)>;

    ScriptedServer(std::string path, Script script);
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    ~ScriptedServer();

    const std::string& path() const { return path_; }

  private:
    void serve();

    std::string path_;
    Script script_;
    UniqueFd listener_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A script that reads the request into `request` and answers with `response`.
ScriptedServer::Script answer_with(std::string response, std::string* request = nullptr);

// A server run by another user: a child process that switches to `uid`, listens at `path`
// (whose directory that user must be able to write) and keeps every byte it receives.
class ForeignServer {
  public:
    ForeignServer(const std::string& path, uid_t uid);
    ForeignServer(const ForeignServer&) = delete;
    ForeignServer& operator=(const ForeignServer&) = delete;
    ~ForeignServer();

    // Ends the server and returns every byte that clients sent it.
    std::string stop_and_collect();

  private:
    pid_t pid_ = -1;
    UniqueFd received_;
};

}  // namespace nuvra::testing
