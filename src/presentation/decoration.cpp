#include "presentation/decoration.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "system/environment.hpp"
#include "system/unique_fd.hpp"

extern char** environ;

namespace nuvra {
namespace {

// The reading of NUVRA_SEARCH_DECORATION.
enum class DecorationMode { automatic, always, never };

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
    const std::string mode = fold_setting(env_setting("NUVRA_SEARCH_DECORATION").value_or(""));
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
