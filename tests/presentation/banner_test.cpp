/*
 * Checks the banner's two glyph rows and the text laid out around them. Captions come from
 * banner_caption and go through format_banner with a plain or a coloured palette, so the expected
 * strings pin the caption rules and the layout together.
 */
#include "presentation/banner.hpp"

#include <gtest/gtest.h>

#include "presentation/banner_rows.hpp"
#include "system/utf8.hpp"

namespace nuvra {
namespace {

// The banner's caption for a search of `query` in `mode`.
std::string search(std::string_view query, std::string_view mode = "auto") {
    return banner_caption(mode, query);
}

const std::string row1(banner_rows[0]);
const std::string row2(banner_rows[1]);

TEST(BannerRows, AreTwoRowsOfHalfBlocks46ColumnsWide) {
    for (std::string_view row : banner_rows) {
        EXPECT_EQ(count_code_points(row), 46U);
        // The step comes from the decoder, because a half block takes three bytes in UTF-8 and a
        // blank takes one.
        for (std::size_t i = 0; i < row.size();) {
            const CodePoint c = decode_first(row.substr(i));
            EXPECT_TRUE(c.value == U' ' || c.value == U'\u2580' || c.value == U'\u2584' ||
                        c.value == U'\u2588');
            i += c.length;
        }
    }
}

TEST(Banner, PlainLinesPadTheCaptionByCodePoints) {
    // The caption field is 32 columns wide: [Auto] "auth" takes 13 and gets 19 blanks. The mode is
    // left out only for the exact word auto. Thirty letters and two quotes fill the field; with 31
    // the padding stays at zero and the caption is kept whole, making the line one column longer.
    const std::pair<std::string, std::string> cases[] = {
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
    for (const auto& [caption, field] : cases) {
        EXPECT_EQ(format_banner(caption, select_palette(false)),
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

}  // namespace
}  // namespace nuvra
