/*
 * Pins how a project root becomes a socket path: the root's bytes are hashed with 64-bit FNV-1a
 * and the hash is written as hex into a name under /tmp. Client and server compute this path
 * separately, so a change on one side alone would keep them from meeting.
 */
#include "connection/socket_path.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace nuvra {
namespace {

TEST(SocketPath, HashesTheRootWithFnv1a64) {
    // With no bytes to mix in, the hash stays at its starting value, the offset basis.
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("abc"), 0xe71fa2190541574bULL);
    EXPECT_EQ(socket_path_for_root("/"), "/tmp/nuvra-search-af63a24c860189fe.sock");
    EXPECT_EQ(socket_path_for_root("/home/user/project"),
              "/tmp/nuvra-search-f8a71a04e8340307.sock");
}

TEST(SocketPath, HashesAnInvalidRootAfterReplacement) {
    // The byte ff is never valid UTF-8 and is hashed as U+FFFD, whose encoding is ef bf bd.
    EXPECT_EQ(socket_path_for_root("/a\xff"), socket_path_for_root("/a\xef\xbf\xbd"));
    EXPECT_NE(socket_path_for_root("/a\xff"), socket_path_for_root("/a"));
}

// The server derives its socket path from the same vectors.
TEST(SocketPath, AgreesWithTheSharedVectors) {
    std::ifstream vectors(VECTORS_DIR "/socket_paths.txt");
    ASSERT_TRUE(vectors.good());
    int checked = 0;
    for (std::string line; std::getline(vectors, line);) {
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        std::istringstream fields(line);
        std::string hex;
        std::string expected;
        fields >> hex >> expected;
        std::string root;
        // Two hex digits make one byte, so "2f61" gives "/a".
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            root += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        EXPECT_EQ(socket_path_for_root(root), expected) << hex;
        ++checked;
    }
    // Keeps a file without vectors from passing.
    EXPECT_GE(checked, 3);
}

TEST(SocketPath, KeepsLeadingZerosOfTheHash) {
    // Every derived path has the same length, whatever the hash's leading digits.
    for (const char* root : {"/", "/x", "/srv/a", "/srv/b/c", "/home/user/project"}) {
        // 18 characters of prefix, 16 hex digits and 5 of ".sock" make 39.
        EXPECT_EQ(socket_path_for_root(root).size(), 39U) << root;
    }
}

}  // namespace
}  // namespace nuvra
