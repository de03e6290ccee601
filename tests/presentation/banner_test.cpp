#include "presentation/banner.hpp"

#include <gtest/gtest.h>

#include "presentation/banner_rows.hpp"
#include "presentation/run_header.hpp"
#include "system/utf8.hpp"

namespace nuvra {
namespace {

SearchOptions search(std::string query, std::string mode = "auto") {
    SearchOptions options;
    options.query = std::move(query);
    options.mode = std::move(mode);
    return options;
}

const std::string row1(banner_rows[0]);
const std::string row2(banner_rows[1]);

TEST(BannerRows, AreTwoRowsOfHalfBlocks46ColumnsWide) {
    for (std::string_view row : banner_rows) {
        EXPECT_EQ(count_code_points(row), 46U);
        for (std::size_t i = 0; i < row.size();) {
            const CodePoint c = decode_first(row.substr(i));
            EXPECT_TRUE(c.value == U' ' || c.value == U'\u2580' || c.value == U'\u2584' ||
                        c.value == U'\u2588');
            i += c.length;
        }
    }
}

TEST(Banner, PlainLinesPadTheCaptionByCodePoints) {
    const std::pair<SearchOptions, std::string> cases[] = {
        {search("auth"), std::string(26, ' ') + "\"auth\""},
        {search("auth", "Auto"), std::string(19, ' ') + "[Auto] \"auth\""},
        {search("class\\s+\\w+", "grep"), std::string(12, ' ') + "[grep] \"class\\s+\\w+\""},
        // 10 code points in 14 bytes: 22 blanks.
        {search("\xc3\xa9t\xc3\xa9 \xc3\xa0 \xc3\xa7"
                "a"),
         std::string(22, ' ') + "\"\xc3\xa9t\xc3\xa9 \xc3\xa0 \xc3\xa7"
                                "a\""},
        {search(std::string(30, 'q')), "\"" + std::string(30, 'q') + "\""},
        {search(std::string(31, 'q')), "\"" + std::string(31, 'q') + "\""},
    };
    for (const auto& [options, field] : cases) {
        EXPECT_EQ(format_banner(options, select_palette(false)),
                  "\n  " + row1 + std::string(32, ' ') + "\n  " + row2 + field + "  \n");
    }
}

TEST(Banner, ColouredLinesWrapEachPiece) {
    EXPECT_EQ(format_banner(search("auth"), select_palette(true)),
              "\n"
              "\x1b[48;5;17m  \x1b[1;38;5;104m" +
                  row1 + "\x1b[0m\x1b[48;5;17m" + std::string(32, ' ') +
                  "\x1b[0m\n"
                  "\x1b[48;5;17m  \x1b[1;38;5;104m" +
                  row2 + "\x1b[0m\x1b[48;5;24m" + std::string(26, ' ') +
                  "\x1b[1;38;5;231m\"auth\"\x1b[0m\x1b[48;5;17m  \x1b[0m\n");
}

TEST(RunHeader, ListsTheSettingsInOrder) {
    SearchOptions options = search("how does auth work", "lexical");
    options.top_k = 7;
    EXPECT_EQ(format_run_header(options, select_palette(false)),
              "Query: how does auth work\nMode: lexical\nTop K: 7\n\n");
    options.summary = options.mid = options.no_expand = options.no_rerank =
        options.no_late_interaction = options.json = true;
    EXPECT_EQ(format_run_header(options, select_palette(false)),
              "Query: how does auth work\nMode: lexical\nTop K: 7\nFormat: summary\nFormat: mid\n"
              "Graph expansion: disabled\nReranking: disabled\nLate Interaction: disabled\n\n");
    EXPECT_EQ(format_run_header(search("q"), select_palette(true)),
              "\x1b[38;5;114mQuery:\x1b[0m q\n\x1b[38;5;114mMode:\x1b[0m auto\n"
              "\x1b[38;5;114mTop K:\x1b[0m 10\n\n");
}

}  // namespace
}  // namespace nuvra
