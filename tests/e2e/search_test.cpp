// Runs the built client against Unix-socket servers scripted by the test.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "connection/socket_path.hpp"
#include "support/child_process.hpp"
#include "support/scripted_server.hpp"
#include "support/temp_dir.hpp"

namespace nuvra::testing {
namespace {

// Ends with the empty line, so whatever a test appends to it is body.
const std::string ok_head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
// Usage output is matched by this first line and the last line below, which leaves the text
// between them free to change.
const std::string usage_start = "Usage: nuvra-search \"query\" [options]\n";
const std::string help_end = "  nuvra-search --stop                            # Stop server\n";

// Gives each test its own temporary directory and a socket path inside it. The path reaches the
// client through its environment, so client and scripted server meet there without touching a real
// server.
class SearchTest : public ::testing::Test {
  protected:
    std::string socket_path() const { return tmp / "server.sock"; }

    // Puts the executable in front as argv[0], so tests list just the arguments a user would type.
    Launch client(std::vector<std::string> args) const {
        args.insert(args.begin(), NUVRA_SEARCH_EXE);
        return Launch{.argv = args,
                      .env = base_environment({"NUVRA_SEARCH_SOCKET_PATH=" + socket_path()}),
                      .cwd = tmp.path()};
    }
    Outcome run(std::vector<std::string> args) const { return run_to_end(client(std::move(args))); }

    TempDir tmp;
};

TEST_F(SearchTest, SendsTheExactRequestAndCopiesTheBody) {
    std::string request;
    // The server has to be set up before the client runs, because a search that finds no server
    // tries to start one. The request text is stored through the pointer and read after the run
    // has ended.
    ScriptedServer server(socket_path(),
                          answer_with(ok_head + "result one\nresult two\n", &request));
    const Outcome outcome = run({"hello world", "-k", "3", "--glob", "*.rs"});
    // Colour and decoration are sent as off in these runs, whose output is captured by the test.
    EXPECT_EQ(request,
              "GET /search?q=hello%20world&k=3&format=text&color=false&decorate=false&glob=%2A.rs"
              " HTTP/1.0\r\nHost: l\r\n\r\n");
    EXPECT_EQ(outcome.out, "result one\nresult two\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, GrepSubModeSendsThePatternAsRegex) {
    std::string request;
    ScriptedServer server(socket_path(), answer_with(ok_head + "a.rs:1:1: class Auth\n", &request));
    const Outcome outcome = run({"grep", "class\\s+Auth\\w+"});
    // The pattern travels twice, as the query and as the regex, each time with "\" as %5C and "+"
    // as %2B.
    EXPECT_EQ(request,
              "GET /search?q=class%5Cs%2BAuth%5Cw%2B&k=10&format=text&color=false&decorate=false"
              "&mode=grep&expand=false&rerank=false&regex=class%5Cs%2BAuth%5Cw%2B"
              " HTTP/1.0\r\nHost: l\r\n\r\n");
    EXPECT_EQ(outcome.out, "a.rs:1:1: class Auth\n");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, InvalidUtf8ArgumentsAreSentAsTheirBytes) {
    std::string request;
    ScriptedServer server(socket_path(), answer_with(ok_head + "ok\n", &request));
    const Outcome outcome = run({"caf\xe9", "-m", "\xff"});
    // Neither argument is valid UTF-8, yet the bytes arrive as %E9 and %FF and are not replaced,
    // unlike an invalid root in the socket path hash.
    EXPECT_EQ(request,
              "GET /search?q=caf%E9&k=10&format=text&color=false&decorate=false&mode=%FF"
              " HTTP/1.0\r\nHost: l\r\n\r\n");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, AHeadSplitOneBytePerReceiveIsStillFound) {
    ScriptedServer server(socket_path(), [](Connection& c) {
        c.read_request();
        // The first two body bytes also come one at a time, so the switch from head to body falls
        // between receives.
        c.send_bytewise(ok_head + "bo");
        c.send("dy\n");
    });
    const Outcome outcome = run({"q"});
    EXPECT_EQ(outcome.out, "body\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, OnlyTheFirstEmptyLineEndsTheHead) {
    // The body has an empty line of each kind and no final line feed, and all of it must come out
    // unchanged.
    ScriptedServer server(socket_path(), answer_with(ok_head + "a\r\n\r\nb\n\nc"));
    const Outcome outcome = run({"q"});
    EXPECT_EQ(outcome.out, "a\r\n\r\nb\n\nc");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, AnErrorStatusBodyIsCopiedAndTheRunSucceeds) {
    ScriptedServer server(socket_path(),
                          answer_with("HTTP/1.0 500 Internal Server Error\r\n\r\nindex broken\n"));
    // The exit status tells whether a response was received, not what the HTTP status said, so a
    // 500 still ends with 0.
    const Outcome outcome = run({"q"});
    EXPECT_EQ(outcome.out, "index broken\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, AResetMidBodyKeepsWhatArrivedAndFails) {
    ScriptedServer server(socket_path(), [](Connection& c) {
        c.read_some(1);  // unread request bytes make the close a reset
        c.send(ok_head + "first line\npartial");
        c.close();
    });
    const Outcome outcome = run({"q"});
    // The unfinished line "partial" must be written out before the error is reported, although no
    // line feed ever completes it.
    EXPECT_EQ(outcome.out, "first line\npartial");
    EXPECT_EQ(outcome.err, "Error: Connection reset by peer (os error 104)\n");
    EXPECT_EQ(outcome.status, 1);
}

TEST_F(SearchTest, ACloseBeforeTheEndOfTheHeadIsAFailedSearch) {
    // The line break here ends the status line only. Without an empty line after it there is no
    // head, and so nothing that may be printed as a body.
    ScriptedServer server(socket_path(), answer_with("HTTP/1.0 200 OK\r\n"));
    const Outcome outcome = run({"q"});
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Error: Server closed the connection without a response\n");
    EXPECT_EQ(outcome.status, 1);
}

TEST_F(SearchTest, ALargeBodyArrivesWhole) {
    std::string body;
    // Grows the body to at least 8 MiB.
    for (int i = 0; body.size() < (8 << 20); ++i) {
        // The 0 to 96 dots vary the line length, so line ends fall at changing places in the
        // client's buffers.
        body +=
            "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.') + "\n";
        if (i % 5000 == 0) {
            body += std::string(70000, 'L');  // longer than any buffer of the client
        }
    }
    body += "no final line feed";
    ScriptedServer server(socket_path(), answer_with(ok_head + body));
    const Outcome outcome = run({"q"});
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not megabytes of text.
    EXPECT_TRUE(outcome.out == body) << "sizes " << outcome.out.size() << " " << body.size();
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, EveryCompleteLineReachesAPipeAsSoonAsItArrives) {
    // The promises let the server hold back further data until the test has read the line before
    // it. They are declared ahead of the server because its script refers to them and locals are
    // destroyed in reverse order.
    std::promise<void> first_seen;
    std::promise<void> second_seen;
    ScriptedServer server(socket_path(), [&](Connection& c) {
        c.read_request();
        c.send(ok_head + "first\nsec");
        // The wait is bounded, so the script goes on even if the line is never seen.
        first_seen.get_future().wait_for(std::chrono::seconds(20));
        c.send("ond\nthird");
        second_seen.get_future().wait_for(std::chrono::seconds(20));
        c.send(" and last");
    });
    Child child(client({"q"}));
    // Six bytes are "first" and its line feed. The "sec" sent along with it is completed only
    // after the promise is set.
    EXPECT_EQ(child.read_stdout(6), "first\n");
    first_seen.set_value();
    EXPECT_EQ(child.read_stdout(7), "second\n");
    second_seen.set_value();
    const Outcome outcome = child.finish();
    // The final output also includes the bytes already taken by the two reads above.
    EXPECT_EQ(outcome.out, "first\nsecond\nthird and last");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, AReaderThatWentAwayEndsTheRunWithBrokenPipe) {
    ScriptedServer server(socket_path(), answer_with(ok_head + "nobody reads this\n"));
    Launch launch = client({"q"});
    // With no reader left, writing to the pipe fails. The client must report that as an error and
    // exit with 1, not be ended by the signal.
    launch.stdout_reader_gone = true;
    const Outcome outcome = run_to_end(launch);
    EXPECT_EQ(outcome.err, "Error: Broken pipe (os error 32)\n");
    EXPECT_EQ(outcome.status, 1);
}

TEST_F(SearchTest, StopWithoutAServerStartsNone) {
    // Nothing listens at the socket path. A search would start a server at this point, but a stop
    // has nothing to do and fails.
    const Outcome outcome = run({"--stop"});
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Error: No server running (socket not found)\n");
    EXPECT_EQ(outcome.status, 1);
}

TEST_F(SearchTest, StopSendsTheStopRequest) {
    std::string request;
    ScriptedServer server(socket_path(), answer_with(ok_head + "bye\n", &request));
    const Outcome outcome = run({"--stop", "ignored query", "-j"});
    EXPECT_EQ(request, "GET /stop HTTP/1.0\r\nHost: l\r\n\r\n");
    // The first line is the client's own, and "bye" is the body of the server's answer.
    EXPECT_EQ(outcome.out, "Stopping server...\nbye\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, AServerThatStopsWithoutAnsweringHasStopped) {
    // The script ends without sending anything. For a search a missing response is an error, but
    // for a stop it is a success, since a server may exit before it answers.
    ScriptedServer server(socket_path(), [](Connection& c) { c.read_request(); });
    const Outcome outcome = run({"--stop"});
    EXPECT_EQ(outcome.out, "Stopping server...\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, BadInvocationsConnectNowhere) {
    sockaddr_un address{};
    // The zeroed structure supplies the NUL after the path, because copy() writes none.
    address.sun_family = AF_UNIX;
    const std::string path = socket_path();
    path.copy(address.sun_path, path.size());
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nobody accepts on this socket. The kernel still queues connections to a listening socket, so
    // a client that connected would be visible to the poll at the end.
    ASSERT_EQ(::listen(listener.get(), 4), 0);

    // A bad argument wins over the other options: "--stop" with an incomplete "-e" is refused, and
    // so is "-h" followed by an unknown option. The byte ff is printed back as it came.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"q", "--bogus"}, "Error: Unknown option: --bogus\n"},
        {{"--stop", "-e"}, "Error: --regex requires a value\n"},
        {{"q", "--format=xml"}, "Error: unknown --format value: xml\n"},
        {{"-h", "-x\xff"}, "Error: Unknown option: -x\xff\n"},
    };
    for (const auto& [args, err] : cases) {
        const Outcome outcome = run(args);
        EXPECT_TRUE(outcome.out.starts_with(usage_start) && outcome.out.ends_with(help_end));
        EXPECT_EQ(outcome.err, err);
        EXPECT_EQ(outcome.status, 1);
    }
    // All clients have ended by now, so a timeout of 0 is enough: a connection attempt would
    // already be in the queue and make the listener readable.
    pollfd pending{listener.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), 0) << "a bad invocation connected to the server";
}

TEST_F(SearchTest, HelpAndAMissingQueryShowTheUsage) {
    // No arguments, an empty query, "grep" without a pattern, and help together with --stop all
    // count as asking for help. The usage goes to standard output and the status is 0.
    for (const auto& args :
         {std::vector<std::string>{}, std::vector<std::string>{""},
          std::vector<std::string>{"grep"}, std::vector<std::string>{"-h", "--stop"}}) {
        const Outcome outcome = run(args);
        EXPECT_TRUE(outcome.out.starts_with(usage_start) && outcome.out.ends_with(help_end));
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
    }
}

TEST_F(SearchTest, AHelpScreenNobodyReadsIsNoFailure) {
    Launch launch = client({"-h"});
    // The same lost reader makes a search fail with a broken pipe, but help ignores it.
    launch.stdout_reader_gone = true;
    const Outcome outcome = run_to_end(launch);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, TheProjectsOwnSocketIsFoundFromASubdirectory) {
    // This directory marks the project root. The client is started two levels below it and has to
    // walk up to find it.
    make_directories(tmp / "project/.nuvra-search");
    make_directories(tmp / "project/src/deep");
    const std::string derived = socket_path_for_root(tmp / "project");
    ScriptedServer server(derived, answer_with(ok_head + "found\n"));
    // No socket path is set in the environment, so the client must derive it from the root it
    // found.
    const Outcome outcome =
        run_to_end(Launch{{NUVRA_SEARCH_EXE, "q"}, base_environment(), tmp / "project/src/deep"});
    EXPECT_EQ(outcome.out, "found\n");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(SearchTest, AServerOfAnotherUserIsToldNothing) {
    // Only root can run the server under a different user id.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a server as another user";
    }
    const std::string dir = tmp / "shared";
    make_directories(dir);
    // The other user needs to pass through the temporary directory and to create a socket in the
    // shared one.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const std::string path = dir + "/squatted.sock";
    ForeignServer squatter(path, 65534);
    const Outcome outcome =
        run_to_end(Launch{{NUVRA_SEARCH_EXE, "secret query"},
                          base_environment({"NUVRA_SEARCH_SOCKET_PATH=" + path}),
                          tmp.path()});
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Error: Server socket is owned by another user (uid 65534)\n");
    EXPECT_EQ(outcome.status, 1);
    // The query must not have reached the server, so the owner has to be checked before the first
    // byte is sent.
    EXPECT_EQ(squatter.stop_and_collect(), "");
}

}  // namespace
}  // namespace nuvra::testing
