/*
 * Sets up scratch directories and files for tests, and throws when a directory cannot be made.
 */
#include "support/temp_dir.hpp"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace nuvra::testing {

TempDir::TempDir() {
    std::string pattern = "/tmp/nuvra-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

// Depth-first order empties each directory before it is removed, and FTW_PHYS makes the walk
// remove symbolic links themselves instead of following them.
TempDir::~TempDir() {
    ::nftw(
        path_.c_str(),
        [](const char* path, const struct stat*, int, FTW*) {
            (void)::remove(path);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

void make_directories(const std::string& path) {
    // The search starts at 1 to pass over a leading slash: "/a/b" makes "/a", then, when no slash
    // is left, "/a/b" itself.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            throw std::runtime_error("mkdir " + prefix + " failed");
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

void write_file(const std::string& path, const std::string& content) {
    make_directories(path.substr(0, path.rfind('/')));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace nuvra::testing
