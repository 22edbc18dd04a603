/*
 * Runs the scan over column pairs and writes its results. Each pair passes the mask, the frequency
 * test, the random sample and the correlation threshold, the last two depending on the mode. A
 * surviving pair gets its own model, which is fitted by MaxLikePW, printed and freed before the
 * next pair starts. The output file is opened first, so failing to create it costs no fit.
 */
#include "pairmodel/pairscan.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/files.h"
#include "driver/globals.h"
#include "pairmodel/pairfit.h"
#include "pairmodel/pairlike.h"
#include "propcorr/propcorr.h"

namespace {

constexpr double kSubsample = 0.05;
constexpr double kThreshold = 0.2;

FILE* create_corrs() {
  FILE* out = std::fopen(CORRS_NAME, "w");
  if (!out) {
    // Saved first, because the flush and the print below may change errno.
    const int error = errno;
    std::fflush(stdout);
    std::fprintf(stderr, "kovscan: %s: cannot create the file: %s\n", CORRS_NAME, std::strerror(error));
    stop_run();
  }
  return out;
}

// The comparison is exact: such a column gives the pair model two zero frequencies, for which
// FillPQMat would divide 0 by 0.
bool one_state_only(double freq) { return freq == 0.0 || freq == 1.0; }

}  // namespace

int PairPartnerLast(int i, int runMode) {
  // With NumSites 100, column 10 stops at 15 and column 97 at 100.
  if (runMode == 1 || runMode == 3) return i + 5 < NumSites ? i + 5 : NumSites;
  return NumSites;
}

double GetPairwiseLikes(TreeNode_* root, int* useMask, char** seqs, int** siteSplit, double** siteFreq,
                        double* /*startRate*/, double* siteRate, double* /*siteLnL*/, int* restrictions,
                        int runMode, double* splitDef) {
  std::fprintf(stderr, "Pairwise Likelihoods.\n");
  FILE* corrs = create_corrs();
  PairWork_ work;  // reused for every pair
  for (int i = 0; i <= NumSites; i++) {
    if (useMask[i] <= 0) continue;
    const int last = PairPartnerLast(i, runMode);
    for (int j = i + 1; j <= last; j++) {
      if (useMask[j] <= 0) continue;
      if (one_state_only(siteFreq[i][0]) || one_state_only(siteFreq[j][0])) continue;
      // A number is drawn only for pairs that got this far, so moving a filter across this line
      // changes which pairs a given random sequence selects. About one pair in 20 stays.
      if (runMode > 3 && !(random() / 2147483647.0 < kSubsample)) continue;
      double r0 = 0.0, r1 = 0.0, r2 = 0.0;
      const int count0 = Calc_Corr3(i, j, seqs, 0, &r0, splitDef);
      // The negated test also skips a pair whose correlation is NaN.
      if (runMode != 2 && runMode != 3 && runMode != 4 && !(std::fabs(r0) > kThreshold)) continue;
      // The pair-difference kinds cost a pass over all sequence pairs; they
      // are needed only for the pairs that are fitted.
      const int count1 = Calc_Corr3(i, j, seqs, 1, &r1, splitDef);
      const int count2 = Calc_Corr3(i, j, seqs, 2, &r2, splitDef);
      std::fprintf(stderr, "%d %d: ", i, j);
      Model_* model = makepairmodel(restrictions, siteFreq[i][0], siteFreq[j][0], siteRate[i], siteRate[j]);
      // These globals are set again for each pair, before its fit begins.
      firstpass = 1;
      debugsite1 = i;
      debugsite2 = j;
      double combo = 0.0;
      const double fitted = MaxLikePW(root, i, j, siteSplit, model, restrictions, &combo, &work);
      const double delta = fitted - combo;
      printcorrs(corrs, i, j, 0, 0, 0, 0, 0.0, r0, count0, r1, count1, r2, count2, delta, combo, fitted, model);
      if (loudness > 0) std::getchar();  // a pause per line; end of input does not wait
      // Freed only now, since printcorrs reads the model's frequencies and rates.
      freepairmodel(model);
    }
  }
  // Every line is flushed already; closing releases the handle.
  std::fclose(corrs);
  return 0.0;
}

void printcorrs(FILE* stream, int i, int j, int a, int b, int c, int d, double distance, double r0, int count0,
                double r1, int count1, double /*r2*/, int /*count2*/, double delta, double combo, double fitted,
                const Model_* model) {
  std::fprintf(stream,
               "%d %d fstp %d %d; secp %d %d; Distance %f;BASIC %lf %d; GOB %lf %d; DeltaLnL %lf; Combo LnL %lf; "
               "New LnL %lf; ",
               i, j, a, b, c, d, distance, r0, count0, r1, count1, delta, combo, fitted);
  // A NaN delta fails this test as well and gets the short line; both branches end the line.
  if (delta > 0)
    std::fprintf(stream, "Freqs: %lf %lf %lf %lf ;Rates: %lf %lf %lf %lf; \n", model->pi[0], model->pi[1],
                 model->pi[2], model->pi[3], model->rate[0], model->rate[1], model->rate[2], model->rate[3]);
  else
    std::fprintf(stream, "\n");
  // Flushing each line keeps the finished pairs in the file if the run stops during a later fit.
  std::fflush(stream);
}

void printcorrs2(FILE* stream, int i, int j, int a, int b, int c, int d, double distance, double delta,
                 double combo, double fitted, const Model_* /*model*/) {
  // In printf, %f and %lf print a double the same way, so the mixed formats give uniform output.
  std::fprintf(stream, "%d-%d  fstP %d %d; secP %d %d; Distance %lf; DeltaLnL %f; Combo LnL %lf; New LnL %lf\n", i,
               j, a, b, c, d, distance, delta, combo, fitted);
  std::fflush(stream);
}
