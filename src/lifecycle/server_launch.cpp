#include "lifecycle/server_launch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

#include "connection/project_root.hpp"
#include "connection/socket_path.hpp"
#include "lifecycle/server_entry.hpp"

extern char** environ;

namespace nuvra {
namespace {

// The readiness wait: this many probes, each after this pause on the monotonic clock.
constexpr int readiness_probes = 50;
constexpr std::chrono::milliseconds readiness_pause{100};

constexpr std::string_view root_variable = "NUVRA_SEARCH_PROJECT_ROOT=";

// The client's environment with the project root set to `root`'s raw bytes.
std::vector<std::string> server_environment(const std::string& root) {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with(root_variable)) {
            env.emplace_back(*entry);
        }
    }
    env.push_back(std::string(root_variable) + root);
    return env;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Starts "node ENTRY --serve" with /dev/null on the standard streams. The server starts clean:
// the ignored broken-pipe signal back at its default, nothing blocked, and no descriptor of the
// client beyond the three standard streams. posix_spawnp reports a failed exec at once.
Result<void> spawn_server(const std::string& entry, const std::string& root) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t nothing_blocked;
    sigemptyset(&nothing_blocked);
    posix_spawnattr_setsigmask(&attributes, &nothing_blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args{"node", entry, "--serve"};
    std::vector<std::string> env = server_environment(root);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, "node", &actions, &attributes, pointers_to(args).data(),
                                      pointers_to(env).data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        return os_error(failed);
    }
    return success();
}

// Sleeps for `pause` on the monotonic clock, resuming after interruptions for the time left.
void sleep_for(std::chrono::nanoseconds pause) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
    timespec left{static_cast<time_t>(seconds.count()),
                  static_cast<long>((pause - seconds).count())};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

}  // namespace

Result<std::string> start_server() {
    EntrySearch search = search_server_entry();
    if (!search.entry) {
        return missing_entry_error(search.tried);
    }
    if (auto spawned =
            spawn_server(*search.entry, find_project_root()).with_context("Failed to start server");
        !spawned) {
        return spawned.error();
    }
    for (int probe = 0; probe < readiness_probes; ++probe) {
        sleep_for(readiness_pause);
        if (auto socket_path = resolve_socket_path()) {
            return std::move(*socket_path);
        }
    }
    return Error{"Server did not start within 5 seconds",
                 "Start server manually: node core/start-server.js\n"};
}

}  // namespace nuvra
