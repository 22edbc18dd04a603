// kovscan-report: one self-contained HTML page of a finished run.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/cmdline.h"
#include "base/failure.h"
#include "base/files.h"
#include "report/page.h"
#include "report/rundata.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "kovscan-report";

// The long names here are the keys parse_options looks up with cli.value, so a renamed option has
// to change in both places.
constexpr CliOption_ kOptions[] = {
    {"output", 'o', "FILE", "write the page to FILE (default: WORKDIR/report.html)"},
    {"structure", 0, "TABLE", "add the contact panels from TABLE, the table kovscan-structure\n"
                              "                       printed for the run's pairs (run it without --top)"},
    {"score", 0, "COLUMN", "rank the pairs by this column of pairs.tsv (default: q_bh,\n"
                           "                       ties by the larger delta_lnl); with --structure, the\n"
                           "                       contact map and precision rank by it too (default there:\n"
                           "                       plm_apc)"},
    {"top", 0, "N", "rows of the table of top pairs (default: 50)"},
};

const CliProgram_ kProgramLine = {
    kProgram, "[options] WORKDIR",
    "Writes one self-contained HTML page of the finished kovscan run in WORKDIR:\n"
    "how many pairs pass q < 0.05, the inputs and settings, a sortable table of\n"
    "the top pairs with a TSV download, the pair map (with --structure the\n"
    "contact map and the precision of the top pairs as contacts by sequence\n"
    "separation), and the DeltaLnL and p-value distributions. The page loads\n"
    "nothing from elsewhere and opens from a file.\n",
    kOptions};

// An empty structure path means no contact panels; output is filled by parse_options even when the
// option is absent.
struct Options_ {
  fs::path folder, output, structure;
  ReportSettings_ settings;
};

// Turns the command line into Options_ without touching the file system; main checks the folder
// and reads the files.
Options_ parse_options(int argc, char** argv) {
  const CliArgs_ cli = ParseCli(kProgramLine, argc, argv);
  if (cli.operands.size() != 1)
    CliUsageError(kProgramLine, "expected one WORKDIR, got %zu operands", cli.operands.size());
  Options_ o;
  o.folder = cli.operands[0];
  if (const char* output = cli.value("output")) o.output = output;
  if (const char* structure = cli.value("structure")) o.structure = structure;
  if (const char* score = cli.value("score")) o.settings.score = score;
  // A retired score name gets its own message here, before any file is read, instead of the
  // general one ChooseScore gives for an unknown column.
  if (o.settings.score == "combined")
    CliUsageError(kProgramLine, "--score: combined was retired: plm_apc ranks contacts better; use --score plm_apc");
  if (const char* top = cli.value("top")) o.settings.top = CliWholeNumber(kProgramLine, "top", top, 1);
  // Comes after the operand is stored, since the default path is built from it.
  if (o.output.empty()) o.output = o.folder / "report.html";
  return o;
}

// The mode of the page: that of the page it replaces, or what the user's
// umask gives a new file.
mode_t page_mode(const fs::path& path) {
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  // umask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
  // gives a new page mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes text to a temporary file beside path, then renames it into place,
// so that a failed write leaves no partial page; throws Failure naming path
// when it cannot.
void write_complete(const fs::path& path, const std::string& text) {
  // The same folder means the same file system, which rename needs to replace the page in one
  // step. mkstemp overwrites the six X's in place, so temp then holds the real name.
  std::string temp = path.string() + ".XXXXXX";
  const mode_t mode = page_mode(path);
  const int fd = mkstemp(temp.data());
  if (fd < 0) Fail(path.string(), 0, "cannot write the file: %s", std::strerror(errno));
  // mkstemp creates the file readable by its owner only.
  fchmod(fd, mode);
  FILE* out = fdopen(fd, "w");
  const bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // Saved before the close below, which may change errno.
  const int error = errno;
  // fclose flushes the buffer, so a full disk may show up only here. If fdopen failed there is no
  // stream and the bare descriptor is closed instead.
  const bool closed = out ? std::fclose(out) == 0 : close(fd) == 0;
  // The order matters: rename is tried only after a complete write and a successful close, so the
  // old page stays until the new one is whole.
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    // Taken before std::remove can change errno; a reason of 0 is reported as EIO.
    const int reason = !written ? error : errno;
    std::remove(temp.c_str());
    Fail(path.string(), 0, "cannot write the file: %s", std::strerror(reason ? reason : EIO));
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramName(kProgram);
  Options_ o = parse_options(argc, argv);
  try {
    if (!fs::is_directory(o.folder)) Fail(o.folder.string(), 0, "not a folder");
    const RunData_ run = ReadRun(o.folder);
    // The structure table is checked against the run, so the run has to be read first. A table
    // that does not match ends the program before a page is made.
    if (!o.structure.empty()) {
      o.settings.structure = ReadStructureTable(o.structure);
      RequireStructureOfRun(*o.settings.structure, o.structure.string(), run);
      o.settings.structureName = o.structure.string();
    }
    // The page is built in full before write_complete starts, so a score that does not fit the run
    // leaves an existing report untouched.
    write_complete(o.output, MakeReportPage(run, o.settings));
  } catch (const Failure& failure) {
    return PrintFailure(kProgram, failure);
  }
  std::fprintf(stderr, "%s: wrote %s\n", kProgram, o.output.c_str());
  return 0;
}
