// A stand-in for "node" that the client starts as its server. It records how it was started,
// then listens on the project's socket after a delay, or never.
//
//   FAKE_NODE_RECORD        file that receives the record (argv, cwd, environment, open
//                           descriptors, ignored and blocked signals, pid)
//   FAKE_NODE_LISTEN_AFTER  milliseconds before listening on NUVRA_SEARCH_SOCKET_PATH, or
//                           "never"; answers every search with one line, "/stop" by exiting

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

// Everything is gathered before the record file is opened, so that its descriptor is not
// among those listed.
void record(const char* path, int argc, char** argv) {
    std::ostringstream out;
    for (int i = 0; i < argc; ++i) {
        out << "arg: " << argv[i] << "\n";
    }
    char cwd[4096];
    out << "cwd: " << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        out << "env: " << *entry << "\n";
    }
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(fds);
        while (const dirent* e = ::readdir(fds)) {
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) {
                char target[4096] = {};
                const std::string link = std::string("/proc/self/fd/") + e->d_name;
                (void)!::readlink(link.c_str(), target, sizeof target - 1);
                out << "fd: " << e->d_name << " " << target << "\n";
            }
        }
        ::closedir(fds);
    }
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action {};
        if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            out << "ignored: " << sig << "\n";
        }
        if (sigismember(&blocked, sig) == 1) {
            out << "blocked: " << sig << "\n";
        }
    }
    out << "pid: " << ::getpid() << "\n";
    std::ofstream(path) << out.str();
}

[[noreturn]] void serve(const char* socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path, sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::unlink(socket_path);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        std::_Exit(3);
    }
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::string request;
        char buffer[4096];
        ssize_t n = 0;
        while (request.find("\r\n\r\n") == std::string::npos &&
               (n = ::read(fd, buffer, sizeof buffer)) > 0) {
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const bool stop = request.starts_with("GET /stop ");
        const std::string answer = stop ? "HTTP/1.0 200 OK\r\n\r\nstopped\n"
                                        : "HTTP/1.0 200 OK\r\n\r\nanswered by the started server\n";
        if (!request.empty()) {
            (void)!::write(fd, answer.data(), answer.size());
        }
        ::close(fd);
        if (stop) {
            ::unlink(socket_path);
            std::_Exit(0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* path = std::getenv("FAKE_NODE_RECORD")) {
        record(path, argc, argv);
    }
    const char* after = std::getenv("FAKE_NODE_LISTEN_AFTER");
    const char* socket_path = std::getenv("NUVRA_SEARCH_SOCKET_PATH");
    if (after == nullptr || socket_path == nullptr || std::strcmp(after, "never") == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(after)));
    serve(socket_path);
}
