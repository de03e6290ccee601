/*
 * Checks the project root search and the socket path built on it against real directories, files
 * and links in a temporary tree. The tests steer the code through environment variables and the
 * working directory. Both belong to the whole process, so the fixture clears the variables around
 * each test and restores the directory afterwards.
 */
#include "connection/project_root.hpp"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "connection/socket_path.hpp"
#include "support/temp_dir.hpp"
#include "system/path.hpp"

namespace nuvra {
namespace {

using testing::make_directories;
using testing::TempDir;
using testing::write_file;

// Sets the project-root override for one test and clears it after.
class ProjectRootTest : public ::testing::Test {
  protected:
    // Clears both variables first, so that values from the caller's shell cannot steer a test.
    void SetUp() override {
        ::unsetenv("NUVRA_SEARCH_PROJECT_ROOT");
        ::unsetenv("NUVRA_SEARCH_SOCKET_PATH");
        saved_cwd_ = current_directory().value_or("/");
    }
    void TearDown() override {
        ::unsetenv("NUVRA_SEARCH_PROJECT_ROOT");
        ::unsetenv("NUVRA_SEARCH_SOCKET_PATH");
        // Runs before the fixture's members are destroyed, so the process has left the temporary
        // tree by the time `tmp` goes.
        EXPECT_EQ(::chdir(saved_cwd_.c_str()), 0);
    }
    // The last argument lets a later call in the same test replace the earlier value.
    static void start_at(const std::string& dir) {
        ::setenv("NUVRA_SEARCH_PROJECT_ROOT", dir.c_str(), 1);
    }

    TempDir tmp;
    std::string saved_cwd_;
};

// The marker may be a file or a directory: the file in "p/sub" beats the directory higher up in
// "p". The start directory itself is also looked at.
TEST_F(ProjectRootTest, TheNearestMarkedDirectoryWins) {
    make_directories(tmp / "p/.nuvra-search");
    make_directories(tmp / "p/sub/inner/deeper");
    write_file(tmp / "p/sub/.nuvra-search", "");
    start_at(tmp / "p/sub/inner/deeper");
    EXPECT_EQ(find_project_root(), tmp / "p/sub");
    start_at(tmp / "p/sub");
    EXPECT_EQ(find_project_root(), tmp / "p/sub");
}

// The nearer link, in "p/a", points at nothing and is passed over, so the search goes on up to
// "p".
TEST_F(ProjectRootTest, MarkerLinksCountOnlyWhenTheirTargetExists) {
    make_directories(tmp / "p/a/b");
    make_directories(tmp / "elsewhere");
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "p/.nuvra-search").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "missing").c_str(), (tmp / "p/a/.nuvra-search").c_str()), 0);
    start_at(tmp / "p/a/b");
    EXPECT_EQ(find_project_root(), tmp / "p");
}

// A start directory reached through a link is returned as its real path. An empty override counts
// as none, and the working directory is used.
TEST_F(ProjectRootTest, WithoutAMarkerTheStartDirectoryIsTheRoot) {
    make_directories(tmp / "plain/dir");
    ASSERT_EQ(::symlink((tmp / "plain/dir").c_str(), (tmp / "link").c_str()), 0);
    start_at(tmp / "link");
    EXPECT_EQ(find_project_root(), tmp / "plain/dir");
    ASSERT_EQ(::chdir((tmp / "plain").c_str()), 0);
    start_at("");
    EXPECT_EQ(find_project_root(), tmp / "plain");
}

// A missing relative path is placed under the working directory, but a trailing slash survives
// because there is nothing to resolve.
TEST_F(ProjectRootTest, AMissingOverrideIsKeptAsWritten) {
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    start_at("x");
    EXPECT_EQ(find_project_root(), tmp / "x");
    start_at(tmp / "gone/");
    EXPECT_EQ(find_project_root(), tmp / "gone/");
    // Two spellings of the same missing directory are two projects.
    const std::string with_slash = socket_path_for_root(find_project_root());
    start_at(tmp / "gone");
    EXPECT_NE(socket_path_for_root(find_project_root()), with_slash);
}

// Neither "missing" nor "deeper" exists, yet the climb still passes through them to the marker
// above.
TEST_F(ProjectRootTest, AMissingOverrideClimbsToAnAncestorsMarker) {
    write_file(tmp / ".nuvra-search", "");
    start_at(tmp / "missing/deeper");
    EXPECT_EQ(find_project_root(), tmp.path());
}

// A socket override is returned as written, even when relative; an empty one falls back to the
// path derived from the root, here "/".
TEST_F(ProjectRootTest, TheSocketOverrideIsUsedWhateverTheRoot) {
    ::setenv("NUVRA_SEARCH_SOCKET_PATH", "rel/sock", 1);
    EXPECT_EQ(project_socket_path(), "rel/sock");
    ::setenv("NUVRA_SEARCH_SOCKET_PATH", "", 1);
    start_at("/");
    EXPECT_EQ(project_socket_path(), "/tmp/nuvra-search-af63a24c860189fe.sock");
}

// A plain file at the socket path has no listener, so the probe gives nothing, and it must leave
// the file in place. The second path, with a 120-byte name, is longer than a Unix socket address
// can hold (108 bytes on Linux) and must also give an empty result.
TEST_F(ProjectRootTest, TheProbeFindsNothingWithoutAListener) {
    const std::string stale = tmp / "stale.sock";
    write_file(stale, "");
    ::setenv("NUVRA_SEARCH_SOCKET_PATH", stale.c_str(), 1);
    EXPECT_FALSE(resolve_socket_path().has_value());
    EXPECT_TRUE(path_exists(stale));
    ::setenv("NUVRA_SEARCH_SOCKET_PATH", (tmp / std::string(120, 'x')).c_str(), 1);
    EXPECT_FALSE(resolve_socket_path().has_value());
}

}  // namespace
}  // namespace nuvra
