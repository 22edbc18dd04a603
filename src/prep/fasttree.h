// A tree built from the alignment by FastTree (Debian package fasttree), an
// optional outside program started without a shell.
#pragma once

#include "prep/msa.h"
#include "prep/usertree.h"

// Runs FastTree (found on PATH as "FastTree" or "fasttree") on the rows of
// msa and returns its tree, its tips named as msa's records. Refuses with a
// message saying how to install it when neither is found, and with
// FastTree's own message when it fails.
PrepTree_ BuildTreeWithFastTree(const Msa_& msa);
