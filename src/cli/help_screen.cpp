#include "cli/help_screen.hpp"

#include <unistd.h>

#include "presentation/banner_rows.hpp"
#include "system/io.hpp"

namespace nuvra {
namespace {

// The help screen as it appears, with its styles and the program name as {placeholders}. The
// line feed that opens the literal only keeps the screen's first line in line with the rest.
constexpr std::string_view help_screen = &R"help(
{bright}Usage:{reset} {name} "query" [options]
       {name} grep "pattern" [options]

{bright}Options:{reset}
  -k, --top <n>       Number of results (default: 10)
  -m, --mode <mode>   Search mode: auto, lexical, semantic, hybrid
  -e, --regex <pat>   Regex pattern (pattern mode: regex + semantic rank)
      --type <kind>   Filter to symbol kind: function|class|method|...
  -C, --context <n>   Lines of context around grep matches
      --max-matches <n>  Cap grep matches
  -F, --fixed-strings Treat pattern as a literal string
      --glob <g>      Restrict to matching paths (repeatable)
  -s, --summary       Summary-first output {gold}(10x token reduction){reset}
      --mid           Middle-res output {gold}(5x token reduction){reset}
  -j, --json          JSON output
      --format <fmt>  Output format: text (default), plain, json
      --no-banner     Suppress the decorative banner
      --no-expand     Disable graph expansion
      --no-rerank     Disable reranking
  -f, --fusion <type> Fusion method: cc (default) or rrf
      --no-late-interaction  Disable late interaction {gold}(enabled by default){reset}
      --stop          Stop the search server
  -v, --verbose       Verbose output
  -h, --help          Show this help

{bright}Decoration:{reset} auto by default. NUVRA_SEARCH_DECORATION=never forces plain;
  =always forces the banner onto stdout even when captured {gold}(you accept the token cost){reset}.

{bright}Examples:{reset}
  {name} "AuthService"                    {green}# Lexical search{reset}
  {name} "how does auth work" -s          {green}# Semantic + summary{reset}
  {name} grep "class\\s+Auth\\w+"          {green}# Bare regex grep{reset}
  {name} -e "fn.*sort" "sorting"          {green}# Pattern: regex + semantic{reset}
  {name} --stop                            {green}# Stop server{reset}
)help"[1];

// The glyph rows that head the screen when it is decorated.
constexpr std::string_view help_heading = "{accent}{row1}\n{row2}{reset}\n\n";

// Copies `text`, putting the value of each known {placeholder} in its place in one pass, so
// that a program name holding braces is shown as it is.
void fill(std::string& out, std::string_view text, std::string_view name, const Palette& styles) {
    const std::pair<std::string_view, std::string_view> values[] = {
        {"{accent}", styles.accent}, {"{bright}", styles.bright}, {"{gold}", styles.gold},
        {"{green}", styles.green},   {"{reset}", styles.reset},   {"{name}", name},
        {"{row1}", banner_rows[0]},  {"{row2}", banner_rows[1]},
    };
    while (!text.empty()) {
        const auto brace = text.find('{');
        out.append(text.substr(0, brace));
        if (brace == std::string_view::npos) {
            return;
        }
        text.remove_prefix(brace);
        bool replaced = false;
        for (const auto& [placeholder, value] : values) {
            if (text.starts_with(placeholder)) {
                out.append(value);
                text.remove_prefix(placeholder.size());
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += '{';
            text.remove_prefix(1);
        }
    }
}

}  // namespace

std::string format_help(std::string_view program_name, const Palette& styles, bool decoration) {
    std::string text;
    text.reserve(help_screen.size() + 512);
    if (decoration) {
        fill(text, help_heading, program_name, styles);
    }
    fill(text, help_screen, program_name, styles);
    return text;
}

void print_help(std::string_view program_name, const Palette& styles, bool decoration) {
    (void)write_all(STDOUT_FILENO, format_help(program_name, styles, decoration));
}

}  // namespace nuvra
