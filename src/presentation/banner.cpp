/*
 * Builds the whole banner as one string and sends it to standard output or the terminal device.
 * The caption is made separately and passed in, and the palette's codes are appended
 * unconditionally, since the plain palette makes them empty. Layout is therefore the same with and
 * without colour.
 */
#include "presentation/banner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "presentation/banner_rows.hpp"
#include "system/io.hpp"
#include "system/unique_fd.hpp"
#include "system/utf8.hpp"

namespace nuvra {
namespace {

constexpr std::size_t caption_field_width = 32;

}  // namespace

std::string banner_caption(std::string_view mode, std::string_view query) {
    std::string caption;
    if (mode != "auto") {
        caption.append("[").append(mode).append("] ");
    }
    caption.append("\"").append(query).append("\"");
    return caption;
}

std::string format_banner(std::string_view caption, const Palette& styles) {
    const std::size_t length = count_code_points(caption);
    // Code points are counted, not bytes: the caption "foo" with its quotes is 5, so pad is 27. A
    // caption of 32 or more gets no padding and is written whole, and the comparison keeps the
    // unsigned subtraction from wrapping.
    const std::size_t pad = length < caption_field_width ? caption_field_width - length : 0;

    std::string text = "\n";
    text.append(styles.bg_navy).append("  ").append(styles.accent).append(banner_rows[0]);
    // The reset that ends the accent also drops the background, so navy is set again before the
    // blank field.
    text.append(styles.reset).append(styles.bg_navy).append(caption_field_width, ' ');
    text.append(styles.reset).append("\n");
    text.append(styles.bg_navy).append("  ").append(styles.accent).append(banner_rows[1]);
    text.append(styles.reset).append(styles.bg_blue).append(pad, ' ');
    text.append(styles.bright).append(caption).append(styles.reset);
    text.append(styles.bg_navy).append("  ").append(styles.reset).append("\n");
    return text;
}

// Does not look at `decision.banner`, which can be off while a target is still set; the caller
// checks it first.
void print_banner(std::string_view caption, const DecorationDecision& decision) {
    const std::string text = format_banner(caption, select_palette(decision.colour));
    switch (decision.banner_target) {
        case DecorationTarget::stdout_stream:
            (void)write_all(STDOUT_FILENO, text);
            break;
        case DecorationTarget::tty: {
            // The lines, then the last line feed on its own: a failed first write still lets
            // the terminal's cursor reach a fresh line.
            const UniqueFd terminal(::open("/dev/tty", O_WRONLY | O_CLOEXEC));
            if (terminal) {
                const std::string_view lines = std::string_view(text).substr(0, text.size() - 1);
                (void)write_all(terminal.get(), lines);
                (void)write_all(terminal.get(), "\n");
            }
            break;
        }
        case DecorationTarget::none:
            break;
    }
}

}  // namespace nuvra
