/*
 * Defines the shared alignment counts, zero until a stage sets them.
 */
#include "alignment/alignstate.h"

int NumSeqs = 0;
int NumSites = 0;
int SeqsInTree[MAXSITES] = {};
