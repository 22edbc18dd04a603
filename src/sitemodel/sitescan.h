// Alternative single-column tools beside the fitting stage: grid and random
// scans of one column's rate and frequency, a second fitting stage that
// refits only the columns whose earlier rate lies above the mean, and the
// likelihood of one column followed by the outside pass.
//
// The scans write one line per trial to a file of the working folder, each
// created anew and closed at the end of its scan:
//   "test.out"      "%lf %lf\n"      rate, log likelihood (200 trials)
//   "test_pi.out"   "%lf %lf\n"      frequency of state 1, log likelihood
//                                    (100 trials)
//   "test_ran.out"  "%lf %lf %lf\n"  frequency, rate, log likelihood (100
//                                    trials, flushed after each line)
// A scan file that cannot be created or written stops the run with status 1
// and a message naming it. A trial is better only when its log likelihood is
// strictly greater than the best so far, which starts at -10000.0. After a
// scan the column's branch matrices are those of its last trial.
#pragma once

struct TreeNode_;

// Number of trials of each scan.
constexpr int SCAN_RATE_TRIALS = 200;
constexpr int SCAN_RANDOM_TRIALS = 100;

// Exploratory analysis of one column: replaces the split of every column by
// randsplit and every frequency pair by GetSFreqs, gives the tree its model
// at *rate, reports the column (residue header, and at loudness above 1 the
// tree) and its starting likelihood on standard error, then runs ScanRates,
// ScanFreqs and RanRateFreqs in turn, each from the values the previous one
// left. Leaves *rate and siteFreq[column] at the values of the random search
// and returns its best log likelihood. A column outside 0 to NumSites - 1
// stops the run with status 1.
double SimpleModel(TreeNode_* root, double** siteFreqs, char** seqs, int** siteSplit, int column,
                   double** siteFreq, double* rate, double factor);

// Tries the rates (*rate / 10) * factor^k, k = 0 to 199 (by repeated
// multiplication), at frequency pair freq, writing "test.out". Sets *rate to
// the best rate (the incoming rate when no trial beats -10000.0), writes
// "bestrate = %lf (L= %lf).\n" on standard error and returns the best log
// likelihood. siteSplit is the whole split table.
double ScanRates(TreeNode_* root, int** siteSplit, int column, double* freq, double* rate,
                 double factor);

// Tries the frequencies x = 0.0, 0.01, ... (by repeated addition) while
// x < 1.0, that is 100 values never reaching 1.0, at rate *rate, writing
// "test_pi.out". Leaves freq = (best x, 1 - best x) (the incoming pair when
// no trial beats -10000.0), writes "bestfreq = %lf. (L = %lf)\n" on standard
// error and returns the best log likelihood.
double ScanFreqs(TreeNode_* root, int** siteSplit, int column, double* freq, double* rate);

// Random search around the best point (p, R), starting at (freq[0], *rate)
// with spread s = factor: each of 100 trials draws u = random() /
// 2147483647.0 for the frequency q = p (1 + (u - 0.5) / (4 s)), held to
// 1e-05 to 0.99999, and a second u for the rate t = R (1 + (u - 0.5) / s)
// (not bounded); a better trial moves (p, R) there; s grows by 1% per trial.
// Writes "test_ran.out", then "bestfreq = %lf. bestrate = %lf.(L = %lf)\n"
// on standard error; leaves *rate = R and freq = (p, 1 - p) and returns the
// best log likelihood. Seed the generator with srandom for a reproducible
// search.
double RanRateFreqs(TreeNode_* root, int** siteSplit, int column, double* freq, double* rate,
                    double factor);

// Second fitting stage, with the arguments of SimpleModel2 and siteLnL and
// siteRate holding an earlier fit on entry. Computes the observed frequency
// pairs and the model at *startRate as SimpleModel2 does, and the mean
// earlier rate over the columns whose siteLnL is not 0. Then every column of
// useMask in the range (only testSite when loudness is above 0) is refitted
// from *startRate with MaxLikeA when its earlier fit exists (siteLnL not 0),
// its rate differs from *startRate and lies above the mean; any other column
// is set to not fitted: siteLnL 0.0, siteRate *startRate, frequency of state
// 1 rounded to 0.0 or 1.0 and that of state 2 its complement. Writes the
// per-column lines of SimpleModel2; afterwards each analysed column's
// matrices and side rows describe its result, as after SimpleModel2.
void SimpleModel3(TreeNode_* root, const int* useMask, double** siteFreqs, char** seqs,
                  int** siteSplit, int testSite, double** siteFreq, double* startRate,
                  double* siteLnL, double* siteRate);

// Likelihood of column (not its logarithm) at the column's current matrices
// for frequency pair freq, followed by PostTraverse(root, freq, column, n,
// null). Allocates nothing.
double CalcLike2(TreeNode_* root, const double* freq, const int* split, int column, int n);

// The outside pass after a pruning pass (GetLike) of column, with its trace:
// at loudness above 1 every visit lists the node, the vector handed to it
// and its side rows on standard error. Every node reached below node stores
// in the side row toward from the likelihood of the rest of the tree given
// its own state, including the branch between them; outside is only printed
// at the top call. Allocates nothing; a broken link stops the run with
// status 2.
void PostTraverse(TreeNode_* node, const double* outside, int column, int n, TreeNode_* from);
