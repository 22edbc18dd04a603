// libFuzzer target for one input reader, chosen at build time: KOVSCAN_FEED
// names its feeding function in tests/support/reader_feed.h. The readers of
// control_file and SiteL.crypt read fixed names from the working folder, so
// every target works in a folder of its own under the system's temporary
// folder, with the (empty) files a control_file may name. A refusal is an
// ordinary outcome; crashes and sanitizer reports are findings.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/reader_feed.h"

#ifndef KOVSCAN_FEED
#error "KOVSCAN_FEED must name a feeding function of readerfeed"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = "/tmp/kovscan-fuzz-XXXXXX";
  if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) {
    std::perror("kovscan fuzz: working folder");
    std::exit(1);
  }
  for (const char* name : {"tree.txt", "alignment.pir"})
    if (FILE* file = std::fopen(name, "w")) std::fclose(file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readerfeed::KOVSCAN_FEED(data, size);
  return 0;
}
