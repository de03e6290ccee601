/*
 * Pins the exact text the client sends for a set of arguments. Percent encoding is checked alone
 * first, because the targets rely on it for their values. The search targets then start from real
 * argument lists that go through the parser and the conversion to a search request, so a change in
 * either of those steps can also fail a target here. Whole strings are compared, which makes
 * parameter order and left-out defaults part of what is tested.
 */
#include "connection/request.hpp"

#include <gtest/gtest.h>

#include "cli/parse_arguments.hpp"
#include "cli/search_request.hpp"

namespace nuvra {
namespace {

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
    EXPECT_EQ(percent_encode(""), "");
    EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percent_encode("hello world"), "hello%20world");
    EXPECT_EQ(percent_encode("a/b+c*d=e&f#g%h?"), "a%2Fb%2Bc%2Ad%3De%26f%23g%25h%3F");
    // A two-byte UTF-8 character is encoded byte by byte, with uppercase hex digits.
    EXPECT_EQ(percent_encode("\xc3\xa9"), "%C3%A9");
    // The explicit length is needed because a string made from the bare literal would end at its
    // leading NUL.
    EXPECT_EQ(percent_encode(std::string("\0\r\n\xff", 4)), "%00%0D%0A%FF");
    EXPECT_EQ(percent_encode("class\\s+\\w"), "class%5Cs%2B%5Cw");
}

// The target for the arguments as the client would get them, with both switches as given.
std::string target_for(std::vector<std::string> args, bool colour = true, bool decoration = true) {
    auto parsed = parse_arguments(args);
    EXPECT_TRUE(parsed.ok());
    return build_search_target(search_request_of(parsed.value()), colour, decoration);
}

TEST(BuildSearchTarget, ComposesTheParametersInOrder) {
    // Settings equal to their default add nothing: "-C 0", "-f cc" and "-m auto" leave the target
    // bare, while "CC" and "Auto" differ in case and are sent. An empty --type still gives
    // "type=". In grep form the query doubles as the regex: "a.b" alone gives regex=a.b, "-e c"
    // gives regex=c, and an empty -e gives no regex at all.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"hello world"}, "/search?q=hello%20world&k=10&format=text"},
        {{"q", "--json", "-k", "5", "--glob", "*.rs", "--glob", "src/**"},
         "/search?q=q&k=5&format=json&glob=%2A.rs&glob=src%2F%2A%2A"},
        {{"q", "--format", "plain"}, "/search?q=q&k=10&format=text"},
        {{"grep", "a.b"},
         "/search?q=a.b&k=10&format=text&mode=grep&expand=false&rerank=false"
         "&regex=a.b"},
        {{"grep", "a.b", "-e", ""},
         "/search?q=a.b&k=10&format=text&mode=grep&expand=false&rerank=false"},
        {{"grep", "a.b", "-e", "c"},
         "/search?q=a.b&k=10&format=text&mode=grep&expand=false&rerank=false&regex=c"},
        {{"q", "-e", ""}, "/search?q=q&k=10&format=text&mode=pattern"},
        {{"q", "--type", ""}, "/search?q=q&k=10&format=text&type="},
        {{"q", "--type", "a b"}, "/search?q=q&k=10&format=text&type=a%20b"},
        {{"q", "-C", "0", "--max-matches", "0"}, "/search?q=q&k=10&format=text"},
        {{"q", "-f", "cc", "-m", "auto"}, "/search?q=q&k=10&format=text"},
        {{"q", "-f", "CC", "-m", "Auto"}, "/search?q=q&k=10&format=text&mode=Auto&fusion=CC"},
        {{"q", "-m", "a&k=1 #\r\n", "-f", "r&r"},
         "/search?q=q&k=10&format=text&mode=a%26k%3D1%20%23%0D%0A&fusion=r%26r"},
        {{"how does auth work", "-s"},
         "/search?q=how%20does%20auth%20work&k=10&format=text&summary=true"},
        {{"q",
          "-e",
          "fn.*sort",
          "-m",
          "hybrid",
          "-s",
          "--mid",
          "--no-expand",
          "--no-rerank",
          "-f",
          "rrf",
          "--no-late-interaction",
          "--max-matches",
          "7",
          "-C",
          "2",
          "-F",
          "--type",
          "function",
          "--glob",
          "a"},
         "/search?q=q&k=10&format=text&mode=hybrid&summary=true&mid=true&expand=false"
         "&rerank=false&fusion=rrf&late-interaction=false&regex=fn.%2Asort&maxMatches=7"
         "&contextLines=2&fixedString=true&type=function&glob=a"},
    };
    for (const auto& [args, target] : cases) {
        EXPECT_EQ(target_for(args), target) << args.front();
    }
}

TEST(BuildSearchTarget, AsksForPlainOutputWhenStandardOutputShowsNone) {
    // A switch shows up only when it is off, colour before decoration.
    EXPECT_EQ(target_for({"q"}, false, false),
              "/search?q=q&k=10&format=text&color=false&decorate=false");
    EXPECT_EQ(target_for({"q"}, false, true), "/search?q=q&k=10&format=text&color=false");
    EXPECT_EQ(target_for({"q"}, true, false), "/search?q=q&k=10&format=text&decorate=false");
}

TEST(BuildSearchTarget, DocumentedModesAndFusionsAreSentUnchanged) {
    // "auto" is not in this list because it is the default and would be left out.
    for (const std::string mode : {"lexical", "semantic", "hybrid", "pattern", "grep"}) {
        EXPECT_EQ(target_for({"q", "-m", mode}), "/search?q=q&k=10&format=text&mode=" + mode);
    }
    EXPECT_EQ(target_for({"q", "-f", "rrf"}), "/search?q=q&k=10&format=text&fusion=rrf");
}

TEST(FormatRequest, IsOneGetWithTheSingleHostField) {
    // The second line break pair is the empty line that ends the request, as a GET carries no body
    // here.
    EXPECT_EQ(format_request("/stop"), "GET /stop HTTP/1.0\r\nHost: l\r\n\r\n");
}

}  // namespace
}  // namespace nuvra
