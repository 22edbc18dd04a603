// libFuzzer target: the SiteL.crypt reader. It reads a fixed file name from the
// working folder, so the target works in a folder of its own under the
// system's temporary folder. A refusal is an ordinary outcome (see
// tests/support/reader_feed.h); crashes and sanitizer reports are findings.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/reader_feed.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = "/tmp/kovscan-fuzz-crypt-XXXXXX";
  if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) {
    std::perror("kovscan fuzz: working folder");
    std::exit(1);
  }
  // The files a control_file may name; they stay empty.
  for (const char* name : {"tree.txt", "alignment.pir"})
    if (FILE* file = std::fopen(name, "w")) std::fclose(file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readerfeed::FeedCrypt(data, size);
  return 0;
}
