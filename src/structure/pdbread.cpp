#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/failure.h"
#include "structure/pdb.h"
#include "structure/pdbfields.h"

long Lastpos = 0;

namespace {

// Line number of the line that ends at Lastpos, and of the last record found.
long LastposLine = 0;
int LastRecordLine = 0;

template <typename T>
T* checked_alloc(size_t count, const char* who) {
  void* block = std::calloc(count ? count : 1, sizeof(T));
  if (!block) Fail(who, 0, "out of memory");
  return static_cast<T*>(block);
}

template <typename T>
T* checked_resize(T* block, size_t count, const char* who) {
  void* resized = std::realloc(block, (count ? count : 1) * sizeof(T));
  if (!resized) Fail(who, 0, "out of memory");
  return static_cast<T*>(resized);
}

// Reads one line into line (at most PDB_LINE_MAX characters); the rest of a
// longer line is passed over so that it is never taken for a line of its own.
bool read_line(FILE* f, char* line) {
  if (!std::fgets(line, PDB_LINE_MAX + 1, f)) return false;
  size_t len = std::strlen(line);
  if (len && line[len - 1] == '\n') {
    line[--len] = '\0';
  } else {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
  }
  if (len && line[len - 1] == '\r') line[--len] = '\0';
  return true;
}

// Adds "<source>: line <n>: <what>" for the record last found to warnings.
void warn(std::vector<std::string>& warnings, const char* source, const std::string& what) {
  warnings.push_back(FailureText(source, pdb_line(), what));
}

void skip_message(std::vector<std::string>& warnings, const char* source, const char* what) {
  warn(warnings, source, std::string(what) + "; record skipped");
}

// Appends one element, growing the array as needed.
void add_element(SecElement** elements, int* count, int* room, const SecElement& e) {
  if (*count == *room) {
    *room = *room ? 2 * *room : 64;
    *elements = checked_resize(*elements, static_cast<size_t>(*room), "read_pdb");
  }
  (*elements)[(*count)++] = e;
}

// One-letter code of the residue name in columns from..from+2.
char residue_at(const PdbLine& l, int from) {
  char name[4];
  l.text(from, from + 2, name, sizeof name);
  return static_cast<char>(aa_code31(name));
}

// Where HELIX and SHEET lines hold the fields they share that are not at the
// same columns in both: the first residue's name, chain identifier and number
// (four columns, the insertion code after them), and the last residue's name.
struct ElementColumns {
  int initRes;
  int chainId;
  int initSeq;
  int endRes;
};

// The fields shared by HELIX and SHEET lines; false when a required number is
// missing.
bool parse_element(const PdbLine& l, const ElementColumns& c, SecElement* e) {
  if (!l.integer(8, 10, &e->serial) || !l.integer(c.initSeq, c.initSeq + 3, &e->initSeq) ||
      !l.integer(34, 37, &e->endSeq))
    return false;
  l.text(12, 14, e->elementId, sizeof e->elementId);
  e->initRes = residue_at(l, c.initRes);
  e->endRes = residue_at(l, c.endRes);
  e->chainId = l.at(c.chainId);
  e->initICode = l.at(c.initSeq + 4);
  e->endICode = l.at(38);
  l.integer(39, 40, &e->classOrSense);
  return true;
}

// A HELIX line; false when a required number is missing.
bool parse_helix(const PdbLine& l, SecElement* e) {
  e->isHelix = 1;
  return parse_element(l, {16, 20, 22, 28}, e);
}

// A SHEET line; false when a required number is missing.
bool parse_sheet(const PdbLine& l, SecElement* e) {
  e->isHelix = 0;
  if (!parse_element(l, {18, 22, 23, 29}, e)) return false;
  l.integer(15, 16, &e->numStrands);
  if (e->classOrSense != 0) {
    l.text(42, 45, e->curAtom, sizeof e->curAtom);
    e->curRes = residue_at(l, 46);
    l.integer(51, 54, &e->curSeq);
    e->curICode = l.at(55);
    l.text(57, 60, e->prevAtom, sizeof e->prevAtom);
    e->prevRes = residue_at(l, 61);
    e->prevChainId = l.at(65);
    l.integer(66, 69, &e->prevSeq);
    e->prevICode = l.at(70);
  }
  return true;
}

// An ATOM line into atom and its residue name; false with the reason when a
// required field is missing.
bool parse_atom(const PdbLine& l, PdbAtom* atom, char* resName, const char** why) {
  *why = nullptr;
  if (!l.integer(7, 11, &atom->serial))
    *why = "ATOM record without an atom serial number";
  else if (!l.text(13, 16, atom->atomName, sizeof atom->atomName))
    *why = "ATOM record without an atom name";
  else if (!l.integer(23, 26, &atom->resSeq))
    *why = "ATOM record without a residue number";
  else if (!l.real(31, 38, &atom->x) || !l.real(39, 46, &atom->y) || !l.real(47, 54, &atom->z))
    *why = "ATOM record without its three coordinates";
  if (*why) return false;
  l.text(18, 20, resName, 4);
  atom->iCode = l.at(27);
  if (!l.real(55, 60, &atom->occupancy)) atom->occupancy = 1.0f;
  if (!l.real(61, 66, &atom->tempFactor)) atom->tempFactor = 0.0f;
  return true;
}

// The chain being filled by the ATOM pass.
struct OpenChain {
  PdbAtom* atoms = nullptr;
  int numAtoms = 0;
  int numResidues = 0;
  int lastResSeq = -9999;
  char lastICode = ' ';
  char chainId = 0;
  bool aminoAcid = false;
  bool caOnly = true;
  int altResSeq = -9999;  // the residue whose alternate location is chosen
  char altICode = ' ';
  char altLoc = ' ';      // that location, ' ' until one is seen
};

// Closes the open chain (one is open while it holds its atom array) into
// chains[*count] (still empty as read_pdb reset it) when it kept an atom.
void close_chain(OpenChain& open, Chain_* chains, int* count) {
  if (!open.atoms) return;
  if (open.numAtoms == 0) {
    std::free(open.atoms);
    open.atoms = nullptr;
    return;
  }
  Chain_& chain = chains[*count];
  chain.atoms = checked_resize(open.atoms, static_cast<size_t>(open.numAtoms), "read_pdb");
  open.atoms = nullptr;
  chain.numAtoms = open.numAtoms;
  chain.numResidues = open.numResidues;
  chain.chainId = open.chainId;
  chain.chainKind = !open.aminoAcid ? 'X' : open.caOnly ? 'A' : 'P';
  ++*count;
}

// The next ATOM record, or HETATM of selenomethionine (below).
int get_atom_record(FILE* f, char* line);

int read_atoms(FILE* f, Chain_* chains, int caOnly, int skipUnknown, const char* source, int* lastSerial,
               std::vector<std::string>& warnings) {
  char raw[PDB_LINE_MAX + 1];
  int count = 0;
  OpenChain open;
  while (count < MAXCHAINS && get_atom_record(f, raw)) {
    PdbLine l(raw);
    PdbAtom atom;
    char resName[4];
    const char* why;
    if (!parse_atom(l, &atom, resName, &why)) {
      skip_message(warnings, source, why);
      continue;
    }
    if (!std::isfinite(atom.x) || !std::isfinite(atom.y) || !std::isfinite(atom.z)) {
      // No distance could be measured from it: the file is broken, not one record.
      std::free(open.atoms);
      for (int c = 0; c < count; c++) std::free(chains[c].atoms);
      Fail(source, pdb_line(), "an ATOM record's coordinates are not finite numbers");
    }
    char chainId = l.at(22);
    if (!open.atoms || chainId != open.chainId || open.numAtoms >= MAXCHAINATOMS) {
      close_chain(open, chains, &count);
      if (count >= MAXCHAINS) {
        warn(warnings, source, "more than " + std::to_string(MAXCHAINS) + " chains; the rest of the atoms are ignored");
        break;
      }
      open = OpenChain();
      open.atoms = checked_alloc<PdbAtom>(MAXCHAINATOMS, "read_pdb");
      open.chainId = chainId;
    }
    bool isCA = std::strcmp(atom.atomName, "CA") == 0;
    if (caOnly && !isCA) continue;
    // Of the alternate locations of a residue, the first one given: 'A' as a
    // rule, but a residue whose atoms all carry 'B' is kept too.
    const char altLoc = l.at(17);
    if (atom.resSeq != open.altResSeq || atom.iCode != open.altICode) {
      open.altResSeq = atom.resSeq;
      open.altICode = atom.iCode;
      open.altLoc = ' ';
    }
    if (altLoc != ' ' && open.altLoc == ' ') open.altLoc = altLoc;
    if (altLoc != ' ' && altLoc != open.altLoc) continue;
    atom.residue = static_cast<char>(aa_code31(resName));
    if (atom.residue != 'X')
      open.aminoAcid = true;
    else if (skipUnknown)
      continue;
    if (!isCA) open.caOnly = false;
    if (atom.resSeq != open.lastResSeq || atom.iCode != open.lastICode) open.numResidues++;
    open.lastResSeq = atom.resSeq;
    open.lastICode = atom.iCode;
    *lastSerial = atom.serial;
    open.atoms[open.numAtoms++] = atom;
  }
  close_chain(open, chains, &count);
  return count;
}

// The hydrogen-bond partner in columns from..to: the first number there,
// minus 1, when it is not above lastSerial; else -1.
int partner(const PdbLine& l, int from, int to, int lastSerial) {
  int number;
  if (!l.first_integer(from, to, &number) || number > lastSerial) return -1;
  return number - 1;
}

}  // namespace

int pdb_line() { return LastRecordLine; }

namespace {

// The next line (from where the last record was found) for which matches
// holds, into line; 0 at the end of the file.
template <typename Matches>
int next_record(FILE* f, char* line, Matches matches) {
  if (Lastpos == 0) LastposLine = 0;
  if (std::ftell(f) != Lastpos && std::fseek(f, Lastpos, SEEK_SET) != 0) return 0;
  long lineNumber = LastposLine;
  while (read_line(f, line)) {
    ++lineNumber;
    if (matches(line)) {
      Lastpos = std::ftell(f);
      LastposLine = lineNumber;
      LastRecordLine = static_cast<int>(lineNumber);
      return 1;
    }
  }
  return 0;
}

// An ATOM record, or a HETATM record of selenomethionine (MSE), which
// structures solved with it give in the place of methionine.
bool is_atom_record(const char* line) {
  return std::strncmp(line, "ATOM", 4) == 0 ||
         (std::strncmp(line, "HETATM", 6) == 0 && std::strlen(line) >= 20 && std::strncmp(line + 17, "MSE", 3) == 0);
}

int get_atom_record(FILE* f, char* line) { return next_record(f, line, is_atom_record); }

}  // namespace

int get_record(FILE* f, char* line, const char* type) {
  const size_t typeLen = std::strlen(type);
  return next_record(f, line, [type, typeLen](const char* l) { return std::strncmp(l, type, typeLen) == 0; });
}

int read_pdb(FILE* f, Chain_* chains, int caOnly, int skipUnknown, const char* source,
             std::vector<std::string>& warnings) {
  for (int c = 0; c < MAXCHAINS; c++) chains[c] = Chain_();
  errno = 0;
  if (std::fseek(f, 0, SEEK_SET) != 0 || std::ftell(f) != 0)
    Fail(source, 0, "cannot reposition the file (%s); give a regular file, not a pipe",
         std::strerror(errno ? errno : ESPIPE));
  Lastpos = 0;
  LastposLine = 0;
  LastRecordLine = 0;

  char raw[PDB_LINE_MAX + 1];
  SecElement* elements = nullptr;
  int numElements = 0, room = 0;
  while (get_record(f, raw, "HELIX")) {
    SecElement e;
    if (parse_helix(PdbLine(raw), &e))
      add_element(&elements, &numElements, &room, e);
    else
      skip_message(warnings, source, "HELIX record without its serial or residue numbers");
  }
  while (get_record(f, raw, "SHEET")) {
    SecElement e;
    if (parse_sheet(PdbLine(raw), &e))
      add_element(&elements, &numElements, &room, e);
    else
      skip_message(warnings, source, "SHEET record without its strand or residue numbers");
  }
  if (numElements > 1)
    std::stable_sort(elements, elements + numElements,
                     [](const SecElement& a, const SecElement& b) { return ascend_res(&a, &b) < 0; });

  int lastSerial = 0;
  int count;
  try {
    count = read_atoms(f, chains, caOnly, skipUnknown, source, &lastSerial, warnings);
  } catch (const Failure&) {
    std::free(elements);
    for (int c = 0; c < MAXCHAINS; c++) chains[c] = Chain_();
    throw;
  }

  HBond* hbonds = nullptr;
  int numHbonds = 0;
  bool tooMany = false;
  while (get_record(f, raw, "CONECT")) {
    PdbLine l(raw);
    int serial;
    if (!l.first_integer(7, 11, &serial)) {
      skip_message(warnings, source, "CONECT record without an atom serial number");
      continue;
    }
    if (serial > lastSerial) continue;
    if (numHbonds == MAXHBONDS) {
      if (!tooMany)
        warn(warnings, source, "more than " + std::to_string(MAXHBONDS) + " CONECT records; the rest are ignored");
      tooMany = true;
      continue;
    }
    if (!hbonds) hbonds = checked_alloc<HBond>(MAXHBONDS, "read_pdb");
    HBond& h = hbonds[numHbonds++];
    h.atom = serial - 1;
    h.hbondA = partner(l, 32, 41, lastSerial);
    h.hbondB = partner(l, 47, 56, lastSerial);
  }

  if (count > 0) {
    chains[0].elements = elements;
    chains[0].numElements = numElements;
    chains[0].hbonds = hbonds ? checked_resize(hbonds, static_cast<size_t>(numHbonds), "read_pdb") : nullptr;
    chains[0].numHbonds = numHbonds;
  } else {
    std::free(elements);
    std::free(hbonds);
  }
  return count;
}

int GetStruct(FILE* f, Chain_* chains, const char* source, std::vector<std::string>& warnings) {
  return read_pdb(f, chains, 0, 1, source, warnings);
}

int aa_code31(const char* name) {
  if (std::strlen(name) < 3) return 'X';
  char second = name[1], third = name[2];
  switch (name[0]) {
    case 'A':
      if (second == 'L') return 'A';
      if (second == 'R') return 'R';
      if (second == 'S') {
        if (third == 'N') return 'N';
        if (third == 'P') return 'D';
        if (third == 'X') return 'B';
      }
      return 'X';
    case 'C':
      return second == 'P' ? 'P' : 'C';
    case 'G':
      if (third == 'N') return 'Q';
      if (third == 'U') return 'E';
      if (third == 'X') return 'Z';
      if (third == 'Y') return 'G';
      return 'X';
    case 'H':
    case 'I':
    case 'M':
    case 'S':
    case 'V':
      return name[0];
    case 'L':
      if (second == 'Y') return 'K';
      if (second == 'E') return 'L';
      return 'X';
    case 'P':
      if (second == 'H') return 'F';
      if (second == 'R') return 'P';
      return 'X';
    case 'T':
      if (second == 'H') return 'T';
      if (second == 'R') return 'W';
      if (second == 'Y') return 'Y';
      return 'X';
    default:
      return 'X';
  }
}

char* pdb_seq(const Chain_* chain) {
  char* seq = checked_alloc<char>(static_cast<size_t>(chain->numResidues) + 1, "pdb_seq");
  int n = 0;
  for (int a = 0; a < chain->numAtoms && n < chain->numResidues; a++)
    if (a == 0 || !same_residue(chain->atoms[a], chain->atoms[a - 1])) seq[n++] = chain->atoms[a].residue;
  return seq;
}

float atom_dist(const PdbAtom* a, const PdbAtom* b) {
  float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int ascend_res(const void* a, const void* b) {
  const auto* p = static_cast<const SecElement*>(a);
  const auto* q = static_cast<const SecElement*>(b);
  if (p->chainId != q->chainId) return p->chainId < q->chainId ? -1 : 1;
  if (p->initSeq != q->initSeq) return p->initSeq < q->initSeq ? -1 : 1;
  return 0;
}

void remove_chain(Chain_* chain) {
  std::free(chain->atoms);
  std::free(chain->hbonds);
  std::free(chain->elements);
  *chain = Chain_();
}
