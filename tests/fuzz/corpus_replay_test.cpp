// Replays every input of tests/fuzz-corpus/<reader>/ through its reader, fed
// as the fuzzing targets feed them (support/reader_feed.h). Files named ok-*
// must be read; every other file must be refused with a message on standard
// error and status 1 (or 10, a tree syntax error). Inputs that once crashed,
// hung or fooled a reader stay in the corpus for good; under the sanitizer
// build a memory fault in a reader fails this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/reader_feed.h"
#include "support/scoped.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

using Feed = std::function<readerfeed::Outcome(const uint8_t*, size_t)>;

std::vector<fs::path> corpus(const std::string& reader) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(KOVSCAN_FUZZ_CORPUS) / reader))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

void replay(const std::string& reader, const Feed& feed) {
  std::vector<fs::path> files = corpus(reader);
  ASSERT_FALSE(files.empty()) << reader;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string data = testutil::read_file(file);
    testing::internal::CaptureStderr();
    readerfeed::Outcome outcome = feed(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    std::string err = testing::internal::GetCapturedStderr();
    if (file.filename().string().rfind("ok-", 0) == 0) {
      EXPECT_FALSE(outcome.refused) << err;
      continue;
    }
    EXPECT_TRUE(outcome.refused);
    EXPECT_TRUE(outcome.status == 1 || outcome.status == 10) << outcome.status;
    bool explained = err.find("kovscan: ") != std::string::npos || err.find("Program Terminated.") != std::string::npos;
    EXPECT_TRUE(explained) << err;
  }
}

TEST(FuzzCorpus, NewickReader) { replay("newick", readerfeed::FeedNewick); }

TEST(FuzzCorpus, PirReader) { replay("pir", readerfeed::FeedPir); }

TEST(FuzzCorpus, SplitdefReader) { replay("splitdef", readerfeed::FeedSplitdef); }

int open_descriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The control file and SiteL.crypt readers read fixed names from the working
// folder; they run in a scratch folder as the fuzzing targets do. A refused
// input must not leave a file open: fed again and again in one process, the
// control reader once ran out of descriptors.
TEST(FuzzCorpus, ControlReader) {
  testutil::ScratchDir dir;
  dir.write("tree.txt", "");
  dir.write("alignment.pir", "");
  testutil::InFolder in(dir.path());
  testutil::Silence quiet(1);  // open failures are reported on standard output
  int before = open_descriptors();
  replay("control", readerfeed::FeedControl);
  EXPECT_EQ(open_descriptors(), before);
}

TEST(FuzzCorpus, CryptReader) {
  testutil::ScratchDir dir;
  testutil::InFolder in(dir.path());
  int before = open_descriptors();
  replay("crypt", readerfeed::FeedCrypt);
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
