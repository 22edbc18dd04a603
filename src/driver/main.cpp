/*
 * Hands the command line to RunKovscan and returns its result as the exit status.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return RunKovscan(argc, argv); }
