// Process-wide state of a kovscan run.
//
// Every global of the program is declared here and nowhere else. The limits
// are fixed at compile time; the run store arrays that use them are allocated
// once by MakeDynamic and live until the process ends.
#pragma once

struct TreeNode_;

// Limits of a run.
constexpr int MAXSEQS = 300;    // sequences (rows of seqs and seqNames)
constexpr int MAXSITES = 1000;  // alignment columns
constexpr int MAXNAME = 30;     // characters of a sequence name
constexpr int NUMRES = 20;      // residue states

// The residue alphabet; a residue's index is its position in this table.
extern const char AA_List[NUMRES + 1];

extern int NumSeqs;                 // sequences read from the alignment
extern int NumSites;                // alignment columns, set by GetSplit2
extern int SeqsInTree[MAXSITES];    // per sequence: 1 when attached to a tip
extern int loudness;                // diagnostic noise level (4th argument)
extern TreeNode_* NodeList;         // head of the list of all tree nodes
extern int NumNodes;                // node counter and source of node ids
extern int NumCycles;               // calls of counttips in this process
extern int firstpass;               // trace switch of the pair fit
extern int debugsite1, debugsite2;  // the columns of the pair being fitted
