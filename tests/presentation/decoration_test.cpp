/*
 * Checks how the options, the environment and the terminal together decide where the banner goes
 * and whether colour is used. Each table row goes through decide_in_child, which forks, because
 * session, environment and standard output belong to the whole process and changing them here
 * would disturb the other tests. The child sets up the row's conditions, calls decide_decoration
 * and sends the three fields back through a pipe, and DecisionTable compares them with the
 * expected ones. A last test covers the helpers that turn a decision into switches for standard
 * output.
 */
#include "presentation/decoration.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/pipe.hpp"
#include "support/pseudo_terminal.hpp"
#include "system/unique_fd.hpp"

namespace nuvra {
namespace {

enum class Out { terminal, pipe };
enum class Controlling { terminal, none };

// The rows fix an order of precedence. JSON output wins even over NUVRA_SEARCH_DECORATION=always.
// Next, always and never win over the agent markers, and a marker such as GEMINI_CLI turns
// decoration off even on a terminal. CLAUDECODE matters only when standard output is captured: the
// banner then moves to the controlling terminal, or is dropped when there is none.
struct DecisionCase {
    const char* name;
    // The child's whole environment. Names starting with CODEX_ or CURSOR_ count whatever their
    // value, even empty or 0, while CLAUDECODE is judged by its value: 0, off, no and empty mean
    // unset, but n does not.
    std::vector<std::string> env;
    Out out;
    Controlling controlling;
    // Handed to decide_decoration in this order. no_banner clears the banner alone, while plain
    // clears colour as well; both keep the target.
    bool json, plain, no_banner;
    DecorationDecision expected;
};

// GoogleTest calls this when it prints a parameter; without it a failure would show the struct as
// raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr auto on_stdout = DecorationTarget::stdout_stream;
constexpr auto on_tty = DecorationTarget::tty;
constexpr DecorationDecision nothing{DecorationTarget::none, false, false};

// Each case runs in a child of its own: a new session, with the pseudo-terminal as its
// controlling terminal or none, standard output on that terminal or on a pipe, and exactly the
// case's environment.
const DecisionCase decision_cases[] = {
    {"person_at_a_terminal", {}, Out::terminal, Controlling::terminal, 0, 0, 0, {on_stdout, 1, 1}},
    {"terminal_without_controlling_tty",
     {},
     Out::terminal,
     Controlling::none,
     0,
     0,
     0,
     {on_stdout, 1, 1}},
    {"terminal_beats_claude",
     {"CLAUDECODE=1"},
     Out::terminal,
     Controlling::terminal,
     0,
     0,
     0,
     {on_stdout, 1, 1}},
    {"agent_on_a_terminal",
     {"GEMINI_CLI=1"},
     Out::terminal,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"codex_on_a_terminal",
     {"CODEX_HOME=/x"},
     Out::terminal,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"codex_prefix_alone", {"CODEX_="}, Out::terminal, Controlling::terminal, 0, 0, 0, nothing},
    {"not_codex_names",
     {"CODEX=1", "codex_home=1"},
     Out::terminal,
     Controlling::terminal,
     0,
     0,
     0,
     {on_stdout, 1, 1}},
    {"claude_captured_with_terminal",
     {"CLAUDECODE=1"},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     0,
     {on_tty, 1, 1}},
    {"claude_captured_without_terminal",
     {"CLAUDECODE=1"},
     Out::pipe,
     Controlling::none,
     0,
     0,
     0,
     nothing},
    {"claude_with_another_agent",
     {"CLAUDECODE=1", "GEMINI_CLI=1"},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"captured_no_markers", {}, Out::pipe, Controlling::terminal, 0, 0, 0, nothing},
    {"claudecode_0", {"CLAUDECODE=0"}, Out::pipe, Controlling::terminal, 0, 0, 0, nothing},
    {"claudecode_off", {"CLAUDECODE=off"}, Out::pipe, Controlling::terminal, 0, 0, 0, nothing},
    {"claudecode_FALSE", {"CLAUDECODE=FALSE"}, Out::pipe, Controlling::terminal, 0, 0, 0, nothing},
    {"claudecode_blank_no_blank",
     {"CLAUDECODE= no "},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"claudecode_empty", {"CLAUDECODE="}, Out::pipe, Controlling::terminal, 0, 0, 0, nothing},
    {"claudecode_invalid_utf8",
     {"CLAUDECODE=\xff"},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"claudecode_yes",
     {"CLAUDECODE=yes"},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     0,
     {on_tty, 1, 1}},
    {"claudecode_n", {"CLAUDECODE=n"}, Out::pipe, Controlling::terminal, 0, 0, 0, {on_tty, 1, 1}},
    {"claude_code_backs_up_claudecode",
     {"CLAUDECODE=0", "CLAUDE_CODE=1"},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     0,
     {on_tty, 1, 1}},
    {"cursor_trace_id_0_is_a_name_marker",
     {"CURSOR_TRACE_ID=0", "CLAUDECODE=1"},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"any_cursor_name_empty_value",
     {"CURSOR_X=", "CLAUDECODE=1"},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"cursor_name_not_utf8",
     {"CURSOR_\xff=1"},
     Out::terminal,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"invalid_entries_do_not_stop_the_listing",
     {"\xff\xfe=\xff", "CODEX_A=1"},
     Out::terminal,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"always_with_blanks",
     {"NUVRA_SEARCH_DECORATION=  Always "},
     Out::pipe,
     Controlling::none,
     0,
     0,
     0,
     {on_stdout, 1, 1}},
    {"always_beats_agents",
     {"NUVRA_SEARCH_DECORATION=always", "CODEX_X=1"},
     Out::pipe,
     Controlling::none,
     0,
     0,
     0,
     {on_stdout, 1, 1}},
    {"off_is_auto",
     {"NUVRA_SEARCH_DECORATION=off"},
     Out::terminal,
     Controlling::terminal,
     0,
     0,
     0,
     {on_stdout, 1, 1}},
    {"none_is_auto",
     {"NUVRA_SEARCH_DECORATION=none"},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"never",
     {"NUVRA_SEARCH_DECORATION=NEVER"},
     Out::terminal,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"never_beats_claude_tty",
     {"NUVRA_SEARCH_DECORATION=never", "CLAUDECODE=1"},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     0,
     nothing},
    {"always_not_utf8_is_auto",
     {"NUVRA_SEARCH_DECORATION=always\xff"},
     Out::pipe,
     Controlling::none,
     0,
     0,
     0,
     nothing},
    {"always_no_color",
     {"NUVRA_SEARCH_DECORATION=always", "NO_COLOR=1"},
     Out::pipe,
     Controlling::none,
     0,
     0,
     0,
     {on_stdout, 0, 1}},
    {"always_json",
     {"NUVRA_SEARCH_DECORATION=always"},
     Out::pipe,
     Controlling::none,
     1,
     0,
     0,
     nothing},
    {"always_no_banner",
     {"NUVRA_SEARCH_DECORATION=always"},
     Out::pipe,
     Controlling::none,
     0,
     0,
     1,
     {on_stdout, 1, 0}},
    {"always_plain",
     {"NUVRA_SEARCH_DECORATION=always"},
     Out::pipe,
     Controlling::none,
     0,
     1,
     0,
     {on_stdout, 0, 0}},
    {"no_color_empty_keeps_colour",
     {"NO_COLOR="},
     Out::terminal,
     Controlling::terminal,
     0,
     0,
     0,
     {on_stdout, 1, 1}},
    {"no_color_0",
     {"NO_COLOR=0"},
     Out::terminal,
     Controlling::terminal,
     0,
     0,
     0,
     {on_stdout, 0, 1}},
    {"json_on_a_terminal", {}, Out::terminal, Controlling::terminal, 1, 0, 0, nothing},
    {"claude_tty_no_banner",
     {"CLAUDECODE=1"},
     Out::pipe,
     Controlling::terminal,
     0,
     0,
     1,
     {on_tty, 1, 0}},
};

DecorationDecision decide_in_child(const DecisionCase& c) {
    testing::PseudoTerminal terminal;
    // The decision travels on a pipe of its own, since standard output is part of what is being
    // tested.
    auto [result_read, result_write] = testing::make_pipe();
    // Serves only as a standard output that is not a terminal; its contents are not read.
    auto [sink_read, sink_write] = testing::make_pipe();
    const pid_t pid = ::fork();
    // setsid has to come before the open: it leaves the runner's controlling terminal behind, and
    // only a session leader without one can acquire the terminal it opens.
    if (pid == 0) {
        ::setsid();
        // O_NOCTTY keeps the open from acquiring the terminal, which allows a row with standard
        // output on a terminal but no controlling terminal.
        const int flags = c.controlling == Controlling::terminal ? O_RDWR : O_RDWR | O_NOCTTY;
        const int tty = ::open(terminal.slave_path().c_str(), flags);
        ::dup2(c.out == Out::terminal ? tty : sink_write.get(), STDOUT_FILENO);
        ::clearenv();
        // putenv stores the pointer instead of copying the text, so the strings must outlive the
        // call to decide_decoration. They belong to the case and do.
        for (const std::string& entry : c.env) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        const DecorationDecision d = decide_decoration(c.json, c.plain, c.no_banner);
        // Each field fits in one byte. _exit then ends the child without running the exit handlers
        // it inherited from the test program.
        const char bytes[3] = {static_cast<char>(d.banner_target), static_cast<char>(d.colour),
                               static_cast<char>(d.banner)};
        ::_exit(::write(result_write.get(), bytes, 3) == 3 ? 0 : 1);
    }
    // The parent has to give up its writing end before it reads. Otherwise a child that died
    // without answering would leave the read waiting for ever instead of returning 0.
    result_write.reset();
    sink_write.reset();
    char bytes[3] = {};
    // So short a write to a pipe is not split, so a single read gets all three bytes.
    const ssize_t got = ::read(result_read.get(), bytes, 3);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(got, 3);
    return {static_cast<DecorationTarget>(bytes[0]), bytes[1] != 0, bytes[2] != 0};
}

class DecisionTable : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionTable, DecidesAsTheTableSays) {
    const DecisionCase& c = GetParam();
    const DecorationDecision got = decide_in_child(c);
    EXPECT_EQ(static_cast<int>(got.banner_target), static_cast<int>(c.expected.banner_target));
    EXPECT_EQ(got.colour, c.expected.colour);
    EXPECT_EQ(got.banner, c.expected.banner);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DecisionTable, ::testing::ValuesIn(decision_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(DecorationSwitches, AreOnOnlyForStandardOutput) {
    EXPECT_TRUE(stdout_colour({on_stdout, true, false}));
    // With the banner on the controlling terminal, standard output is being captured, so both
    // switches stay off even though colour and banner are true.
    EXPECT_FALSE(stdout_colour({on_tty, true, true}));
    EXPECT_TRUE(stdout_decoration({on_stdout, false, true}));
    EXPECT_FALSE(stdout_decoration({on_tty, true, true}));
}

}  // namespace
}  // namespace nuvra
