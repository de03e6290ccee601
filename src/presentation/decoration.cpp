#include "presentation/decoration.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "system/environment.hpp"
#include "system/unique_fd.hpp"
#include "system/utf8.hpp"

extern char** environ;

namespace nuvra {
namespace {

// Unicode White_Space code points.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// `text` (valid UTF-8) without leading and trailing white space, ASCII letters lower-cased.
std::string normalise(std::string_view text) {
    while (!text.empty()) {
        const auto [c, length] = decode_first(text);
        if (!is_white_space(c)) {
            break;
        }
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        const auto [c, length] = decode_last(text);
        if (!is_white_space(c)) {
            break;
        }
        text.remove_suffix(length);
    }
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

// Whether some environment variable's name begins with `prefix`. Entries are compared as
// bytes, so names or values that are not valid UTF-8 take part like any other.
bool some_name_starts_with(std::string_view prefix) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

DecorationMode read_mode() {
    const std::string mode = normalise(env_setting("NUVRA_SEARCH_DECORATION").value_or(""));
    if (mode == "never") {
        return DecorationMode::never;
    }
    if (mode == "always") {
        return DecorationMode::always;
    }
    return DecorationMode::automatic;
}

// Whether the controlling terminal can be opened for writing; it is closed again at once.
bool terminal_device_reachable() {
    return static_cast<bool>(UniqueFd(::open("/dev/tty", O_WRONLY | O_CLOEXEC)));
}

DecorationDecision choose_case(DecorationMode mode, bool stdout_is_terminal) {
    using enum DecorationTarget;
    constexpr DecorationDecision nothing{none, false, false};
    constexpr DecorationDecision on_stdout{stdout_stream, true, true};
    if (mode == DecorationMode::always) {
        return on_stdout;
    }
    if (mode == DecorationMode::never || some_name_starts_with("CODEX_")) {
        return nothing;
    }
    const bool claude_marker = env_flag("CLAUDECODE") || env_flag("CLAUDE_CODE");
    const bool agent_marker = env_flag("CURSOR_TRACE_ID") || env_flag("CLINE_ACTIVE") ||
                              env_flag("GEMINI_CLI") || env_flag("OPENCODE") ||
                              some_name_starts_with("CURSOR_");
    if (stdout_is_terminal) {
        return agent_marker ? nothing : on_stdout;
    }
    if (claude_marker && !agent_marker) {
        // The person watching the agent sees the banner on the terminal; captured output
        // stays plain.
        return terminal_device_reachable() ? DecorationDecision{tty, true, true} : nothing;
    }
    return nothing;
}

}  // namespace

bool is_truthy(std::string_view value) {
    const std::string v = normalise(value);
    return !(v.empty() || v == "0" || v == "no" || v == "off" || v == "false");
}

bool env_flag(const char* name) {
    // An empty value is false either way.
    const auto value = env_setting(name);
    return value && is_truthy(*value);
}

DecorationDecision decide_decoration(bool json, bool plain, bool no_banner) {
    if (json) {
        return {DecorationTarget::none, false, false};
    }
    DecorationDecision decision = choose_case(read_mode(), ::isatty(STDOUT_FILENO) == 1);
    if (env_setting("NO_COLOR") || plain) {
        decision.colour = false;
    }
    if (no_banner || plain) {
        decision.banner = false;
    }
    return decision;
}

}  // namespace nuvra
