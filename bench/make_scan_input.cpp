// Writes a reproducible kovscan working folder for timing the pair scan: a
// random bifurcating tree, a PIR alignment whose columns are simulated along
// that tree, the bundled hydropathy scale and a control file.
//
// Every column holds two residues, one from each side of the hydropathy
// split, each in at least two sequences, and no gap, so that a run keeps and
// fits every column and run mode 2 pairs all of them. Most columns follow
// their own two-state Markov chain; one column pair in fifty follows a
// four-state chain that favours the two "agreeing" joint states, so that the
// scan also meets truly dependent pairs. The default size (60 sequences, 400
// columns: 79800 pairs in run mode 2) is a realistic scan of a few minutes
// on one thread.
//
// The output depends only on the options: the generator is splitmix64, the
// conversion to [0, 1) is done here, branch lengths are whole multiples of
// 0.0001 written with integer formatting, and the exponential is computed
// with additions, multiplications and divisions only, so the same seed gives
// byte-identical files on every platform and standard library.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr const char* PROGRAM = "kovscan_make_scan_input";
// Raised whenever a change to the simulation changes the files written for a
// given set of options.
constexpr int GENERATOR_VERSION = 1;

// kovscan's input limits.
constexpr int MAX_SEQS = 300;
constexpr int MAX_COLS = 1000;
// The fewest sequences on which every column can hold each state in two
// sequences, the least kovscan fits.
constexpr int MIN_SEQS = 4;
// Residues per sequence line, as in the bundled example; the line holding the
// closing '*' is at most 61 characters, well inside the 99 that kovscan reads.
constexpr int PIR_LINE = 60;

// The bundled example's property file (Kyte-Doolittle hydropathy).
constexpr const char* SPLITDEF =
    "G A V L I M F P S T C N Q Y W D E H K R\n"
    "-0.4 1.8 4.2 3.8 4.5 1.9 2.8 -1.6 -0.8 -0.7\n"
    "2.5 -3.5 -3.5 -1.3 -0.9 -3.5 -3.5 -3.2 -3.9 -4.5\n";
// The two sides of that scale: positive and negative hydropathy. A column
// with one residue from each side always differs in the property.
constexpr std::string_view HYDROPHOBIC = "AVLIMFC";
constexpr std::string_view HYDROPHILIC = "GPSTNQYWDEHKR";

// splitmix64, with the conversions to [0, 1) and to a bounded integer done
// here so that no library distribution is involved.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform on [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double low, double high) { return low + (high - low) * uniform(); }
  // Uniform on 0 .. n-1 (n > 0); the modulo bias is far below any effect here.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

// exp(x) for x <= 0 from the four basic operations alone, which IEEE 754
// rounds the same way everywhere: halve x until it is tiny, sum the Taylor
// series there, then square back.
double PortableExp(double x) {
  int halvings = 0;
  while (x < -1.0 / 1024.0) {
    x /= 2.0;
    ++halvings;
  }
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 8; ++k) {
    term = term * x / k;
    sum += term;
  }
  for (int k = 0; k < halvings; ++k) sum *= sum;
  return sum;
}

// A continuous-time Markov chain on up to four states, simulated by
// uniformisation: along a branch of length t the number of candidate events
// is Poisson(lambda t), and each event moves by the jump matrix I + Q/lambda.
struct Chain {
  int states = 0;
  double rate[4][4] = {};  // off-diagonal rates; the diagonal is unused
  double frequency[4] = {};
  double lambda = 0.0;      // the largest total rate out of a state

  void Finish() {
    lambda = 0.0;
    for (int i = 0; i < states; ++i) {
      double out = 0.0;
      for (int j = 0; j < states; ++j)
        if (j != i) out += rate[i][j];
      if (out > lambda) lambda = out;
    }
  }

  int Draw(const double* weights, Random& random) const {
    double u = random.uniform(), sum = 0.0;
    for (int i = 0; i < states - 1; ++i) {
      sum += weights[i];
      if (u < sum) return i;
    }
    return states - 1;
  }

  int Root(Random& random) const { return Draw(frequency, random); }

  int Jump(int from, Random& random) const {
    double weights[4];
    double stay = 1.0;
    for (int j = 0; j < states; ++j) {
      weights[j] = j == from ? 0.0 : rate[from][j] / lambda;
      stay -= weights[j];
    }
    weights[from] = stay;
    return Draw(weights, random);
  }

  int Events(double mean, Random& random) const {
    double p = PortableExp(-mean), cumulative = p, u = random.uniform();
    int n = 0;
    while (u >= cumulative && n < 10000) {
      ++n;
      p = p * mean / n;
      cumulative += p;
    }
    return n;
  }

  int Evolve(int state, double length, Random& random) const {
    double mean = lambda * length;
    if (mean > 16.0) return Evolve(Evolve(state, length / 2.0, random), length / 2.0, random);
    for (int n = Events(mean, random); n > 0; --n) state = Jump(state, random);
    return state;
  }
};

// A rooted bifurcating tree: nodes 0 .. tips-1 are the tips, every later node
// joins two earlier ones, and the last node is the root.
struct Tree {
  int tips = 0;
  std::vector<std::pair<int, int>> children;  // internal nodes only
  std::vector<int> ticks;                     // branch length to the parent, in 0.0001 units

  int Root() const { return static_cast<int>(ticks.size()) - 1; }
  double Length(int node) const { return ticks[node] / 10000.0; }
};

Tree RandomTree(int tips, Random& random) {
  Tree tree;
  tree.tips = tips;
  std::vector<int> open;
  for (int i = 0; i < tips; ++i) open.push_back(i);
  int next = tips;
  while (open.size() > 1) {
    int a = random.below(static_cast<int>(open.size()));
    int left = open[a];
    open[a] = open.back();
    open.pop_back();
    int b = random.below(static_cast<int>(open.size()));
    int right = open[b];
    open[b] = next++;
    tree.children.emplace_back(left, right);
  }
  // Branch lengths from 0.0100 to 0.1000.
  tree.ticks.resize(next);
  for (int& t : tree.ticks) t = 100 + random.below(901);
  tree.ticks.back() = 0;  // the root has no branch
  return tree;
}

std::string TipName(int tip) {
  char name[16];
  std::snprintf(name, sizeof name, "S%03d", tip + 1);
  return name;
}

void WriteNode(const Tree& tree, int node, std::string& out) {
  if (node < tree.tips) {
    out += TipName(node);
  } else {
    auto [left, right] = tree.children[node - tree.tips];
    out += '(';
    WriteNode(tree, left, out);
    out += ',';
    WriteNode(tree, right, out);
    out += ')';
  }
  if (node != tree.Root()) {
    char length[24];
    std::snprintf(length, sizeof length, ":%d.%04d", tree.ticks[node] / 10000, tree.ticks[node] % 10000);
    out += length;
  }
}

std::string Newick(const Tree& tree) {
  std::string out;
  WriteNode(tree, tree.Root(), out);
  out += ";\n";
  return out;
}

// The state of the chain at every node, the root drawn from its frequencies.
std::vector<int> SimulateOnTree(const Tree& tree, const Chain& chain, Random& random) {
  std::vector<int> state(tree.ticks.size());
  state[tree.Root()] = chain.Root(random);
  for (int node = tree.Root(); node >= tree.tips; --node) {
    auto [left, right] = tree.children[node - tree.tips];
    state[left] = chain.Evolve(state[node], tree.Length(left), random);
    state[right] = chain.Evolve(state[node], tree.Length(right), random);
  }
  state.resize(tree.tips);
  return state;
}

// True when each state (the bit mask of the tip states) is held by at least
// two tips: kovscan leaves a column unfitted when one state is that rare.
bool BothStates(const std::vector<int>& tips, int mask) {
  int count[2] = {0, 0};
  for (int s : tips) ++count[(s & mask) != 0];
  return count[0] >= 2 && count[1] >= 2;
}

// The last resort for a chain too slow to vary on a small tree: the states
// alternate over the tips, 0 and `state` in turn.
std::vector<int> Alternating(int tips, int state) {
  std::vector<int> states(tips);
  for (int t = 0; t < tips; ++t) states[t] = t % 2 ? state : 0;
  return states;
}

// An independent column: a two-state chain with rate mu and frequency f of
// state 0, in the parametrisation kovscan fits (Q01 = mu (1 - f), Q10 = mu f).
std::vector<int> IndependentColumn(const Tree& tree, Random& random) {
  Chain chain;
  chain.states = 2;
  double mu = random.uniform(0.2, 1.5);
  double f = random.uniform(0.25, 0.75);
  chain.rate[0][1] = mu * (1.0 - f);
  chain.rate[1][0] = mu * f;
  chain.frequency[0] = f;
  chain.frequency[1] = 1.0 - f;
  chain.Finish();
  // Redraw columns that came out (nearly) constant; they would not be fitted.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::vector<int> tips = SimulateOnTree(tree, chain, random);
    if (BothStates(tips, 1)) return tips;
  }
  return Alternating(tree.tips, 1);
}

// A dependent pair as one four-state chain over the joint states Aa, Ab, Ba,
// Bb (bit 1: first column, bit 0: second column). Only one column changes at
// a time, and the agreeing states Aa and Bb are favoured, so each column's
// changes tend to be followed by a change in its partner.
std::vector<int> DependentPair(const Tree& tree, Random& random) {
  Chain chain;
  chain.states = 4;
  double agree = random.uniform(0.38, 0.42);
  double freq[4] = {agree, 0.5 - agree, 0.5 - agree, agree};
  double scale = random.uniform(6.0, 10.0);
  for (int i = 0; i < 4; ++i) {
    chain.frequency[i] = freq[i];
    for (int j = 0; j < 4; ++j) {
      int differ = i ^ j;
      if (differ == 1 || differ == 2) chain.rate[i][j] = scale * freq[j];
    }
  }
  chain.Finish();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::vector<int> tips = SimulateOnTree(tree, chain, random);
    if (BothStates(tips, 2) && BothStates(tips, 1)) return tips;
  }
  return Alternating(tree.tips, 3);
}

struct Options {
  int seqs = 60;
  int cols = 400;
  std::uint64_t seed = 1;
  int mode = 2;
  std::string outdir;
};

struct Input {
  std::string tree, alignment, control;
  std::vector<std::pair<int, int>> planted;
};

Input Generate(const Options& options) {
  Random master(options.seed);
  Random treeRandom(master.next());  // the tree depends on the seed and --seqs only
  Random columnRandom(master.next());
  Tree tree = RandomTree(options.seqs, treeRandom);

  // Planted pairs: one per 50 columns, at least one, on distinct columns.
  int pairs = options.cols >= 2 ? std::max(1, options.cols / 50) : 0;
  std::vector<int> order(options.cols);
  for (int c = 0; c < options.cols; ++c) order[c] = c;
  for (int c = options.cols - 1; c > 0; --c) std::swap(order[c], order[columnRandom.below(c + 1)]);
  std::vector<int> partner(options.cols, -1);
  Input input;
  for (int p = 0; p < pairs; ++p) {
    int a = std::min(order[2 * p], order[2 * p + 1]);
    int b = std::max(order[2 * p], order[2 * p + 1]);
    partner[a] = b;
    partner[b] = a;
    input.planted.emplace_back(a, b);
  }
  std::sort(input.planted.begin(), input.planted.end());

  // Residues of every column, tips by rows.
  std::vector<std::string> rows(options.seqs, std::string(options.cols, '?'));
  auto residues = [&]() {
    char low = HYDROPHILIC[columnRandom.below(static_cast<int>(HYDROPHILIC.size()))];
    char high = HYDROPHOBIC[columnRandom.below(static_cast<int>(HYDROPHOBIC.size()))];
    if (columnRandom.below(2)) std::swap(low, high);
    return std::pair<char, char>(low, high);
  };
  for (int c = 0; c < options.cols; ++c) {
    if (partner[c] >= 0 && partner[c] < c) continue;  // written with its partner
    if (partner[c] < 0) {
      auto [zero, one] = residues();
      std::vector<int> tips = IndependentColumn(tree, columnRandom);
      for (int s = 0; s < options.seqs; ++s) rows[s][c] = tips[s] ? one : zero;
    } else {
      int d = partner[c];
      auto [zeroC, oneC] = residues();
      auto [zeroD, oneD] = residues();
      std::vector<int> tips = DependentPair(tree, columnRandom);
      for (int s = 0; s < options.seqs; ++s) {
        rows[s][c] = (tips[s] & 2) ? oneC : zeroC;
        rows[s][d] = (tips[s] & 1) ? oneD : zeroD;
      }
    }
  }

  input.tree = Newick(tree);
  for (int s = 0; s < options.seqs; ++s) {
    std::string name = TipName(s);
    input.alignment += ">P1;" + name + "\n" + name + ", simulated sequence\n";
    for (int at = 0; at < options.cols; at += PIR_LINE) {
      input.alignment += rows[s].substr(at, PIR_LINE);
      if (at + PIR_LINE >= options.cols) input.alignment += '*';
      input.alignment += '\n';
    }
  }
  // Test column 0, starting rate 1.0, factor 1.0, the example's kovscan seed,
  // no model restrictions.
  input.control = "tree.txt\nalignment.pir\n0 1.0 1.0 12345\n0 0 0 0 0\n" + std::to_string(options.mode) + "\n";
  return input;
}

void Usage(FILE* to) {
  std::fprintf(to,
               "Usage: %s [--seqs N] [--cols M] [--seed S] [--mode K] OUTDIR\n"
               "Writes a simulated kovscan working folder into OUTDIR (created when missing):\n"
               "tree.txt, alignment.pir, splitdef and control_file.\n"
               "  --seqs N   sequences, %d to %d (default 60)\n"
               "  --cols M   alignment columns, 1 to %d (default 400)\n"
               "  --seed S   seed of the simulation, 0 to 2^64-1 (default 1)\n"
               "  --mode K   kovscan run mode written to control_file, 0 to 9 (default 2)\n"
               "  --help     this text\n"
               "  --version  the generator's version\n"
               "The same options always give the same files, byte for byte.\n",
               PROGRAM, MIN_SEQS, MAX_SEQS, MAX_COLS);
}

[[noreturn]] void Fail(int status, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str());
  if (status == 2) std::fprintf(stderr, "Try '%s --help'.\n", PROGRAM);
  std::exit(status);
}

bool ParseUnsigned(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = parsed;
  return true;
}

int ParseBounded(const std::string& option, const std::string& text, int low, int high) {
  std::uint64_t value = 0;
  if (!ParseUnsigned(text, value) || value < static_cast<std::uint64_t>(low) ||
      value > static_cast<std::uint64_t>(high))
    Fail(2, option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                ", not '" + text + "'");
  return static_cast<int>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool haveOutdir = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::printf("%s %d\n", PROGRAM, GENERATOR_VERSION);
      std::exit(0);
    }
    if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
      std::string name = arg, value;
      if (auto eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      } else if (name == "--seqs" || name == "--cols" || name == "--seed" || name == "--mode") {
        if (i + 1 >= argc) Fail(2, name + " needs a value");
        value = argv[++i];
      }
      if (name == "--seqs") {
        options.seqs = ParseBounded(name, value, MIN_SEQS, MAX_SEQS);
      } else if (name == "--cols") {
        options.cols = ParseBounded(name, value, 1, MAX_COLS);
      } else if (name == "--mode") {
        options.mode = ParseBounded(name, value, 0, 9);
      } else if (name == "--seed") {
        if (!ParseUnsigned(value, options.seed))
          Fail(2, "--seed needs a whole number from 0 to 18446744073709551615, not '" + value + "'");
      } else {
        Fail(2, "unknown option '" + arg + "'");
      }
      continue;
    }
    if (haveOutdir) Fail(2, "only one output folder may be given ('" + options.outdir + "', '" + arg + "')");
    options.outdir = arg;
    haveOutdir = true;
  }
  if (!haveOutdir || options.outdir.empty()) Fail(2, "no output folder given");
  return options;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) Fail(1, "cannot write '" + path.string() + "'");
  out << text;
  out.close();
  if (!out) Fail(1, "cannot write '" + path.string() + "'");
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  std::filesystem::path dir(options.outdir);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error || !std::filesystem::is_directory(dir))
    Fail(1, "cannot create the folder '" + options.outdir + "'" + (error ? ": " + error.message() : ""));

  Input input = Generate(options);
  WriteFile(dir / "tree.txt", input.tree);
  WriteFile(dir / "alignment.pir", input.alignment);
  WriteFile(dir / "splitdef", SPLITDEF);
  WriteFile(dir / "control_file", input.control);

  std::printf("%s: %d sequences, %d columns, seed %llu, run mode %d in %s\n", PROGRAM, options.seqs,
              options.cols, static_cast<unsigned long long>(options.seed), options.mode,
              options.outdir.c_str());
  std::printf("dependent column pairs (from 0):");
  for (auto [a, b] : input.planted) std::printf(" %d-%d", a, b);
  std::printf("\n");
  return 0;
}
