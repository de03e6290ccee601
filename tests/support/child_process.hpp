#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "system/unique_fd.hpp"

namespace nuvra::testing {

// What a finished child left behind.
struct Outcome {
    std::string out;  // everything it wrote to standard output that was read
    std::string err;  // everything it wrote to standard error
    int status;       // its exit status, or 128 + the signal that ended it
};

struct Launch {
    std::vector<std::string> argv{};  // argv[0] is the program's path
    std::vector<std::string> env{};   // "NAME=value", the child's whole environment
    std::string cwd{};                // empty: the test's own
    bool stdout_reader_gone = false;  // standard output is a pipe whose reader has closed
    bool new_session = false;         // a session of its own, without a controlling terminal
    std::string terminal{};  // a terminal that becomes the controlling terminal of the new session
    bool stdout_on_terminal = false;  // standard output on that terminal instead of a pipe
    bool stray_descriptor = false;    // descriptor 5 left open, as a careless parent leaves it
};

// A running child process with its standard output and standard error on pipes and its
// standard input on /dev/null.
class Child {
  public:
    explicit Child(const Launch& launch);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // Reads exactly `count` more bytes of standard output; fails the test when they have not
    // all arrived within `limit` (a guard against a hang, not a measure of speed).
    std::string read_stdout(std::size_t count,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Reads both pipes to their end and waits for the child.
    Outcome finish();

  private:
    pid_t pid_ = -1;
    UniqueFd out_;
    UniqueFd err_;
    std::string out_seen_;  // what read_stdout already consumed
};

// Starts the child and finishes it.
Outcome run_to_end(const Launch& launch);

// The environment a test gives the client: a plain PATH and the variables in `extra`.
std::vector<std::string> base_environment(std::vector<std::string> extra = {});

}  // namespace nuvra::testing
