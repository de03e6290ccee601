#pragma once

#include <string>

namespace nuvra::testing {

// A fresh directory under /tmp, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

// Creates `path` and its missing parents.
void make_directories(const std::string& path);

// Writes `content` to the file at `path`, creating it and its directories, or truncating it.
void write_file(const std::string& path, const std::string& content);

}  // namespace nuvra::testing
