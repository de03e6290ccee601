// Runs the built client on real pseudo-terminals: decoration for a person, plain output for
// agents and pipes, the banner on the controlling terminal when an agent captures the output.

#include <gtest/gtest.h>

#include "presentation/banner_rows.hpp"
#include "support/child_process.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/scripted_server.hpp"
#include "support/temp_dir.hpp"

namespace nuvra::testing {
namespace {

// The tests expect only the text after this head's blank line to reach the user.
const std::string ok_head = "HTTP/1.0 200 OK\r\n\r\n";
const std::string accent = "\x1b[1;38;5;104m";
const std::string reset = "\x1b[0m";
const std::string row1(banner_rows[0]);
const std::string row2(banner_rows[1]);

// Padding and caption together fill 32 columns, the same as the blanks after the first row. "auth"
// with its quotes takes 6, so its padding is 26.
std::string plain_banner(const std::string& caption, std::size_t pad) {
    return "\n  " + row1 + std::string(32, ' ') + "\n  " + row2 + std::string(pad, ' ') + caption +
           "  \n";
}

// Each reset clears the background too, so the next piece has to set its own again. Colour 24 lies
// only behind the caption and its padding, colour 17 behind everything else.
std::string coloured_banner(const std::string& caption, std::size_t pad) {
    return "\n\x1b[48;5;17m  " + accent + row1 + reset + "\x1b[48;5;17m" + std::string(32, ' ') +
           reset + "\n\x1b[48;5;17m  " + accent + row2 + reset + "\x1b[48;5;24m" +
           std::string(pad, ' ') + "\x1b[1;38;5;231m" + caption + reset + "\x1b[48;5;17m  " +
           reset + "\n";
}

class TerminalTest : public ::testing::Test {
  protected:
    // The child gets just these variables and PATH, so an agent marker or NO_COLOR in the test
    // runner's own environment can't change the result.
    Launch client(std::vector<std::string> args, std::vector<std::string> env = {}) const {
        args.insert(args.begin(), NUVRA_SEARCH_EXE);
        env.push_back("NUVRA_SEARCH_SOCKET_PATH=" + socket_path);
        return Launch{.argv = args, .env = base_environment(env), .cwd = tmp.path()};
    }
    // The client with the pseudo-terminal as its controlling terminal and standard output.
    Launch at_terminal(std::vector<std::string> args, std::vector<std::string> env = {}) const {
        Launch launch = client(std::move(args), std::move(env));
        launch.terminal = terminal.slave_path();
        // This flag counts only together with a terminal path, because Child looks at it inside
        // that branch.
        launch.stdout_on_terminal = true;
        return launch;
    }

    TempDir tmp;
    // Built from tmp, so tmp has to stay declared above it: members are initialised in declaration
    // order.
    std::string socket_path = tmp / "s.sock";
    PseudoTerminal terminal;
};

TEST_F(TerminalTest, APersonSeesHeaderBannerAndAnswerInOrder) {
    std::string request;
    ScriptedServer server(socket_path, answer_with(ok_head + "answer\n", &request));
    const Outcome outcome = run_to_end(at_terminal({"auth", "-v"}));
    // No color or decorate parameter is sent, since standard output itself is the terminal.
    EXPECT_EQ(request, "GET /search?q=auth&k=10&format=text HTTP/1.0\r\nHost: l\r\n\r\n");
    EXPECT_EQ(terminal.drain(),
              "\x1b[38;5;114mQuery:\x1b[0m auth\n\x1b[38;5;114mMode:\x1b[0m auto\n"
              "\x1b[38;5;114mTop K:\x1b[0m 10\n\n" +
                  coloured_banner("\"auth\"", 26) + "answer\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(TerminalTest, ClaudeCapturingOutputPutsTheBannerOnTheTerminal) {
    std::string request;
    ScriptedServer server(socket_path, answer_with(ok_head + "answer\n", &request));
    Launch launch = client({"grep", "x+"}, {"CLAUDECODE=1"});
    // Standard output stays on its pipe and the pseudo-terminal is only the controlling terminal,
    // so the answer and the banner can be checked apart.
    launch.terminal = terminal.slave_path();
    const Outcome outcome = run_to_end(launch);
    // Captured output has to stay plain, so the request turns colour and decoration off although
    // the banner is coloured. The plus sign travels as %2B, because a bare one can be read as a
    // blank.
    EXPECT_EQ(request,
              "GET /search?q=x%2B&k=10&format=text&color=false&decorate=false&mode=grep"
              "&expand=false&rerank=false&regex=x%2B HTTP/1.0\r\nHost: l\r\n\r\n");
    EXPECT_EQ(outcome.out, "answer\n");
    EXPECT_EQ(terminal.drain(), coloured_banner("[grep] \"x+\"", 21));
    EXPECT_EQ(outcome.status, 0);
}

TEST_F(TerminalTest, ClaudeWithoutATerminalGetsNoBannerAnywhere) {
    ScriptedServer server(socket_path, answer_with(ok_head + "answer\n"));
    Launch launch = client({"q"}, {"CLAUDECODE=1"});
    // Without a session of its own the child would share the test runner's controlling terminal,
    // if there is one, and the banner could go there.
    launch.new_session = true;
    const Outcome outcome = run_to_end(launch);
    EXPECT_EQ(outcome.out, "answer\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(terminal.drain(), "");
}

TEST_F(TerminalTest, AlwaysPutsAnUncolouredBannerOnCapturedOutputUnderNoColor) {
    std::string request;
    ScriptedServer server(socket_path, answer_with(ok_head + "answer\n", &request));
    const Outcome outcome =
        run_to_end(client({"auth", "--verbose"}, {"NUVRA_SEARCH_DECORATION=always", "NO_COLOR=1"}));
    // NO_COLOR takes away the colour alone: decorate=false is not sent, and the header and banner
    // still arrive on the pipe.
    EXPECT_EQ(request,
              "GET /search?q=auth&k=10&format=text&color=false HTTP/1.0\r\nHost: l\r\n\r\n");
    EXPECT_EQ(outcome.out,
              "Query: auth\nMode: auto\nTop K: 10\n\n" + plain_banner("\"auth\"", 26) + "answer\n");
}

TEST_F(TerminalTest, HelpOnATerminal) {
    run_to_end(at_terminal({"-h"}));
    const std::string full = terminal.drain();
    EXPECT_TRUE(
        full.starts_with(accent + row1 + "\n" + row2 + reset + "\n\n\x1b[1;38;5;231mUsage:"));

    // Each drain empties the terminal, so this check sees the output of the second run alone.
    run_to_end(at_terminal({"-h", "--no-banner"}));
    EXPECT_TRUE(terminal.drain().starts_with("\x1b[1;38;5;231mUsage:\x1b[0m nuvra-search"));

    // JSON and plain format both win over the terminal, so the help must hold no escape sequence
    // at all.
    for (const auto& args : {std::vector<std::string>{"-h", "-j"},
                             std::vector<std::string>{"-h", "--format", "plain"}}) {
        run_to_end(at_terminal(args));
        const std::string plain = terminal.drain();
        EXPECT_TRUE(plain.starts_with("Usage: nuvra-search \"query\""));
        EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    }
}

TEST_F(TerminalTest, AParseErrorOnATerminalIsStyledAndFollowedByTheFullHelp) {
    // Although -j comes before the bad option, neither the error line nor the help turns plain.
    const Outcome outcome = run_to_end(at_terminal({"-j", "--bogus"}));
    EXPECT_EQ(outcome.err, accent + "Error:" + reset + " Unknown option: --bogus\n");
    EXPECT_TRUE(terminal.drain().starts_with(accent + row1));
    EXPECT_EQ(outcome.status, 1);
}

TEST_F(TerminalTest, TheStopNoticeFollowsTheRunsDecision) {
    {
        // The block ends this server before the second run, which has to find no socket.
        ScriptedServer server(socket_path, answer_with(ok_head));
        const Outcome outcome = run_to_end(at_terminal({"--stop"}));
        EXPECT_EQ(terminal.drain(), accent + "Stopping server..." + reset + "\n");
        EXPECT_EQ(outcome.status, 0);
    }
    // Error lines take their colour from a decision made before the options are known.
    const Outcome plain = run_to_end(at_terminal({"--stop", "--format=plain"}));
    EXPECT_EQ(plain.err, accent + "Error:" + reset + " No server running (socket not found)\n");
}

}  // namespace
}  // namespace nuvra::testing
