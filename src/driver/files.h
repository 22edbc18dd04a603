// Opening files and refusing bad input.
#pragma once

#include <cstdio>

// Open a file for reading or for writing. On failure print
// "can't open '%s', peabrain\n" on standard output and stop with status 1.
FILE* open_input(const char* name);
FILE* open_output(const char* name);

// Refuse input that cannot be used: print "kovscan: <source>: <message>\n"
// on standard error and stop with status 1.
[[noreturn]] void input_error(const char* source, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Stop the run with status 1 after a failure whose message is already printed.
[[noreturn]] void stop_run();
