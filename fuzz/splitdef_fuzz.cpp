// libFuzzer target: the splitdef property reader. A refusal is an ordinary outcome (see
// tests/support/reader_feed.h); crashes and sanitizer reports are findings.
#include <cstddef>
#include <cstdint>

#include "support/reader_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readerfeed::FeedSplitdef(data, size);
  return 0;
}
