#include "cli/parse_arguments.hpp"

#include <limits>

namespace nuvra {
namespace {

// A value option consumes the next argument whatever it looks like, and is handed nothing
// when it stands last. A value it cannot take is an Error.
using ApplyValue = Result<void> (*)(SearchOptions&, const std::string* value);

// One row of the option table: a flag option names the field it switches on; a value option
// names the function that takes its value.
struct OptionSpec {
    std::string_view short_name;  // empty when there is no short form
    std::string_view long_name;
    bool SearchOptions::*flag;
    ApplyValue apply_value;
};

Result<void> apply_format(SearchOptions& o, const std::string* value) {
    if (value == nullptr) {
        return Error{"--format requires a value"};
    }
    if (*value == "json") {
        o.json = true;
    } else if (*value == "plain") {
        o.plain = true;
    } else if (*value != "text") {
        return Error{"unknown --format value: " + *value};
    }
    return success();
}

// Number options fall back when their value is missing or invalid; they never fail.
std::uint32_t number_or(const std::string* value, std::uint32_t fallback) {
    return value == nullptr ? fallback : parse_number(*value).value_or(fallback);
}

// Text options keep their field when they stand last without a value.
template <auto field>
Result<void> assign_text(SearchOptions& o, const std::string* value) {
    if (value != nullptr) {
        o.*field = *value;
    }
    return success();
}

template <std::uint32_t SearchOptions::*field>
Result<void> assign_count(SearchOptions& o, const std::string* value) {
    o.*field = number_or(value, 0);
    return success();
}

Result<void> apply_top(SearchOptions& o, const std::string* value) {
    const std::uint32_t k = number_or(value, 0);
    o.top_k = k == 0 ? 10 : k;
    return success();
}

Result<void> apply_regex(SearchOptions& o, const std::string* value) {
    if (value == nullptr) {
        return Error{"--regex requires a value"};
    }
    o.regex = *value;
    if (!o.grep) {
        o.mode = "pattern";
    }
    return success();
}

Result<void> apply_glob(SearchOptions& o, const std::string* value) {
    if (value != nullptr) {
        o.globs.push_back(*value);
    }
    return success();
}

const OptionSpec option_table[] = {
    {"-k", "--top", nullptr, apply_top},
    {"-m", "--mode", nullptr, assign_text<&SearchOptions::mode>},
    {"-e", "--regex", nullptr, apply_regex},
    {"", "--type", nullptr, assign_text<&SearchOptions::type_filter>},
    {"-C", "--context", nullptr, assign_count<&SearchOptions::context_lines>},
    {"", "--max-matches", nullptr, assign_count<&SearchOptions::max_matches>},
    {"-F", "--fixed-strings", &SearchOptions::fixed_strings, nullptr},
    {"", "--glob", nullptr, apply_glob},
    {"-s", "--summary", &SearchOptions::summary, nullptr},
    {"", "--mid", &SearchOptions::mid, nullptr},
    {"-j", "--json", &SearchOptions::json, nullptr},
    {"", "--format", nullptr, apply_format},
    {"", "--no-banner", &SearchOptions::no_banner, nullptr},
    {"", "--no-expand", &SearchOptions::no_expand, nullptr},
    {"", "--no-rerank", &SearchOptions::no_rerank, nullptr},
    {"-f", "--fusion", nullptr, assign_text<&SearchOptions::fusion>},
    {"", "--no-late-interaction", &SearchOptions::no_late_interaction, nullptr},
    // The name late interaction is known by in the research that introduced it; kept off the
    // help screen, accepted for those who type it.
    {"", "--no-colbert", &SearchOptions::no_late_interaction, nullptr},
    {"", "--stop", &SearchOptions::stop, nullptr},
    {"-v", "--verbose", &SearchOptions::verbose, nullptr},
    {"-h", "--help", &SearchOptions::help, nullptr},
};

const OptionSpec* find_option(std::string_view arg) {
    for (const OptionSpec& spec : option_table) {
        if (arg == spec.long_name || (!spec.short_name.empty() && arg == spec.short_name)) {
            return &spec;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<std::uint32_t> parse_number(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

Result<SearchOptions> parse_arguments(std::span<const std::string> args) {
    SearchOptions options;
    std::size_t i = 0;
    if (!args.empty() && args.front() == "grep") {
        options.grep = true;
        options.no_expand = true;
        options.no_rerank = true;
        options.mode = "grep";
        i = 1;
    }
    constexpr std::string_view inline_format = "--format=";
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        Result<void> taken = success();
        if (const OptionSpec* spec = find_option(arg)) {
            if (spec->flag != nullptr) {
                options.*(spec->flag) = true;
            } else {
                const std::string* value = i + 1 < args.size() ? &args[++i] : nullptr;
                taken = spec->apply_value(options, value);
            }
        } else if (arg.starts_with(inline_format)) {
            const std::string value = arg.substr(inline_format.size());
            taken = apply_format(options, &value);
        } else if (arg.starts_with('-')) {
            taken = Error{"Unknown option: " + arg};
        } else if (!options.query) {
            options.query = arg;
        }
        if (!taken) {
            return taken.error();
        }
    }
    return options;
}

}  // namespace nuvra
