#include "sitemodel/sitefit.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/noise.h"
#include "base/ordered.h"
#include "base/strformat.h"
#include "alignment/alignstate.h"
#include "sitemodel/sitelike.h"
#include "sitemodel/sitemodel.h"

void Increment(double value, double* step, double lower, double upper, int failures, int* reversed,
               int* improved) {
  if (failures != 0) {
    if (*improved || *reversed) {
      *step = *step / 4.0;
      *improved = 0;
      *reversed = 0;
    } else {
      *step = -*step;
      *improved = 0;
      *reversed = 1 - *reversed;
    }
  }
  if (value <= lower && *step < 0) {
    *step = 0;
    return;
  }
  if (value >= upper && *step > 0) {
    *step = 0;
    return;
  }
  while (value + *step <= lower || value + *step >= upper) {
    if (!(std::fabs(*step) > lower / 10.0)) return;
    *step = *step * 0.9;
    *improved = 0;
  }
}

namespace {

// Everything the climb carries from one cycle to the next.
struct Climb_ {
  double best = CLIMB_START_LNL;    // M
  double rateEnd = CLIMB_START_LNL;  // A: M when the last rate phase ended
  double freqEnd = CLIMB_START_LNL;  // B: M when the last frequency phase ended
  double bestRate = 0.0;
  double bestFreq = 0.0;
  double rateStep = 0.0;
  double freqStep = 0.0;
  bool ratePhase = true;
  bool switched = false;
  int failures = 0;
  int improved = 0;
  int reversed = 0;
  double gain = 1.0;
};

void trace_cycle(const Climb_& s, double L, double rate, const double* freq) {
  std::fprintf(stderr, "%f %f; %f %f, %f %f ; %f %f : %d\n", L, s.best, rate, freq[0], s.rateStep,
               s.freqStep, s.bestRate, s.bestFreq, s.failures);
}

// A new phase starts with fresh flags; the step of the phase left is 0.
void start_phase(Climb_& s) {
  s.reversed = 0;
  s.improved = 0;
  s.failures = 0;
  s.gain = 1.0;
  s.switched = true;
}

// Ends the phase in progress when its test holds, else sets the next step.
void phase_work(Climb_& s, double rate, double* freq) {
  if (s.ratePhase) {
    if (s.best >= 0 || std::fabs(s.rateStep) < CLIMB_RATE_MIN_STEP || s.gain < CLIMB_MIN_GAIN) {
      s.ratePhase = false;
      s.rateEnd = s.best;
      s.rateStep = 0;
      s.freqStep = CLIMB_FREQ_FIRST_STEP;
      start_phase(s);
    } else {
      Increment(rate, &s.rateStep, CLIMB_RATE_LOW, CLIMB_RATE_HIGH, s.failures, &s.reversed,
                &s.improved);
    }
    return;
  }
  if (s.best >= 0 || std::fabs(s.freqStep) < CLIMB_FREQ_MIN_STEP || s.gain < CLIMB_MIN_GAIN) {
    s.ratePhase = true;
    s.freqEnd = s.best;
    s.freqStep = 0;
    s.rateStep = rate / 5.0;
    start_phase(s);
  } else {
    Increment(freq[0], &s.freqStep, CLIMB_FREQ_LOW, CLIMB_FREQ_HIGH, s.failures, &s.reversed,
              &s.improved);
  }
}

}  // namespace

double ClimbRateFreq(ClimbEval eval, void* context, double* rate, double* freq, std::string* log) {
  Climb_ s;
  s.bestRate = *rate;
  s.bestFreq = freq[0];
  s.rateStep = *rate / 5.0;
  double L = 0.0;
  bool done = false;
  for (int cycle = 0; !done; ++cycle) {
    L = eval(context, *rate, freq);
    if (loudness > 1) trace_cycle(s, L, *rate, freq);
    if (L > s.best) {
      s.gain = L - s.best;
      s.best = L;
      s.bestRate = *rate;
      s.bestFreq = freq[0];
      s.failures = 0;
      s.improved = 1;
    } else {
      s.failures++;
      *rate = s.bestRate;
      freq[0] = s.bestFreq;
      freq[1] = 1 - s.bestFreq;
    }
    phase_work(s, *rate, freq);
    if (s.switched) {
      double change = std::fabs(s.freqEnd - s.rateEnd);
      if (change < CLIMB_MIN_GAIN) {
        done = true;
        if (loudness > 1) std::fprintf(stderr, "Leave: %f %f %f\n", s.freqEnd, s.rateEnd, change);
      } else {
        s.switched = false;
      }
    } else {
      *rate = *rate + s.rateStep;
      freq[0] = freq[0] + s.freqStep;
      freq[1] = 1 - freq[0];
    }
    if (cycle > CLIMB_MAX_CYCLES) {
      std::string line;
      appendf(line, " %d circles reached, stop with mostlike %f\n", cycle, s.best);
      if (log)
        *log += line;
      else
        std::fputs(line.c_str(), stderr);
      done = true;
    }
  }
  *rate = s.bestRate;
  freq[0] = s.bestFreq;
  freq[1] = 1 - s.bestFreq;
  if (loudness > 1) trace_cycle(s, L, *rate, freq);
  return s.best;
}

namespace {

// What an evaluation of MaxLikeA needs besides the trial point.
struct SiteClimb_ {
  TreeNode_* root;
  const int* split;
  int column;
  int n;
  int status;  // the first failure; later trials are not evaluated
  long long evaluations;
};

double site_eval(void* context, double rate, double* freq) {
  SiteClimb_* s = static_cast<SiteClimb_*>(context);
  s->evaluations++;
  if (s->status == SITE_OK) s->status = SiteModelA(s->root, s->column, freq, rate, nullptr);
  if (s->status != SITE_OK) return std::nan("");
  return CalcLike(s->root, freq, s->split, s->column, s->n, &s->status);
}

}  // namespace

double MaxLikeA(TreeNode_* root, const int* split, int column, double* freq, int n, double* rate,
                double* rates, std::string* log, int* status, long long* evaluations) {
  SiteClimb_ context{root, split, column, n, SITE_OK, 0};
  double best = ClimbRateFreq(site_eval, &context, rate, freq, log);
  rates[column] = *rate;
  if (status) *status = context.status;
  if (evaluations) *evaluations += context.evaluations;
  return best;
}

namespace {

// What one column's stage writes, err to standard error before out to
// standard output, and the status of its kernels.
struct ColumnReport_ {
  std::string err;
  std::string out;
  int status = SITE_OK;
  long long evaluations = 0;  // of the column's climb
};

// Fits (or declines to fit) column c. Its text goes to report, or straight to
// the streams when direct. Returns true when the column was fitted.
bool fit_column(TreeNode_* root, double** siteFreqs, int** siteSplit, int c, double** siteFreq,
                double startRate, double* siteLnL, double* siteRate, ColumnReport_& report, bool direct) {
  double rate = startRate;
  report.err = StartLine(root, siteFreqs, siteSplit, siteFreq, c, rate, &report.status);
  if (report.status != SITE_OK) return false;
  if (direct) {
    std::fputs(report.err.c_str(), stderr);
    report.err.clear();
  }
  double f = siteFreq[c][0];
  bool fitted = !ColumnOfOneState(f);
  if (fitted) {
    siteLnL[c] = MaxLikeA(root, siteSplit[c], c, siteFreq[c], SITE_STATES, &rate, siteRate,
                          direct ? nullptr : &report.err, &report.status, &report.evaluations);
    if (report.status != SITE_OK) return false;
  } else {
    siteLnL[c] = 0.0;
    siteFreq[c][0] = OneStateFrequency(f);
  }
  siteRate[c] = rate;
  appendf(report.out, "site %d rate %f freq %f likelihood: %11f\n", c, siteRate[c], siteFreq[c][0], siteLnL[c]);
  return fitted;
}

// One column's whole stage: the fit, then the tables brought to the result.
void analyse_column(TreeNode_* root, double** siteFreqs, int** siteSplit, int c, double** siteFreq, double startRate,
                    double* siteLnL, double* siteRate, ColumnReport_& report, bool direct) {
  bool fitted = fit_column(root, siteFreqs, siteSplit, c, siteFreq, startRate, siteLnL, siteRate, report, direct);
  if (report.status != SITE_OK) return;
  // The climb leaves the matrices and rows of its last trial; bring them to
  // the result so that later readers (branch change, diagnostics) see the
  // fitted model, with the outside rows filled in as well.
  if (fitted) report.status = SiteModelA(root, c, siteFreq[c], siteRate[c], nullptr);
  if (report.status == SITE_OK) FillSiteTables(root, siteFreq[c], siteSplit[c], c, SITE_STATES, &report.status);
}

// Writes a column's report; false when its kernels failed (the message
// written last).
bool write_report(ColumnReport_& report) {
  std::fputs(report.err.c_str(), stderr);
  if (report.status != SITE_OK) {
    std::fputs(SiteStatusMessage(report.status), stderr);
    return false;
  }
  std::fputs(report.out.c_str(), stdout);
  std::fflush(stdout);
  report = ColumnReport_();
  return true;
}

}  // namespace

bool ColumnOfOneState(double f) {
  const double edge = 1.0 / NumSeqs;
  return f >= 1 - edge || f <= edge;
}

double OneStateFrequency(double f) { return f > 0.5 ? 1.0 : 0.0; }

std::vector<int> BeginSiteStage(TreeNode_* root, const int* useMask, double** siteFreqs, char** seqs,
                                int** siteSplit, int testSite, double** siteFreq, double startRate) {
  std::fprintf(stderr, "\nSimple Model Calculations (Max: %d).\n", NumSites);
  GetSFreqs(seqs, siteFreqs, siteFreq, siteSplit);
  AddModelA(root, siteFreq, startRate, nullptr);
  int first = 0;
  int last = NumSites - 1;
  if (loudness > 0) {
    std::fputs("Only performing analysis on the one test site!\n\n", stderr);
    first = last = testSite;
  }
  // The mask ends at its first negative entry.
  int end = 0;
  while (end < NumSites && useMask[end] >= 0) ++end;
  std::vector<int> columns;
  for (int c = first; c <= last; ++c)
    if (c >= 0 && c < end && useMask[c] > 0) columns.push_back(c);
  return columns;
}

std::string StartLine(TreeNode_* root, double** siteFreqs, int** siteSplit, double** siteFreq, int c, double rate,
                      int* status) {
  if (loudness > 0) PrintLikes(stderr, root, siteFreqs[c], siteSplit[c], SITE_STATES, c, nullptr);
  std::string line;
  if (loudness < 0) return line;
  double L0 = CalcLike(root, siteFreq[c], siteSplit[c], c, SITE_STATES, status);
  if (*status == SITE_OK) appendf(line, "Site %d rate %f freq %f likelihood: %11f\n", c, rate, siteFreq[c][0], L0);
  return line;
}

int SimpleModel2(TreeNode_* root, const int* useMask, double** siteFreqs, char** seqs,
                 int** siteSplit, int testSite, double** siteFreq, double* startRate,
                 double* siteLnL, double* siteRate, int threads, long long* evaluations) {
  const double rate = *startRate;
  const std::vector<int> columns =
      BeginSiteStage(root, useMask, siteFreqs, seqs, siteSplit, testSite, siteFreq, rate);
  // Columns left out of the analysis read as not fitted: the starting rate
  // and a log likelihood of 0, never unset memory for the later stages.
  for (int c = 0; c < NumSites; ++c) {
    siteLnL[c] = 0.0;
    siteRate[c] = rate;
  }
  if (loudness > 0) {
    // A traced fit writes as it goes, on this thread.
    for (int c : columns) {
      ColumnReport_ report;
      analyse_column(root, siteFreqs, siteSplit, c, siteFreq, rate, siteLnL, siteRate, report, true);
      if (evaluations) *evaluations += report.evaluations;
      if (!write_report(report)) return report.status;
    }
    return SITE_OK;
  }
  // Each column's fit reads the tree and writes only its own column's rows
  // of the node tables and of the result arrays, so columns run in parallel.
  std::vector<ColumnReport_> reports(columns.size());
  int status = SITE_OK;
  RunOrdered(
      static_cast<int>(columns.size()), threads,
      [&](int task, int) {
        analyse_column(root, siteFreqs, siteSplit, columns[static_cast<size_t>(task)], siteFreq, rate, siteLnL,
                       siteRate, reports[static_cast<size_t>(task)], false);
      },
      [&](int task) {
        ColumnReport_& report = reports[static_cast<size_t>(task)];
        status = report.status;
        if (evaluations) *evaluations += report.evaluations;
        return write_report(report);
      });
  return status;
}
