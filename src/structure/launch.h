// Starting an external viewer in the background. A program is started
// directly (posix_spawnp, searched on PATH), never through a shell: every file
// name is one argument, whatever characters it holds.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Environment variables that name the viewers, and the default of each
// (none for the alignment viewer).
constexpr const char* STRUCTURE_VIEWER_ENV = "KOVSCAN_PLOTFOLD";
constexpr const char* STRUCTURE_VIEWER_DEFAULT = "plotfold";
constexpr const char* ALIGNMENT_VIEWER_ENV = "KOVSCAN_ALIGNMENT_VIEWER";

// Starts argv[0] with the arguments argv[1..] and returns the child's process
// id without waiting for it. When the program cannot be started throws
// Failure "cannot start '<program>': <reason>".
pid_t LaunchProgram(const std::vector<std::string>& argv);

// Splits command at blanks into words (there is no quoting), appends file as
// one more argument and starts it with LaunchProgram. An empty command
// throws Failure "no viewer command given".
pid_t LaunchCommand(const std::string& command, const std::string& file);

// The command in the environment variable name, or fallback when the variable
// is unset or empty (fallback may be null: then the result is empty).
std::string ViewerCommand(const char* name, const char* fallback);

// Starts the viewer named by the environment variable name (or fallback) on
// file. When there is no command, throws Failure "no viewer for '<file>': set
// <name>".
pid_t LaunchViewer(const char* name, const char* fallback, const std::string& file);
