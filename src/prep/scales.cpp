#include "prep/scales.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "base/alphabet.h"
#include "base/failure.h"
#include "base/files.h"
#include "prep/textfile.h"

namespace {

struct NamedScale {
  const char* name;
  Scale_ values;  // in AA_List order: G A V L I M F P S T C N Q Y W D E H K R
};

const NamedScale kScales[] = {
    // Hydropathy index of Kyte J, Doolittle RF (1982), "A simple method for
    // displaying the hydropathic character of a protein", J Mol Biol
    // 157:105-132, Table 2.
    {"hydropathy", {-0.4, 1.8, 4.2, 3.8, 4.5, 1.9, 2.8, -1.6, -0.8, -0.7,
                    2.5, -3.5, -3.5, -1.3, -0.9, -3.5, -3.5, -3.2, -3.9, -4.5}},
    // Residue volume in solution (cubic angstroms) of Zamyatnin AA (1972),
    // "Protein volume in solution", Prog Biophys Mol Biol 24:107-123.
    {"volume", {60.1, 88.6, 140.0, 166.7, 166.7, 162.9, 189.9, 112.7, 89.0, 116.1,
                108.5, 114.1, 143.8, 193.6, 227.8, 111.1, 138.4, 153.2, 168.6, 173.4}},
    // Net charge of the side chain at neutral pH of Klein P, Kanehisa M,
    // DeLisi C (1984), "Prediction of protein function from sequence
    // properties", Biochim Biophys Acta 787:221-226 (AAindex KLEP840101).
    {"charge", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, 1, 1}},
};

// The index of letter in AA_List, or -1.
int residue_index(const std::string& word) {
  if (word.size() != 1) return -1;
  const char* at = std::strchr(AA_List, std::toupper(static_cast<unsigned char>(word[0])));
  return at && *at ? static_cast<int>(at - AA_List) : -1;
}

}  // namespace

std::vector<std::string> BuiltinScaleNames() {
  std::vector<std::string> names;
  for (const NamedScale& s : kScales) names.push_back(s.name);
  return names;
}

bool BuiltinScale(const std::string& name, Scale_* scale) {
  for (const NamedScale& s : kScales)
    if (name == s.name) {
      *scale = s.values;
      return true;
    }
  return false;
}

Scale_ ParseScale(const std::string& text, const std::string& path) {
  std::vector<std::string> words;
  for (std::string_view line : SplitLines(text)) {
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) words.push_back(w);
  }
  // Letters, then values, when a second letter follows the first; else pairs.
  const bool pairs = words.size() > 1 && residue_index(words[1]) < 0;
  if (words.size() != 40)
    Fail(path, 0, "%zu words: a scale is twenty residue letters and twenty values", words.size());
  Scale_ scale{};
  std::vector<char> given(20, 0);
  for (size_t k = 0; k < 20; k++) {
    const std::string& letter = pairs ? words[2 * k] : words[k];
    const std::string& value = pairs ? words[2 * k + 1] : words[20 + k];
    const int r = residue_index(letter);
    if (r < 0) Fail(path, 0, "'%s' is not one of the twenty residue letters %s", letter.c_str(), AA_List);
    if (given[static_cast<size_t>(r)]) Fail(path, 0, "the residue %s is given twice", letter.c_str());
    double v = 0.0;
    if (!parse_real(value.c_str(), &v) || !std::isfinite(v))
      Fail(path, 0, "the value '%s' of residue %s is not a number", value.c_str(), letter.c_str());
    given[static_cast<size_t>(r)] = 1;
    scale[static_cast<size_t>(r)] = v;
  }
  return scale;
}

std::string SplitdefText(const Scale_& scale) {
  std::string text;
  for (int r = 0; r < 20; r++) {
    text += AA_List[r];
    text += r < 19 ? ' ' : '\n';
  }
  for (int r = 0; r < 20; r++) {
    text += ShortestNumber(scale[static_cast<size_t>(r)]);
    text += r % 10 == 9 ? '\n' : ' ';
  }
  return text;
}
