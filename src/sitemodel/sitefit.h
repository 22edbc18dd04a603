// Maximum-likelihood fit of each column's rate and state-1 frequency.
//
// The fit is an alternating one-parameter hill climb: a rate phase moves the
// rate with a fixed step while the likelihood rises, quartering or reversing
// the step after failures, then a frequency phase does the same for the
// frequency of state 1, and so on until a whole phase gains less than 1e-06
// over the value the other phase ended with, or 8000 cycles have passed.
// Its results are what the result files store, so its steps, bounds and
// limits are part of the program's output.
#pragma once

#include <string>
#include <vector>

struct TreeNode_;

// Bounds and limits of the climb.
constexpr double CLIMB_RATE_LOW = 1e-06;
constexpr double CLIMB_RATE_HIGH = 10.0;
constexpr double CLIMB_FREQ_LOW = 1e-05;
constexpr double CLIMB_FREQ_HIGH = 0.9999999;
constexpr double CLIMB_FREQ_FIRST_STEP = 0.004;
constexpr double CLIMB_RATE_MIN_STEP = 1e-06;
constexpr double CLIMB_FREQ_MIN_STEP = 9.999999999999999e-06;  // 10 * 1e-06 as computed
constexpr double CLIMB_MIN_GAIN = 1e-06;
constexpr double CLIMB_START_LNL = -10000.0;
constexpr int CLIMB_MAX_CYCLES = 8000;

// Log likelihood at rate and frequency pair freq, for the climb. context is
// the caller's; freq[1] is always 1 - freq[0].
using ClimbEval = double (*)(void* context, double rate, double* freq);

// The climb itself, from the starting point *rate and freq. Calls eval once
// per cycle; every trial after the first has freq[1] = 1 - freq[0]. On return
// *rate and freq hold the best point found and the best log likelihood is
// returned; -10000.0 when no trial rose above it (the starting point is then
// kept). At loudness above 1 every cycle is traced on standard error. The
// cycle-limit message goes to log, or to standard error when log is null.
double ClimbRateFreq(ClimbEval eval, void* context, double* rate, double* freq, std::string* log = nullptr);

// Step rule of the climb for one parameter at value with bounds lower and
// upper: after a failure (failures not 0) the step is quartered when the last
// change was an improvement or a reversal, else reversed; then a step that
// would cross a bound is shrunk by 0.9 until it fits or falls to lower / 10,
// and is set to 0 when value already lies on or beyond the bound it points to.
void Increment(double value, double* step, double lower, double upper, int failures, int* reversed,
               int* improved);

// Fits column of the tree at root by the climb, with the model of the column
// set by SiteModelA before every evaluation. split is the column's siteSplit
// row, freq its siteFreq row (starting pair in, best pair out), *rate the
// starting rate (best rate out), rates[column] receives the best rate.
// Returns the best log likelihood. Messages go to log as in ClimbRateFreq.
// A kernel failure ends the fit's evaluations; its status goes to *status
// when status is given; the number of likelihood evaluations is added to
// *evaluations when given.
double MaxLikeA(TreeNode_* root, const int* split, int column, double* freq, int n, double* rate,
                double* rates, std::string* log = nullptr, int* status = nullptr, long long* evaluations = nullptr);

// Whether a column whose observed state-1 frequency is f is of one state
// only: f within 1/NumSeqs of 0 or 1. Such a column is not fitted; its
// frequency becomes OneStateFrequency(f) (0.0 or 1.0), its log likelihood 0,
// and it takes part in no pair.
bool ColumnOfOneState(double f);
double OneStateFrequency(double f);

// The start of a single-column stage: its heading on standard error, every
// column's observed frequency pair, the tree's model at startRate, and the
// columns it analyses: those of useMask, or at loudness above 0 only
// testSite (which it says).
std::vector<int> BeginSiteStage(TreeNode_* root, const int* useMask, double** siteFreqs, char** seqs,
                                int** siteSplit, int testSite, double** siteFreq, double startRate);

// What a stage writes before fitting column c: at loudness above 0 the
// column's tables (PrintLikes, on standard error, at once); returned, at
// loudness 0 and above, the line "Site %d rate %f freq %f likelihood: %11f"
// of its starting likelihood. A kernel failure sets *status (nothing returned).
std::string StartLine(TreeNode_* root, double** siteFreqs, int** siteSplit, double** siteFreq, int c, double rate,
                      int* status);

// The single-column fitting stage. Computes every column's observed
// frequency pair, gives the tree its model at *startRate, then fits every
// column of useMask (only testSite when loudness is above 0): a column whose
// observed state-1 frequency is within 1/NumSeqs of 0 or 1 is not fitted
// (siteLnL 0.0, frequency rounded to 0.0 or 1.0). Writes one line per
// analysed column on standard output, "site %d rate %f freq %f likelihood:
// %11f". Afterwards each analysed column's matrices and partial likelihood
// rows, inside and outside, describe its result (fitted rate and frequency,
// or the starting model for a column not fitted). The columns are fitted on
// threads workers; what is written is the same for any number. Returns
// SITE_OK, or the status of a failed kernel, whose message is written after
// the lines of every earlier column; no later column's line is written.
// The climbs' likelihood evaluations are added to *evaluations when given.
int SimpleModel2(TreeNode_* root, const int* useMask, double** siteFreqs, char** seqs,
                 int** siteSplit, int testSite, double** siteFreq, double* startRate,
                 double* siteLnL, double* siteRate, int threads = 1, long long* evaluations = nullptr);
