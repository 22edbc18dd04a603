#include "sitemodel/siteresults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alignment/split.h"
#include "base/files.h"
#include "base/limits.h"
#include "base/alphabet.h"
#include "alignment/alignstate.h"
#include "sitemodel/sitefit.h"
#include "sitemodel/sitelike.h"
#include "sitemodel/sitemodel.h"

namespace {

const char* const CRYPT_NAME = "SiteL.crypt";

void write_columns(FILE* out, FILE* crypt, int** siteSplit, double* siteRate, double** siteFreq,
                   double* siteLnL, int first, int last, int* useMask) {
  for (int c = first < 0 ? 0 : first; c <= last && c <= MAXSITES && useMask[c] >= 0; ++c) {
    if (useMask[c] <= 0) continue;
    std::fprintf(out, "\nSite %d; Split ", c);
    printsplit(out, siteSplit[c]);
    std::fprintf(out, "; Rate %f; Freq %f; LnL %f;", siteRate[c], siteFreq[c][0], siteLnL[c]);
    std::fprintf(crypt, "%d %f %f %f ", c, siteRate[c], siteFreq[c][0], siteLnL[c]);
    printsplit(crypt, siteSplit[c]);
    std::fputs("\n", crypt);
  }
  std::fputs("\n", out);
}

}  // namespace

void printsitecorr(int** siteSplit, double* siteRate, double** siteFreq, double* siteLnL, int first,
                   int last, int* useMask, const char* outName, const char* cryptName) {
  StagedFile crypt, out;
  open_staged(crypt, cryptName);
  open_staged(out, outName);
  write_columns(out.file, crypt.file, siteSplit, siteRate, siteFreq, siteLnL, first, last, useMask);
  // SiteL.crypt goes into place last: when it is new, SiteL.out is too.
  commit_staged(out);
  commit_staged(crypt);
}

namespace {

// One line of SiteL.crypt.
struct CryptLine_ {
  int column = 0;
  double rate = 0.0;
  double freq = 0.0;
  double lnL = 0.0;
  char words[2][SPLIT_WORD_MAX + 1] = {};
};

// Reader state: the open file, the current line and its number.
struct CryptReader_ {
  FILE* file = nullptr;
  std::string text;
  int line = 0;
};

// Longest line read: six fields, two of them at most 20 letters.
constexpr size_t CRYPT_LINE_MAX = 512;

[[noreturn]] void bad_line(CryptReader_* in, const char* what) {
  std::fclose(in->file);
  input_error(CRYPT_NAME, "line %d: %s", in->line, what);
}

bool parse_double(const char* token, double* value) {
  return parse_real(token, value) && errno != ERANGE;
}

// Splits the current line into at most seven blank-separated tokens (NUL
// terminated in place); returns how many there are.
int tokens_of(char* text, char** tokens) {
  int count = 0;
  char* p = text;
  while (count < 7) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    tokens[count++] = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p) *p++ = '\0';
  }
  return count;
}

// Reads the next line into in->text; false at the end of the file.
bool next_line(CryptReader_* in) {
  ++in->line;
  switch (read_line_bounded(in->file, in->text, CRYPT_LINE_MAX)) {
    case LineRead::End:
      return false;
    case LineRead::Binary:
      bad_line(in, "a NUL byte; this is a binary file");
    case LineRead::TooLong:
      bad_line(in, "the line is too long for six fields");
    case LineRead::Line:
      break;
  }
  return true;
}

// Reads the next line that is not blank and checks its six fields against
// the column it must describe. The end of the file before it is a fault: the
// line for column is missing.
void read_crypt_line(CryptReader_* in, int column, CryptLine_* out) {
  char* tokens[7];
  int count = 0;
  while (count == 0) {
    if (!next_line(in)) {
      char what[80];
      std::snprintf(what, sizeof what, "the file ends before the line for column %d", column);
      bad_line(in, what);
    }
    count = tokens_of(in->text.data(), tokens);
  }
  if (count < 6) bad_line(in, "missing fields (six expected)");
  if (count > 6) bad_line(in, "more than six fields");
  if (!parse_int(tokens[0], &out->column)) bad_line(in, "the column number is not a number (field 1)");
  if (!parse_double(tokens[1], &out->rate)) bad_line(in, "the rate is not a number (field 2)");
  if (!parse_double(tokens[2], &out->freq)) bad_line(in, "the frequency is not a number (field 3)");
  if (!parse_double(tokens[3], &out->lnL)) bad_line(in, "the log likelihood is not a number (field 4)");
  for (int w = 0; w < 2; ++w) {
    if (std::strlen(tokens[4 + w]) > SPLIT_WORD_MAX) bad_line(in, "split word longer than 20 letters");
    std::strcpy(out->words[w], tokens[4 + w]);
  }
  char what[160];
  if (!(out->rate > 0.0) || !std::isfinite(out->rate)) {
    std::snprintf(what, sizeof what, "the rate %.6g (field 2) is not a positive finite number", out->rate);
    bad_line(in, what);
  }
  if (!(out->freq >= 0.0 && out->freq <= 1.0)) {
    std::snprintf(what, sizeof what, "the frequency %.6g (field 3) is not between 0 and 1", out->freq);
    bad_line(in, what);
  }
}

// Refuses a line that names another column than the one it must describe.
void check_column(CryptReader_* in, const CryptLine_& line, int column) {
  if (line.column == column) return;
  char what[160];
  std::snprintf(what, sizeof what,
                "the column number %d (field 1) is not column %d, the next column in use in the alignment",
                line.column, column);
  bad_line(in, what);
}

// Refuses lines after the last column in use: they describe another
// alignment.
void check_no_more_lines(CryptReader_* in) {
  char* tokens[7];
  while (next_line(in))
    if (tokens_of(in->text.data(), tokens) > 0)
      bad_line(in, "a line after the last column in use (the file belongs to another alignment)");
}

// Compares word with the letters of state in split, one message per
// differing or surplus letter; returns the number of errors.
int check_word(const char* word, const int* split, int state, int column) {
  const char* mismatch = state == 1 ? "Mismatching first ressplit to read:  %d %d %c %c %s.\n"
                                    : "Mismatching second ressplit to read:  %d %d %c %c %s.\n";
  const char* extra = state == 1 ? "Extra first ressplit  read:  %d %d %d %c %c %s.\n"
                                 : "Extra second ressplit  read:  %d %d %d %c %c %s.\n";
  int length = static_cast<int>(std::strlen(word));
  int errors = 0;
  int p = 0;
  for (int r = 0; r < NUMRES; ++r) {
    if (split[r] != state) continue;
    if (p >= length || word[p] != AA_List[r]) {
      std::fprintf(stderr, mismatch, state, p, AA_List[r], p < length ? word[p] : ' ', word);
      ++errors;
    }
    ++p;
  }
  if (p < length) {
    std::fprintf(stderr, extra, column, state, p, ' ', word[p], word);
    ++errors;
  }
  return errors;
}

}  // namespace

void ReadSiteLikes(int* useMask, double** siteFreq, double* siteLnL, double* siteRate,
                   int** siteSplit, int count) {
  std::fprintf(stderr, "Reading Site Likes %d.\n", count);
  CryptReader_ in;
  in.file = open_input(CRYPT_NAME);
  int errors = 0;
  for (int c = 0; c < NumSites && useMask[c] >= 0; ++c) {
    if (useMask[c] == 0) continue;
    CryptLine_ line;
    read_crypt_line(&in, c, &line);
    check_column(&in, line, c);
    siteRate[c] = line.rate;
    siteFreq[c][0] = line.freq;
    siteFreq[c][1] = 1 - siteFreq[c][0];
    siteLnL[c] = line.lnL;
    errors += check_word(line.words[0], siteSplit[c], 1, c);
    errors += check_word(line.words[1], siteSplit[c], 2, c);
  }
  check_no_more_lines(&in);
  std::fclose(in.file);
  if (errors > 0) {
    std::fprintf(stderr, "%d errors while reading site likelihoods.  Program Terminated.\n",
                 errors);
    stop_run();
  }
}

void ReadRates(int* useMask, double* rates) {
  std::fputs("Reading Site Rates\n", stderr);
  CryptReader_ in;
  in.file = open_input(CRYPT_NAME);
  for (int c = 0; c < NumSites && useMask[c] >= 0; ++c) {
    if (useMask[c] == 0) continue;
    CryptLine_ line;
    read_crypt_line(&in, c, &line);
    if (line.column >= 0 && line.column < NumSites) rates[line.column] = line.rate;
  }
  std::fclose(in.file);
}

namespace {

// Half a unit of the sixth decimal, the rounding of every printed number.
constexpr double kHalfUnit = 0.5e-6;

// The log likelihood of column c at rate and state-1 frequency f (NaN when
// it cannot be evaluated).
double column_lnl(TreeNode_* root, const int* split, int c, double rate, double f) {
  const double freq[2] = {f, 1.0 - f};
  int status = SiteModelA(root, c, freq, rate, nullptr);
  if (status != SITE_OK) return std::nan("");
  const double lnl = CalcLike(root, freq, split, c, SITE_STATES, &status);
  return status == SITE_OK ? lnl : std::nan("");
}

// The smallest and largest log likelihood over the rounding box of a printed
// rate and frequency (each within half a unit of its printed value, inside
// its range): the printed log likelihood of a true fit lies between them.
void lnl_range(TreeNode_* root, const int* split, int c, double rate, double f, double* low, double* high) {
  *low = INFINITY;
  *high = -INFINITY;
  for (double dr : {-kHalfUnit, 0.0, kHalfUnit}) {
    for (double df : {-kHalfUnit, 0.0, kHalfUnit}) {
      const double r = rate + dr;
      const double g = std::min(1.0, std::max(0.0, f + df));
      if (!(r > 0.0)) continue;
      const double lnl = column_lnl(root, split, c, r, g);
      if (std::isnan(lnl)) continue;
      *low = std::min(*low, lnl);
      *high = std::max(*high, lnl);
    }
  }
}

}  // namespace

void CheckSiteLikes(TreeNode_* root, const int* useMask, double** siteFreqs, int** siteSplit, double** siteFreq,
                    const double* siteRate, const double* siteLnL) {
  AddModelA(root, siteFreq, 1.0, nullptr);
  for (int c = 0; c < NumSites && useMask[c] >= 0; ++c) {
    if (useMask[c] == 0) continue;
    double observed[2];
    StateFreqs(siteFreqs[c], siteSplit[c], observed);
    const double f = siteFreq[c][0], lnl = siteLnL[c], rate = siteRate[c];
    if (ColumnOfOneState(observed[0])) {
      const double unfitted = OneStateFrequency(observed[0]);
      if (f != unfitted || lnl != 0.0)
        input_error(CRYPT_NAME,
                    "column %d: the frequency %f and log likelihood %f are a fit, but this run does not fit the "
                    "column (its state-1 frequency %f is within 1/%d of %g; frequency %g and log likelihood 0 "
                    "expected): the file belongs to another alignment or scale",
                    c, f, lnl, observed[0], NumSeqs, unfitted, unfitted);
      continue;
    }
    double low = 0.0, high = 0.0;
    lnl_range(root, siteSplit[c], c, rate, f, &low, &high);
    const double slack = kHalfUnit + 1e-9 * std::fabs(lnl);
    const bool floor = lnl == CLIMB_START_LNL && high <= lnl + slack;
    if (!floor && !(lnl >= low - slack && lnl <= high + slack))
      input_error(CRYPT_NAME,
                  "column %d: the log likelihood %f (field 4) is not the column's at its rate %f and frequency %f "
                  "on this tree and alignment (%f): the file belongs to another tree, alignment or scale",
                  c, lnl, rate, f, column_lnl(root, siteSplit[c], c, rate, f));
    column_lnl(root, siteSplit[c], c, rate, f);
  }
}
