// The pair model: two two-state columns modelled together as one
// continuous-time Markov process on four joint states.
//
// The joint state of a pair at one sequence is 2 * (first column in state 2)
// + (second column in state 2): Aa 0, Ab 1, Ba 2, Bb 3, with A/B the states
// of the first column and a/b those of the second. A model holds four joint
// frequencies, four rates and, once decomposed, the eigen system of its rate
// matrix. Parameters are addressed by one index: 0 to 3 the frequencies Pi0
// to Pi3, 4 to 7 the rates R0 to R3. R0 and R3 are the rates of the second
// column while the first is in A and in B; R1 and R2 those of the first
// column while the second is in a and in b.
#pragma once

constexpr int PAIR_STATES = 4;
constexpr int PAIR_PARAMS = 8;

// Status of a pair evaluation whose rate matrix has complex eigenvalues, and
// the message the run prints for it before stopping.
constexpr int PAIR_EIGEN_FAILED = 1;
constexpr const char* PAIR_EIGEN_MESSAGE = "imaginary eigenvalues\n";

// Bounds that UpDatePW keeps.
constexpr double PAIR_FREQ_LOW = 1e-5;
constexpr double PAIR_FREQ_HIGH = 0.9999999;
constexpr double PAIR_RATE_LOW = 1e-6;
constexpr double PAIR_RATE_HIGH = 10.0;

struct Model_ {
  double pi[PAIR_STATES];       // joint frequencies Pi0..Pi3
  double rate[PAIR_STATES];     // rates R0..R3
  int restrictFlags[4];         // flags 0 to 3 of the run at creation
  double** ievec;               // inverse eigenvector matrix (dmat(4, 4))
  double** evec;                // eigenvectors, one per column (dmat(4, 4))
  double* eval;                 // eigenvalues (dvec(4))
};

// New model for two columns whose state-1 frequencies are freq1 and freq2
// and whose fitted rates are rate1 and rate2: the joint frequencies are the
// products of the columns' frequencies, R0 = R3 = rate2 and R1 = R2 = rate1,
// so the model is the product of the two single-column processes. The eigen
// arrays start at zero. restrictions is the run's flag array (five flags).
// The caller owns the model and releases it with freepairmodel. A record that
// cannot be allocated prints "Allocation error in makepairmodel()\n" on
// standard output and stops the run with status 1.
Model_* makepairmodel(const int* restrictions, double freq1, double freq2, double rate1, double rate2);

// Releases the model's arrays and the record. A null model is ignored.
void freepairmodel(Model_* model);

// Writes into M (rows 0..3, columns 0..3 used) the rate matrix Q of the
// model when scaled is 0, or I + Q / 10000 when scaled is 1 (values above 1
// count as 1, below 0 as 0). Each off-diagonal entry is the rate of its pair
// of states times the target state's frequency divided by the summed
// frequencies of the pair; double changes (Aa-Bb, Ab-Ba) have rate 0; the
// diagonal is scaled minus the row's other entries. Allocates nothing.
void FillPQMat(const Model_* model, int scaled, double** M);

// FillPQMat into a new dmat(4, 4) owned by the caller. At loudness 2 or more
// the model and the matrix are traced on standard error.
double** GetPQMat(const Model_* model, int scaled);

// Index of the rate that governs the single change between joint states i
// and j (0 for Aa-Ab, 1 for Aa-Ba, 2 for Ab-Bb, 3 for Ba-Bb), or -1 when i
// and j differ at both columns (or are equal).
int pair_rate_index(int i, int j);

// Copies the frequencies, rates and eigen system of src into dst's own
// arrays; restrictFlags is not copied.
void CopyPWModel(const Model_* src, Model_* dst);

// The parameter of index k (0-3 a frequency, 4-7 a rate); 0.0 for any other k.
double GetParamValue(const Model_* model, int k);

// Adds step to parameter k and restores the model's constraints under the
// run's restriction flags: a frequency step (with flag 0, a step of Pi0 with
// Pi1 or Pi2 and Pi3 recomputed so that Pi0 Pi3 = Pi1 Pi2) is followed by
// bounding every frequency to [1e-5, 0.9999999] and normalising to sum 1; a
// rate step is ignored under flag 4; parameter k is then bounded to
// [1e-6, 10.0]; last the rates are tied by TiePairRates. The eigen system is
// left as it is.
void UpDatePW(Model_* model, int k, double step, const int* restrictions);

// Ties the rates rate[0..3] by the run's restriction flags, in this order:
// flags 1 or 3 set R3 = R0, flag 3 sets R1 = R0, flags 2 or 3 set R2 = R1.
void TiePairRates(double* rate, const int* restrictions);
