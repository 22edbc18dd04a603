// Scoped changes of the process's working folder and standard streams, for
// tests and benchmarks of stages that use fixed file names or print traces.
// Header only, so that the benchmarks can use it too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace testutil {

// Runs the enclosing scope in folder, returning to the previous working
// folder afterwards.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(back_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path back_;
};

// Standard output (fd 1) or standard error (fd 2) sent to /dev/null for the
// enclosing scope.
class Silence {
 public:
  explicit Silence(int fd = 1) : fd_(fd) {
    std::fflush(nullptr);
    saved_ = dup(fd_);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, fd_);
    close(null);
  }
  ~Silence() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

 private:
  int fd_;
  int saved_;
};

}  // namespace testutil
