#include "driver/run.h"

int RunKovscan(int, char**) { return 0; }
