/*
 * Runs one table of byte strings through both UTF-8 functions, the replacing one and the checking
 * one.
 */
#include "system/utf8.hpp"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

constexpr const char* fffd = "\xef\xbf\xbd";

TEST(Utf8, ReplacesEachMaximalIllFormedSubpartOnce) {
    // A lead byte and the valid continuations after it share one replacement, so "\xe2\x82" gives
    // one; in "\xe0\x80\xaf" the second byte cannot follow the first, so each of the three bytes
    // gets its own.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"/a\xff", std::string("/a") + fffd},
        {"\xc0\xaf", std::string(fffd) + fffd},                        // overlong lead bytes
        {"\xe0\x80\xaf", std::string(fffd) + fffd + fffd},             // overlong three-byte form
        {"\xed\xa0\x80", std::string(fffd) + fffd + fffd},             // a surrogate
        {"\xf4\x90\x80\x80", std::string(fffd) + fffd + fffd + fffd},  // past U+10FFFF
        {"\xe2\x82", fffd},                                            // truncated: one subpart
        {"\xf0\x9f\x98x", std::string(fffd) + "x"},
        {"\xe2\x82\xe2\x82\xac", std::string(fffd) + "\xe2\x82\xac"},
        {"a\x80\x80", std::string("a") + fffd + fffd},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(to_utf8_lossy(input), expected);
        // Input is valid exactly when replacing leaves it unchanged.
        EXPECT_EQ(is_valid_utf8(input), input == expected);
    }
}

}  // namespace
}  // namespace nuvra
