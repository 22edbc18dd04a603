// The mark of a finished run: run.finished, written last by a run that
// completed, beside corrs.out. It holds the checksum of each result file as
// that run left it (corrs.fingerprint, which names the run's inputs;
// corrs.out; pairs.tsv, or that the run wrote none) and the pairs-table
// options. Readers of a run's folder (kovscan --resume, kovscan-report,
// kovscan-structure) use it to tell a finished run from one still running or
// interrupted, and files of one run from files of another left beside them.
// A run removes it, and an earlier pairs.tsv, before it writes its first
// result, so that no earlier run's mark or table stands beside its files.
#pragma once

#include <map>
#include <string>

constexpr const char* FINISHED_NAME = "run.finished";

// Removes run.finished, then pairs.tsv, from the working folder (a file
// that is not there is no failure). A failure to remove stops the run with
// status 1, naming the file.
void ForgetFinishedRun();

// Writes run.finished for the result files as they are now: with
// tableOptions (the pairs table's options, one line) when the run wrote
// pairs.tsv, "" when it wrote none. Written under a temporary name and
// renamed; a failure stops the run with status 1.
void WriteFinishedRun(const std::string& tableOptions);

// Whether run.finished in the working folder vouches for the files there as
// one finished run whose corrs.fingerprint starts with fingerprintHeader
// and whose pairs table had tableOptions ("" for none).
bool FinishedRunIs(const std::string& fingerprintHeader, const std::string& tableOptions);

// What a run's folder holds, as its readers see it.
enum class RunState {
  Unmarked,  // no corrs.fingerprint: the files of a kovscan older than the mark, not checked
  Unfinished,
  Finished,
  Mixed,  // files that are not the ones the finished run left
};

struct RunCheck_ {
  RunState state = RunState::Unmarked;
  std::string message;  // for Unfinished and Mixed: names the files and what is wrong
};

// The pairs-table options run.finished of folder records (refine,
// null-pairs, bootstrap, bootstrap-top, ...) by name; empty when the folder
// has no readable mark or its run wrote no table.
std::map<std::string, long> FinishedTableOptions(const std::string& folder);

// Checks folder's corrs.out and, when pairs is not empty, the pairs table
// at that path (pairs.tsv of the folder, or another file given for it)
// against the folder's run.finished. A pairs table that is not there is not
// checked.
RunCheck_ CheckRunFolder(const std::string& folder, const std::string& pairs);
