/*
 * Starts a program with its output on pipes and gathers what it writes. The constructor lists the
 * descriptor changes, which posix_spawn carries out in the child in the order they were added. A
 * test may take part of the output early with read_stdout; finish reads the rest, joins it to that
 * part and reaps the child. Call finish at most once, since it gives up the process id. The
 * destructor kills a child that was never finished.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/pipe.hpp"

namespace nuvra::testing {
namespace {

// The pointers borrow from texts, which must outlive them. The null at the end marks where the
// list stops for posix_spawn.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Child::Child(const Launch& launch) {
    auto [out_read, out_write] = make_pipe();
    auto [err_read, err_write] = make_pipe();
    if (launch.stdout_reader_gone) {
        out_read.reset();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
    if (launch.stray_descriptor) {
        posix_spawn_file_actions_addopen(&actions, 5, "/dev/null", O_RDONLY, 0);
    }
    if (!launch.terminal.empty()) {
        // A session leader without a controlling terminal acquires the first one it opens.
        posix_spawn_file_actions_addopen(&actions, 3, launch.terminal.c_str(), O_RDWR, 0);
        if (launch.stdout_on_terminal) {
            // Replaces the pipe placed on descriptor 1 above, so outcome.out stays empty in this
            // case.
            posix_spawn_file_actions_adddup2(&actions, 3, 1);
        }
        // The terminal remains the controlling one after this close, and the program starts
        // without an extra descriptor.
        posix_spawn_file_actions_addclose(&actions, 3);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The new session is made before the file actions run, so the terminal is opened by a session
    // leader.
    if (launch.new_session || !launch.terminal.empty()) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }
    if (!launch.cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());
    }
    const auto argv = c_strings(launch.argv);
    const auto envp = c_strings(launch.env);
    const int failed =
        ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        throw std::runtime_error("posix_spawn failed");
    }
    // Only the reading ends are kept. The writing ends close when the constructor returns, without
    // which finish would never see the end of the output.
    out_ = std::move(out_read);
    err_ = std::move(err_read);
}

Child::~Child() {
    // The check matters: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string Child::read_stdout(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string got;
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{out_.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "standard output held back; got only \"" << got << "\"";
            break;
        }
        char byte[4096];
        // Never asks for more than is still missing, so later output stays in the pipe for the
        // next call or finish.
        const ssize_t n = ::read(out_.get(), byte, std::min(sizeof byte, count - got.size()));
        if (n <= 0) {
            ADD_FAILURE() << "standard output ended early; got only \"" << got << "\"";
            break;
        }
        got.append(byte, static_cast<std::size_t>(n));
    }
    out_seen_ += got;
    return got;
}

Outcome Child::finish() {
    Outcome outcome{out_seen_, "", -1};
    std::array<pollfd, 2> fds{{{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
    // Both pipes are watched together, so a child that fills one can't block while the other is
    // being read. A finished pipe gets descriptor -1, which poll skips.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                fds[i].fd = -1;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by SIGKILL, signal 9, gives 137.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

Outcome run_to_end(const Launch& launch) {
    return Child(launch).finish();
}

std::vector<std::string> base_environment(std::vector<std::string> extra) {
    extra.insert(extra.begin(), "PATH=/usr/local/bin:/usr/bin:/bin");
    return extra;
}

}  // namespace nuvra::testing
