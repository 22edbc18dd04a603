/*
 * Writes the alignment to a scratch folder, runs FastTree on it as a child process and parses the
 * Newick tree it prints. Records travel under numbered names, which are turned back into the
 * records' own names at the end.
 */
#include "prep/fasttree.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/failure.h"
#include "prep/textfile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "--tree-builder fasttree";

// A scratch folder removed with everything in it when the object goes.
struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string name = (fs::temp_directory_path() / "kovscan-prep-XXXXXX").string();
    // mkdtemp replaces the X's in name itself, so path is set only afterwards.
    if (!mkdtemp(name.data())) Fail(kSource, 0, "cannot make a scratch folder: %s", std::strerror(errno));
    path = name;
  }
  ~ScratchFolder() {
    // The overload taking an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Starts program with args, standard output to out and standard error to
// err, and waits for it. Returns the exit status, or -1 with errno set when
// the program cannot be started.
int run_to_files(const char* program, const std::vector<std::string>& args, const fs::path& out,
                 const fs::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv = {const_cast<char*>(program)};
  // The pointers refer to the strings in args, which must stay unchanged until the spawn returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    // posix_spawnp returns its error instead of setting errno. It is stored after the destroy call
    // so that nothing in between can overwrite it.
    errno = started;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal becomes 128 plus its number, 137 for signal 9, so it cannot be mistaken for
  // the -1 of a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

PrepTree_ BuildTreeWithFastTree(const Msa_& msa) {
  ScratchFolder scratch;
  const fs::path input = scratch.path / "alignment.fasta";
  {
    // Plain names s0, s1, ... spare FastTree the user's characters.
    std::ofstream fasta(input);
    for (size_t k = 0; k < msa.records.size(); k++) fasta << ">s" << k << '\n' << msa.records[k].row << '\n';
    // Flushing here brings out a write error, such as a full disk, before FastTree reads the file.
    if (!fasta.flush()) Fail(kSource, 0, "cannot write the scratch file %s", input.c_str());
  }
  const fs::path out = scratch.path / "tree.nwk", err = scratch.path / "stderr";
  int status = -1;
  for (const char* program : {"FastTree", "fasttree"}) {
    status = run_to_files(program, {"-quiet", "-nopr", input.string()}, out, err);
    // Only a program that is not found leads to the second name; one that starts and then fails is
    // not retried.
    if (status >= 0 || errno != ENOENT) break;
  }
  if (status < 0 && errno == ENOENT)
    Fail(kSource, 0,
                "FastTree is not installed (neither 'FastTree' nor 'fasttree' is on PATH); install the Debian "
                "package fasttree, or give a TREE");
  if (status < 0) Fail(kSource, 0, "cannot start FastTree: %s", std::strerror(errno));
  if (status != 0) {
    const std::string message = ReadTextFile(err.string());
    Fail(kSource, 0, "FastTree failed with status %d: %s", status, message.c_str());
  }
  PrepTree_ tree = ParseNewick(ReadTextFile(out.string()), "FastTree's tree");
  for (PrepNode_& node : tree.nodes)
    if (node.tip()) node.name = msa.records[std::stoul(node.name.substr(1))].name;
  return tree;
}
