/*
 * Defines the run's shared state, zero or null at the start, and the residue alphabet.
 */
#include "driver/globals.h"

const char AA_List[NUMRES + 1] = "GAVLIMFPSTCNQYWDEHKR";

int NumSeqs = 0;
int NumSites = 0;
int SeqsInTree[MAXSITES] = {};
int loudness = 0;
TreeNode_* NodeList = nullptr;
int NumNodes = 0;
int NumCycles = 0;
int firstpass = 0;
int debugsite1 = 0;
int debugsite2 = 0;
