/*
 * Checks parse_arguments with two tables. In the first, each row gives arguments and a function
 * that edits default options into the expected ones; the parameterized test runs the parser and
 * compares the two option objects. The second lists arguments that must fail, with the exact
 * message. Rows that leave the defaults untouched matter as much as the others: they show input
 * that is accepted and ignored.
 */
#include "cli/parse_arguments.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace nuvra {
namespace {

// The name becomes part of the test's name, so it must be unique in the table and use only
// letters, digits and underscores.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(SearchOptions&)> expect;  // applied to the defaults
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// What the leading word "grep" alone must produce. Rows assign it over the whole object, so they
// have to do so before their own changes.
SearchOptions grep_defaults() {
    SearchOptions o;
    o.grep = o.no_expand = o.no_rerank = true;
    o.mode = "grep";
    return o;
}

// A bad number is not an error: "0", "x" and 4294967296, one past the 32-bit maximum, leave the
// default, while "+7" and "007" both give 7. The value is consumed even so, which is why "-k",
// "-3", "q" ends with the query "q".
const ParseCase parse_cases[] = {
    {"no_arguments", {}, [](SearchOptions&) {}},
    {"empty_argument_is_the_query", {""}, [](SearchOptions& o) { o.query = ""; }},
    {"second_positional_ignored", {"a", "b"}, [](SearchOptions& o) { o.query = "a"; }},
    {"query_words_are_not_joined",
     {"how does auth work", "-s"},
     [](SearchOptions& o) {
         // One argument with spaces stays one query, whereas a second positional is dropped.
         o.query = "how does auth work";
         o.summary = true;
     }},
    {"top_zero_falls_back", {"-k", "0"}, [](SearchOptions&) {}},
    {"top_not_a_number", {"-k", "x"}, [](SearchOptions&) {}},
    {"top_too_large", {"-k", "4294967296"}, [](SearchOptions&) {}},
    {"top_last", {"--top"}, [](SearchOptions&) {}},
    {"top_negative_is_consumed", {"-k", "-3", "q"}, [](SearchOptions& o) { o.query = "q"; }},
    {"top_plus_sign", {"-k", "+7"}, [](SearchOptions& o) { o.top_k = 7; }},
    {"top_leading_zeros", {"-k", "007"}, [](SearchOptions& o) { o.top_k = 7; }},
    {"top_maximum", {"-k", "4294967295"}, [](SearchOptions& o) { o.top_k = 4294967295U; }},
    {"top_lone_plus", {"-k", "+"}, [](SearchOptions&) {}},
    {"top_inner_space", {"-k", "1 2"}, [](SearchOptions&) {}},
    {"context_invalid", {"-C", "x"}, [](SearchOptions&) {}},
    {"context_number", {"--context", "3"}, [](SearchOptions& o) { o.context_lines = 3; }},
    {"max_matches_last", {"--max-matches"}, [](SearchOptions&) {}},
    {"max_matches_number", {"--max-matches", "+12"}, [](SearchOptions& o) { o.max_matches = 12; }},
    {"mode_takes_next_argument_whatever_it_is",
     {"-m", "-j"},
     [](SearchOptions& o) { o.mode = "-j"; }},
    {"mode_last_changes_nothing", {"q", "--mode"}, [](SearchOptions& o) { o.query = "q"; }},
    {"regex_sets_pattern_mode",
     {"-e", "fn.*", "sorting"},
     [](SearchOptions& o) {
         // The option takes "fn.*" as its value, so the next positional is still free to be the
         // query.
         o.regex = "fn.*";
         o.mode = "pattern";
         o.query = "sorting";
     }},
    {"mode_after_regex_wins",
     {"-e", "x", "-m", "lexical"},
     [](SearchOptions& o) {
         // Both options set the mode and the later one wins; the pattern itself is kept even when
         // the mode is no longer "pattern".
         o.regex = "x";
         o.mode = "lexical";
     }},
    {"regex_after_mode_wins",
     {"-m", "lexical", "-e", "x"},
     [](SearchOptions& o) {
         o.regex = "x";
         o.mode = "pattern";
     }},
    {"grep_keeps_its_mode_under_regex",
     {"grep", "-e", "a+", "p"},
     [](SearchOptions& o) {
         // Under "grep" the regex is stored but the mode stays "grep", unlike in the rows above.
         o = grep_defaults();
         o.regex = "a+";
         o.query = "p";
     }},
    {"grep_alone", {"grep"}, [](SearchOptions& o) { o = grep_defaults(); }},
    {"grep_then_mode",
     {"grep", "-m", "lexical"},
     [](SearchOptions& o) {
         // An explicit mode does replace "grep", while the other settings that "grep" made remain.
         o = grep_defaults();
         o.mode = "lexical";
     }},
    {"grep_after_a_positional_is_ignored", {"q", "grep"}, [](SearchOptions& o) { o.query = "q"; }},
    {"format_text_keeps_json", {"-j", "--format", "text"}, [](SearchOptions& o) { o.json = true; }},
    {"inline_format_plain", {"--format=plain"}, [](SearchOptions& o) { o.plain = true; }},
    {"format_json_and_plain_together",
     {"--format", "json", "--format=plain"},
     [](SearchOptions& o) { o.json = o.plain = true; }},
    {"globs_accumulate_in_order",
     {"--glob", "*.rs", "--glob", "src/**", "--glob", "*.rs"},
     [](SearchOptions& o) {
         // Repeats are kept in the order given, neither sorted nor merged.
         o.globs = {"*.rs", "src/**", "*.rs"};
     }},
    {"repeated_value_overrides",
     {"-f", "rrf", "--fusion", "CC", "--type", "a", "--type", ""},
     [](SearchOptions& o) {
         // The values are taken as written: "CC" keeps its capitals, and an empty type replaces
         // the earlier "a".
         o.fusion = "CC";
         o.type_filter = "";
     }},
    {"every_flag",
     {"-F", "-s", "--mid", "--no-banner", "--no-expand", "--no-rerank", "--no-late-interaction",
      "--stop", "-v", "-h"},
     [](SearchOptions& o) {
         // Neither "--stop" nor "-h" ends parsing, since flags before and after them are set in
         // the same run.
         o.fixed_strings = o.summary = o.mid = o.no_banner = o.no_expand = o.no_rerank =
             o.no_late_interaction = o.stop = o.verbose = o.help = true;
     }},
    {"no_colbert_is_no_late_interaction",
     {"--no-colbert"},
     [](SearchOptions& o) { o.no_late_interaction = true; }},
    {"help_with_stop", {"-h", "--stop"}, [](SearchOptions& o) { o.help = o.stop = true; }},
    {"invalid_utf8_query_kept_as_bytes",
     {"\xff\xfe"},
     [](SearchOptions& o) { o.query = "\xff\xfe"; }},
};

// Empty because the tests need no set-up; it only ties the row type to TEST_P.
class ParseArgumentsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgumentsTest, GivesTheExpectedOptions) {
    const ParseCase& c = GetParam();
    SearchOptions expected;
    c.expect(expected);
    auto parsed = parse_arguments(c.args);
    // Must stop the test here, since value() on a failed result would throw and hide the message.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value(), expected);
}

// The generator labels each test with its row's name in place of an index, so a single row can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Table, ParseArgumentsTest, ::testing::ValuesIn(parse_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

struct ErrorCase {
    std::vector<std::string> args;
    std::string message;
};

// Of two unknown options the first is reported, and an earlier "-h" does not excuse a later
// unknown one. Short flags are not combined, so "-sj" is unknown, and a missing value after "-e"
// is reported under the long name "--regex".
TEST(ParseArgumentsErrors, FirstErrorEndsParsing) {
    const ErrorCase cases[] = {
        {{"--top=5"}, "Unknown option: --top=5"},
        {{"-sj"}, "Unknown option: -sj"},
        {{"--"}, "Unknown option: --"},
        {{"-"}, "Unknown option: -"},
        {{"-query"}, "Unknown option: -query"},
        {{"-h", "--bogus"}, "Unknown option: --bogus"},
        {{"--bogus", "-h"}, "Unknown option: --bogus"},
        {{"--bogus", "--other"}, "Unknown option: --bogus"},
        {{"q", "-e"}, "--regex requires a value"},
        {{"--format"}, "--format requires a value"},
        {{"--format", "xml"}, "unknown --format value: xml"},
        {{"--format", "JSON"}, "unknown --format value: JSON"},
        {{"--format="}, "unknown --format value: "},
        {{"--format=yaml"}, "unknown --format value: yaml"},
        {{"-\xff"}, "Unknown option: -\xff"},
    };
    for (const ErrorCase& c : cases) {
        auto parsed = parse_arguments(c.args);
        // Guards the next line: error() on a success would throw.
        ASSERT_FALSE(parsed.ok()) << c.message;
        EXPECT_EQ(parsed.error().message, c.message);
    }
}

}  // namespace
}  // namespace nuvra
