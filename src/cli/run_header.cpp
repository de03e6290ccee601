/*
 * Renders the run's settings as lines with green labels and writes them to standard output in one
 * call. Query, mode and result count are always shown; the other lines appear only when their
 * option is on.
 */
#include "cli/run_header.hpp"

#include <unistd.h>

#include "system/io.hpp"

namespace nuvra {

std::string format_run_header(const SearchOptions& options, const Palette& styles) {
    std::string text;
    // Appends to the captured text, so the order of the calls is the order on the screen.
    const auto line = [&](std::string_view label, std::string_view value) {
        text.append(styles.green).append(label).append(styles.reset);
        text.append(" ").append(value).append("\n");
    };
    line("Query:", options.query.value_or(""));
    line("Mode:", options.mode);
    line("Top K:", std::to_string(options.top_k));
    if (options.summary) {
        line("Format:", "summary");
    }
    // Tested apart from summary, so setting both prints two Format lines.
    if (options.mid) {
        line("Format:", "mid");
    }
    if (options.no_expand) {
        line("Graph expansion:", "disabled");
    }
    if (options.no_rerank) {
        line("Reranking:", "disabled");
    }
    if (options.no_late_interaction) {
        line("Late Interaction:", "disabled");
    }
    text += "\n";
    return text;
}

void print_run_header(const SearchOptions& options, bool stdout_colour) {
    (void)write_all(STDOUT_FILENO, format_run_header(options, select_palette(stdout_colour)));
}

}  // namespace nuvra
