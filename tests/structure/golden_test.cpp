// kovscan-structure on the bundled example gives, byte for byte, the table,
// standard error, PDB copy and RasMol script kept in tests/golden/structure
// (scripts/regen-golden.sh writes them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::ScratchDir;

TEST(StructureGolden, ExampleOutputsAreUnchanged) {
  const struct {
    const char* run;     // golden run whose corrs.out is measured
    const char* prefix;  // --out, and the golden files' names
    std::vector<std::string> options;
  } cases[] = {
      {"example", "all", {}},
      {"example-mode2", "top5", {"--top", "5"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.copy_from(KOVSCAN_EXAMPLES);
    dir.write("corrs.out", testutil::read_file(KOVSCAN_GOLDEN_FILE(std::string(c.run) + "/corrs.out")));
    std::vector<std::string> args = {"--out", c.prefix};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"vibrio_alpha.pdb", "alignment.pir", "corrs.out"});
    testutil::RunResult r = testutil::run_program(KOVSCAN_STRUCTURE_EXE, dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string golden = std::string("structure/") + c.prefix;
    EXPECT_EQ(r.out, testutil::read_file(KOVSCAN_GOLDEN_FILE(golden + ".stdout"))) << c.prefix;
    EXPECT_EQ(r.err, testutil::read_file(KOVSCAN_GOLDEN_FILE(golden + ".stderr"))) << c.prefix;
    for (const char* ext : {".pdb", ".ras"})
      EXPECT_EQ(testutil::read_file(dir / (std::string(c.prefix) + ext)),
                testutil::read_file(KOVSCAN_GOLDEN_FILE(golden + ext)))
          << c.prefix << ext;
  }
}

}  // namespace
