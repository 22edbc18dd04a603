/*
 * Searches one column's two-state likelihood by plain trial and logs the trials to text files. A
 * trial rewrites the column's branch matrices and then evaluates the tree, so AddModelA must have
 * built the tables first. SimpleModel prepares split, frequencies and tables, then chains a rate
 * scan, a frequency scan and a random walk, which hand their best values on through the same pair
 * and rate. SimpleModel3 instead sorts columns by their earlier rates, refitting the fast ones and
 * fixing the rest to one state.
 */
#include "sitemodel/sitescan.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alignment/altsplit.h"
#include "base/files.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "sitemodel/sitefit.h"
#include "sitemodel/sitelike.h"
#include "sitemodel/sitemodel.h"
#include "tree/treeout.h"

namespace {

// The scans index the column's tables and split row; a column outside the
// alignment would read and write past them.
void check_column(int column) {
  if (column >= 0 && column < NumSites) return;
  std::fflush(stdout);
  std::fprintf(stderr, "kovscan: column %d is not a column of the alignment (0 to %d)\n", column,
               NumSites - 1);
  stop_run();
}

FILE* create_scan_file(const char* name) {
  FILE* file = std::fopen(name, "w");
  if (!file) {
    int error = errno;
    input_error(name, "cannot create the file: %s", std::strerror(error));
  }
  return file;
}

// Flushing first brings buffered write errors out here, and ferror catches those of earlier
// prints. errno is cleared so that a stale value is not reported, and an fclose error counts only
// if nothing failed before it.
void close_scan_file(FILE* file, const char* name) {
  errno = 0;
  bool failed = std::fflush(file) != 0 || std::ferror(file);
  int error = errno;
  if (std::fclose(file) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  if (failed) write_failed(name, error);
}

// Log likelihood of column at frequency pair freq and rate.
double trial(TreeNode_* root, int** siteSplit, int column, const double* freq, double rate) {
  // The matrices keep the values of the last trial, not the best one; a caller that needs them at
  // the result must run SiteModelA again.
  SiteModelA(root, column, freq, rate, nullptr);
  return CalcLike(root, freq, siteSplit[column], column, SITE_STATES);
}

// Ranges from 0 to 1, both ends included, as random() yields 0 to 2147483647.
double uniform_draw() { return random() / 2147483647.0; }

}  // namespace

// Tries a geometric grid that starts at a tenth of the given rate: rate 1 and factor 1.1 give 0.1,
// 0.11, 0.121 and so on. If no trial beats CLIMB_START_LNL, the rate stays as it was and that
// constant is returned.
double ScanRates(TreeNode_* root, int** siteSplit, int column, double* freq, double* rate,
                 double factor) {
  check_column(column);
  FILE* out = create_scan_file("test.out");
  double best = CLIMB_START_LNL;
  double bestRate = *rate;
  double r = *rate / 10.0;
  for (int k = 0; k < SCAN_RATE_TRIALS; ++k) {
    double L = trial(root, siteSplit, column, freq, r);
    std::fprintf(out, "%lf %lf\n", r, L);
    if (L > best) {
      best = L;
      bestRate = r;
    }
    r = r * factor;
  }
  close_scan_file(out, "test.out");
  std::fprintf(stderr, "bestrate = %lf (L= %lf).\n", bestRate, best);
  *rate = bestRate;
  return best;
}

double ScanFreqs(TreeNode_* root, int** siteSplit, int column, double* freq, double* rate) {
  check_column(column);
  FILE* out = create_scan_file("test_pi.out");
  // Saved because the trials write into freq itself.
  const double start[2] = {freq[0], freq[1]};
  double best = CLIMB_START_LNL;
  double bestX = start[0];
  bool found = false;
  for (double x = 0.0; x < 1.0; x = x + 0.01) {
    freq[0] = x;
    freq[1] = 1 - x;
    double L = trial(root, siteSplit, column, freq, *rate);
    std::fprintf(out, "%lf %lf\n", x, L);
    if (L > best) {
      best = L;
      bestX = x;
      found = true;
    }
  }
  close_scan_file(out, "test_pi.out");
  std::fprintf(stderr, "bestfreq = %lf. (L = %lf)\n", bestX, best);
  // Without a winner the saved pair returns unchanged, even if it does not sum to 1: (0.9, 0) from
  // StateFreqs must not become (0.9, 0.1).
  freq[0] = found ? bestX : start[0];
  freq[1] = found ? 1 - bestX : start[1];
  return best;
}

double RanRateFreqs(TreeNode_* root, int** siteSplit, int column, double* freq, double* rate,
                    double factor) {
  check_column(column);
  FILE* out = create_scan_file("test_ran.out");
  double best = CLIMB_START_LNL;
  double p = freq[0];
  double R = *rate;
  double s = factor;
  for (int k = 0; k < SCAN_RANDOM_TRIALS; ++k) {
    // A relative step around the best point so far, four times finer for the frequency than for
    // the rate. With s = 1, p = 0.4 gives 0.35 to 0.45 and R = 2 gives 1 to 3. A factor above 0.5
    // keeps t positive.
    double q = p * (1 + (uniform_draw() - 0.5) / (4 * s));
    if (q > 0.99999) q = 0.99999;
    // A relative step can never leave 0, which ScanFreqs may hand over, so the walk is lifted off
    // it here.
    if (q <= 0) q = 1e-05;
    freq[0] = q;
    freq[1] = 1 - q;
    double t = R * (1 + (uniform_draw() - 0.5) / s);
    double L = trial(root, siteSplit, column, freq, t);
    std::fprintf(out, "%lf %lf %lf\n", q, t, L);
    std::fflush(out);
    // Only an improvement moves the centre. The start point itself is not scored, so the first
    // trial above CLIMB_START_LNL replaces it.
    if (L > best) {
      p = q;
      R = t;
      best = L;
    }
    // Steps shrink by about 1% per trial, whether or not the trial won.
    s = s * 1.01;
  }
  close_scan_file(out, "test_ran.out");
  std::fprintf(stderr, "bestfreq = %lf. bestrate = %lf.(L = %lf)\n", p, R, best);
  *rate = R;
  freq[0] = p;
  freq[1] = 1 - p;
  return best;
}

double SimpleModel(TreeNode_* root, double** siteFreqs, char** seqs, int** siteSplit, int column,
                   double** siteFreq, double* rate, double factor) {
  randsplit(siteSplit, seqs);
  // Sums residues by split row, so it has to follow randsplit.
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  check_column(column);
  double* pair = siteFreq[column];
  if (loudness > 0)
    std::fprintf(stderr, "1 %f  sf[0]: %lf  sf[1]:%lf\n", *rate, pair[0], pair[1]);
  AddModelA(root, siteFreq, *rate, nullptr);
  PrintLikes(stderr, root, siteFreqs[column], siteSplit[column], SITE_STATES, column, nullptr);
  if (loudness > 1) {
    std::fprintf(stderr, "2 %f  sf[0]: %lf  sf[1]:%lf\n", *rate, pair[0], pair[1]);
    treeprint(stderr, root, nullptr, -1);
  }
  double L = CalcLike(root, pair, siteSplit[column], column, SITE_STATES);
  std::fprintf(stderr, "Site %d rate %lf likelihood: %lf\n", column, *rate, L);
  // pair points into siteFreq, so the scans leave their results in the caller's arrays.
  ScanRates(root, siteSplit, column, pair, rate, factor);
  ScanFreqs(root, siteSplit, column, pair, rate);
  return RanRateFreqs(root, siteSplit, column, pair, rate, factor);
}

namespace {

// Mean of siteRate over the columns with an earlier fit (siteLnL not 0); 0
// when there is none.
double mean_fitted_rate(const double* siteLnL, const double* siteRate) {
  double sum = 0.0;
  int count = 0;
  for (int c = 0; c < NumSites; ++c)
    if (siteLnL[c] != 0) {
      sum += siteRate[c];
      ++count;
    }
  return count == 0 ? 0.0 : sum / count;
}

}  // namespace

void SimpleModel3(TreeNode_* root, const int* useMask, double** siteFreqs, char** seqs,
                  int** siteSplit, int testSite, double** siteFreq, double* startRate,
                  double* siteLnL, double* siteRate) {
  // Taken before the loop, which overwrites both arrays and would otherwise shift the threshold
  // from column to column.
  const double mean = mean_fitted_rate(siteLnL, siteRate);
  const std::vector<int> columns =
      BeginSiteStage(root, useMask, siteFreqs, seqs, siteSplit, testSite, siteFreq, *startRate);
  for (int c : columns) {
    double rate = *startRate;
    int status = SITE_OK;
    std::fputs(StartLine(root, siteFreqs, siteSplit, siteFreq, c, rate, &status).c_str(), stderr);
    // A column with an earlier fit (siteLnL not 0) above the mean rate.
    bool refit = siteLnL[c] != 0 && siteRate[c] != *startRate && siteRate[c] > mean;
    // With earlier rates 0.5, 1.5 and 4 the mean is 2, so only the third column is fitted again,
    // provided its rate differs from the start rate.
    if (refit) {
      siteLnL[c] = MaxLikeA(root, siteSplit[c], c, siteFreq[c], SITE_STATES, &rate, siteRate);
    } else {
      siteLnL[c] = 0.0;
      // Rounds to a single state: 0.7 becomes (1, 0), while exactly 0.5 becomes (0, 1). The log
      // likelihood 0 also marks the column as having no fit for mean_fitted_rate.
      siteFreq[c][0] = siteFreq[c][0] > 0.5 ? 1.0 : 0.0;
      siteFreq[c][1] = 1 - siteFreq[c][0];
    }
    siteRate[c] = rate;
    std::printf("site %d rate %f freq %f likelihood: %11f\n", c, siteRate[c], siteFreq[c][0],
                siteLnL[c]);
    std::fflush(stdout);
    // As after SimpleModel2: the matrices and side rows describe the result.
    if (refit) SiteModelA(root, c, siteFreq[c], siteRate[c], nullptr);
    FillSiteTables(root, siteFreq[c], siteSplit[c], c, SITE_STATES);
  }
}

// Returns the frequency-weighted sum without taking a log: v = (0.02, 0.01) with freq = (0.25,
// 0.75) gives 0.0125. n must not exceed SITE_STATES, the size of v.
double CalcLike2(TreeNode_* root, const double* freq, const int* split, int column, int n) {
  double v[SITE_STATES] = {1.0, 1.0};
  GetLike(root, split, column, n, nullptr, v);
  double L = 0.0;
  for (int k = 0; k < n; ++k) L += v[k] * freq[k];
  PostTraverse(root, freq, column, n, nullptr);
  return L;
}

void PostTraverse(TreeNode_* node, const double* outside, int column, int n, TreeNode_* from) {
  OutsideLikes(node, outside, column, n, from, true);
}
