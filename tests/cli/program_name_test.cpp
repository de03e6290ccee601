/*
 * Checks how program_name derives the displayed name from the first argument.
 */
#include "cli/program_name.hpp"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

// Trailing slashes and "." components are skipped, so "bin/tool/./." gives "tool". A final ".." is
// not resolved and gives an empty name, and bytes that are not UTF-8 pass through.
TEST(ProgramName, IsTheFinalComponentOfTheInvocationPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"nuvra-search", "nuvra-search"},
        {"/usr/local/bin/nuvra-search", "nuvra-search"},
        {"./build/x", "x"},
        {"bin/tool/", "tool"},
        {"bin/tool//", "tool"},
        {"bin/tool/.", "tool"},
        {"bin/tool/./.", "tool"},
        {"bin/tool/./", "tool"},
        {".hidden", ".hidden"},
        {"", ""},
        {"/", ""},
        {"//", ""},
        {".", ""},
        {"./", ""},
        {"/.", ""},
        {"..", ""},
        {"a/..", ""},
        {"a/../", ""},
        {"\xff/n\xfe", "n\xfe"},
    };
    for (const auto& [path, name] : cases) {
        const std::vector<std::string> argv{path, "query"};
        EXPECT_EQ(program_name(argv), name) << "path \"" << path << "\"";
    }
}

// Only an empty list gives the default; an empty first argument gives an empty name.
TEST(ProgramName, DefaultsWithoutArguments) {
    EXPECT_EQ(program_name(std::vector<std::string>{}), "nuvra-search");
}

}  // namespace
}  // namespace nuvra
