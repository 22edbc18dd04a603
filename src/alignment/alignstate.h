// Counts of the alignment in use, shared by every stage after the reader.
// Each is set by one stage of the driver's single thread before any worker
// starts, and only read afterwards.
#pragma once

#include "base/limits.h"

extern int NumSeqs;               // sequences read from the alignment
extern int NumSites;              // alignment columns, set by GetSplit2
extern int SeqsInTree[MAXSITES];  // per sequence: 1 when attached to a tip
