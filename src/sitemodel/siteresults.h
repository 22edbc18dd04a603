// The per-column result files SiteL.out and SiteL.crypt.
//
// SiteL.out holds one readable record per column in use, SiteL.crypt one line
// of six fields per column: the column number, the rate, the frequency of
// state 1 and the log likelihood ("%f" each), then the column's split as two
// words (the state-1 letters, then the state-2 letters, in AA_List order). A
// later run with a negative run mode reads SiteL.crypt back instead of
// fitting the columns again, after checking it against the current split.
#pragma once

struct TreeNode_;

// Largest number of letters of a split word.
constexpr int SPLIT_WORD_MAX = 20;

// Writes SiteL.out and SiteL.crypt in the working folder for the columns
// first to last (inclusive, stopping at the mask's end marker) whose useMask
// value is positive. Each file is written under a temporary name in the same
// folder and renamed into place once complete, so an earlier file is never
// left truncated. A file that cannot be created or written stops the run with
// status 1 and a message naming it. outName and cryptName replace the two
// names (a run that fits the test column only writes its files under other
// names, which no later run reads back).
void printsitecorr(int** siteSplit, double* siteRate, double** siteFreq, double* siteLnL, int first,
                   int last, int* useMask, const char* outName = "SiteL.out", const char* cryptName = "SiteL.crypt");

// Reads SiteL.crypt from the working folder into siteRate, siteFreq (the pair
// f, 1 - f) and siteLnL for every column below NumSites whose useMask value
// is positive (up to the mask's end marker), one line per column in order.
// Split words that differ from siteSplit are reported letter by letter and
// counted, and any count stops the run with status 1 once the whole file has
// been read. A line naming another column, a rate that is not positive and
// finite, a frequency outside [0, 1], missing, extra or non-numeric fields, a
// split word longer than 20 letters, a line after the last column in use, a
// NUL byte, a file that ends too early or cannot be opened stop the run with
// status 1 and a message naming the file, the line and the field. count is
// only printed.
void ReadSiteLikes(int* useMask, double** siteFreq, double* siteLnL, double* siteRate,
                   int** siteSplit, int count);

// Checks the columns ReadSiteLikes read against this run's tree, alignment
// and split, with the likelihood that printed them: a column this run does
// not fit (its observed state-1 frequency, from siteFreqs and siteSplit,
// within 1/NumSeqs of 0 or 1) must hold the frequency 0 or 1 and the log
// likelihood 0; any other column the log likelihood at its rate and
// frequency, within the rounding of the three printed numbers (or the
// climb's floor, -10000, at or below it). A difference stops the run with
// status 1, naming the file and the column. Gives every node of the tree
// its column tables (AddModelA), each column's set at its rate and frequency.
void CheckSiteLikes(TreeNode_* root, const int* useMask, double** siteFreqs, int** siteSplit, double** siteFreq,
                    const double* siteRate, const double* siteLnL);

// Reads only the rates of SiteL.crypt: one line per column below NumSites
// whose useMask value is positive, the rate stored at the column the line
// names (lines naming no column below NumSites are skipped). Malformed lines,
// rates and frequencies out of range and an unreadable file stop the run as in
// ReadSiteLikes; splits are not checked.
void ReadRates(int* useMask, double* rates);
