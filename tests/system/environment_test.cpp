/*
 * Checks is_truthy against values on both sides of the line between no and yes.
 */
#include "system/environment.hpp"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

TEST(IsTruthy, FalseOnlyForEmptyAndTheFourNoWords) {
    for (const char* value : {"", "0", "no", "off", "false", "FALSE", " no ", "Off", "\t0\n",
                              "\xc2\xa0off\xe3\x80\x80", "\xe2\x80\x83"}) {
        EXPECT_FALSE(is_truthy(value)) << value;
    }
    // White space counts only at the ends: a blank inside, as in "0 0", keeps the value truthy.
    for (const char* value : {"1", "yes", "true", "n", "2", "on", "nope", "0 0",
                              "\xc3\x96"
                              "FF",
                              "n\xc2\xa0o"}) {
        EXPECT_TRUE(is_truthy(value)) << value;
    }
}

}  // namespace
}  // namespace nuvra
