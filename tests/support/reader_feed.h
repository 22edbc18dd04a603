// One input fed to one reader, in process, for the fuzzing targets (fuzz/)
// and for the replay of their corpus by the test suite.
//
// The readers end the process when they refuse an input (input_error and the
// tree reader's misplaced-signal failure end in stop_with_status). While an
// input is fed, the stop handler throws instead, so the next input can
// follow; the refusal is returned with its status. Anything else a reader
// does wrong (a crash, a sanitizer report, a hang) still shows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace readerfeed {

struct Outcome {
  bool refused = false;  // the reader stopped the run
  int status = 0;        // the status it stopped with
};

// The tree reader (GetTree, with the clean-up of the top of the tree); the
// nodes are released afterwards.
Outcome FeedNewick(const uint8_t* data, size_t size);

// The PIR reader (Read_PIR) into a run store of the full size.
Outcome FeedPir(const uint8_t* data, size_t size);

// The property file reader (Read_AA_Vec).
Outcome FeedSplitdef(const uint8_t* data, size_t size);

// ReadControl on the input written as control_file in the working folder,
// which must also hold tree.txt and alignment.pir; the files it opens and
// creates are closed and removed again.
Outcome FeedControl(const uint8_t* data, size_t size);

// ReadSiteLikes on the input written as SiteL.crypt in the working folder,
// against a fixed mask of five columns (0, 2 and 3 in use) and their splits:
// column 0 "GA KR", column 2 "VLI DE", column 3 "S T".
Outcome FeedCrypt(const uint8_t* data, size_t size);

// The text of a SiteL.crypt that FeedCrypt accepts.
const char* CryptAccepted();

}  // namespace readerfeed
