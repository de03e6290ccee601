/*
 * Checks the text that format_help builds from a program name, a palette and a decoration switch.
 * One literal holds the complete plain screen, and the tests compare against it in turn without
 * decoration, with the glyph rows in front, and with colour once the escape sequences are
 * stripped. A change to the help wording therefore has to be made in that literal too, and in the
 * coloured fragments that quote it.
 */
#include "cli/help_screen.hpp"

#include <gtest/gtest.h>

#include "presentation/banner_rows.hpp"

namespace nuvra {
namespace {

// The doubled escapes in the grep example stand for two backslashes on the screen:
// "class\\s+Auth\\w+".
const std::string plain_screen =
    "Usage: nuvra-search \"query\" [options]\n"
    "       nuvra-search grep \"pattern\" [options]\n"
    "\n"
    "Options:\n"
    "  -k, --top <n>       Number of results (default: 10)\n"
    "  -m, --mode <mode>   Search mode: auto, lexical, semantic, hybrid\n"
    "  -e, --regex <pat>   Regex pattern (pattern mode: regex + semantic rank)\n"
    "      --type <kind>   Filter to symbol kind: function|class|method|...\n"
    "  -C, --context <n>   Lines of context around grep matches\n"
    "      --max-matches <n>  Cap grep matches\n"
    "  -F, --fixed-strings Treat pattern as a literal string\n"
    "      --glob <g>      Restrict to matching paths (repeatable)\n"
    "  -s, --summary       Summary-first output (10x token reduction)\n"
    "      --mid           Middle-res output (5x token reduction)\n"
    "  -j, --json          JSON output\n"
    "      --format <fmt>  Output format: text (default), plain, json\n"
    "      --no-banner     Suppress the decorative banner\n"
    "      --no-expand     Disable graph expansion\n"
    "      --no-rerank     Disable reranking\n"
    "  -f, --fusion <type> Fusion method: cc (default) or rrf\n"
    "      --no-late-interaction  Disable late interaction (enabled by default)\n"
    "      --stop          Stop the search server\n"
    "  -v, --verbose       Verbose output\n"
    "  -h, --help          Show this help\n"
    "\n"
    "Decoration: auto by default. NUVRA_SEARCH_DECORATION=never forces plain;\n"
    "  =always forces the banner onto stdout even when captured (you accept the token cost).\n"
    "\n"
    "Examples:\n"
    "  nuvra-search \"AuthService\"                    # Lexical search\n"
    "  nuvra-search \"how does auth work\" -s          # Semantic + summary\n"
    "  nuvra-search grep \"class\\\\s+Auth\\\\w+\"          # Bare regex grep\n"
    "  nuvra-search -e \"fn.*sort\" \"sorting\"          # Pattern: regex + semantic\n"
    "  nuvra-search --stop                            # Stop server\n";

// Two rows with a line feed between them but none after, so the tests add "\n\n" to end the second
// row and leave a blank line.
const std::string glyph_rows = std::string(banner_rows[0]) + "\n" + std::string(banner_rows[1]);

// `text` without its escape sequences.
std::string unstyled(std::string text) {
    // The search starts again from the front after each erase, because the text has shifted.
    for (auto esc = text.find('\x1b'); esc != std::string::npos; esc = text.find('\x1b')) {
        // Removes the escape character up to and including the next 'm', so "\x1b[0m" loses its
        // four characters. This fits colour sequences, which end in 'm'.
        text.erase(esc, text.find('m', esc) - esc + 1);
    }
    return text;
}

TEST(HelpScreen, PlainWithoutDecoration) {
    EXPECT_EQ(format_help("nuvra-search", select_palette(false), false), plain_screen);
}

// The palette stays plain here, which shows that decoration and colour are separate switches.
TEST(HelpScreen, DecorationAddsTheGlyphRowsFirst) {
    EXPECT_EQ(format_help("nuvra-search", select_palette(false), true),
              glyph_rows + "\n\n" + plain_screen);
}

// Stripping the styles first proves that colour adds escape sequences and changes no other byte;
// the fragments then check where the styles begin and end.
TEST(HelpScreen, ColourWrapsHeadingsRemarksAndComments) {
    const std::string screen = format_help("nuvra-search", select_palette(true), true);
    EXPECT_EQ(unstyled(screen), glyph_rows + "\n\n" + plain_screen);
    // Both glyph rows share one styled span, reset before the line feeds that follow.
    EXPECT_TRUE(screen.starts_with("\x1b[1;38;5;104m" + glyph_rows + "\x1b[0m\n\n"));
    // Each fragment includes text next to the span, so a style that starts or stops one character
    // off is not found. The remark about the token cost, for example, must be reset before its
    // full stop.
    for (const char* line : {
             "\x1b[1;38;5;231mUsage:\x1b[0m nuvra-search \"query\" [options]\n",
             "\n\x1b[1;38;5;231mOptions:\x1b[0m\n",
             "output \x1b[38;5;220m(10x token reduction)\x1b[0m\n",
             "output \x1b[38;5;220m(5x token reduction)\x1b[0m\n",
             "interaction \x1b[38;5;220m(enabled by default)\x1b[0m\n",
             "\n\x1b[1;38;5;231mDecoration:\x1b[0m auto by default.",
             "captured \x1b[38;5;220m(you accept the token cost)\x1b[0m.\n",
             "\n\x1b[1;38;5;231mExamples:\x1b[0m\n",
             "  nuvra-search \"AuthService\"                    \x1b[38;5;114m# Lexical "
             "search\x1b[0m\n",
             "  nuvra-search --stop                            \x1b[38;5;114m# Stop "
             "server\x1b[0m\n",
         }) {
        EXPECT_NE(screen.find(line), std::string::npos) << line;
    }
}

// An empty name leaves the spaces around it in place: the second usage line has seven spaces
// before the name and one after, hence eight before "grep".
TEST(HelpScreen, TheProgramNameIsInsertedUnchanged) {
    const std::string empty = format_help("", select_palette(false), false);
    EXPECT_TRUE(empty.starts_with("Usage:  \"query\" [options]\n        grep \"pattern\""));
    EXPECT_NE(empty.find("\n   \"AuthService\"                    # Lexical"), std::string::npos);
    EXPECT_TRUE(empty.ends_with("\n   --stop                            # Stop server\n"));
    // A name in braces must come out literally, even with colour on.
    const std::string braces = format_help("{reset}", select_palette(true), false);
    EXPECT_NE(braces.find("\x1b[0m {reset} \"query\""), std::string::npos);
}

}  // namespace
}  // namespace nuvra
