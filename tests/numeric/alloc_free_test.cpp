// The pair likelihood calls eigen and sqmatinv once per evaluation, so they
// must not allocate: they work only in caller storage and on the stack.
//
// Shown two ways. The numeric objects of the core library are inspected with
// nm: none of them refers to an allocator, so no path through them can
// allocate. And the calls are counted at run time by the test program's
// allocation counter.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "base/alloc.h"
#include "numeric/complex.h"
#include "numeric/eigen.h"
#include "support/alloc_counter.h"

namespace {

// Undefined symbols of each member of one of the layer libraries, by member
// name.
std::map<std::string, std::set<std::string>> undefined_symbols(const char* library) {
  const std::filesystem::path lib = std::filesystem::path(KOVSCAN_EXE).parent_path() / "src" / library;
  std::map<std::string, std::set<std::string>> out;
  if (!std::filesystem::exists(lib)) return out;
  const std::string command = "nm -u '" + lib.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char line[1024];
  std::string member;
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) continue;
    if (text.back() == ':') {
      member = text.substr(0, text.size() - 1);
      continue;
    }
    const size_t u = text.find("U ");
    if (u != std::string::npos) out[member].insert(text.substr(u + 2));
  }
  pclose(pipe);
  return out;
}

bool is_allocator(const std::string& symbol) {
  // Sanitizer instrumentation refers to its own stack-frame helpers.
  if (symbol.rfind("__asan_", 0) == 0 || symbol.rfind("__ubsan_", 0) == 0) return false;
  for (const char* name : {"malloc", "calloc", "realloc", "aligned_alloc", "posix_memalign", "_Znw", "_Zna",
                           "dvec", "dmat", "ivec", "imat", "threedmat"}) {
    if (symbol.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(NumericAllocation, NumericObjectsReferToNoAllocator) {
  const auto base = undefined_symbols("libkovscan_base.a");
  const auto symbols = undefined_symbols("libkovscan_numeric.a");
  if (base.empty() || symbols.empty()) GTEST_SKIP() << "nm or the layer libraries are not available";
  // The check can see an allocator reference where there is one.
  ASSERT_TRUE(base.count("alloc.cpp.o"));
  bool allocates = false;
  for (const auto& s : base.at("alloc.cpp.o")) allocates |= is_allocator(s);
  ASSERT_TRUE(allocates);
  for (const char* member : {"eigen.cpp.o", "realeig.cpp.o", "complex.cpp.o"}) {
    ASSERT_TRUE(symbols.count(member)) << member;
    for (const auto& s : symbols.at(member)) EXPECT_FALSE(is_allocator(s)) << member << " refers to " << s;
  }
}

TEST(NumericAllocation, EigenAndSqmatinvAllocateNothingAtRunTime) {
  using testutil::allocations;
  ASSERT_NE(testutil::allocation_counter_installed, 0);
  // The counter itself must see an allocation.
  long before = allocations;
  double* probe = dvec(4);
  ASSERT_EQ(allocations - before, 1);
  freedvec(probe);

  const double q[16] = {-1.5, 1.0, 0.5, 0.0, 1.0, -1.5, 0.0, 0.5, 0.5, 0.0, -1.5, 1.0, 0.0, 0.5, 1.0, -1.5};
  const double rotation[4] = {0.0, -1.0, 1.0, 0.0};
  double a[16], rr[4], ri[4], vr[16], vi[16], work[8];
  double** evec = dmat(4, 4);
  double** ievec = dmat(4, 4);
  double** imag = dmat(4, 4);

  before = allocations;
  for (int i = 0; i < 16; i++) a[i] = q[i];
  const int code = eigen(1, a, 4, rr, ri, vr, vi, work);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) evec[i][j] = vr[i * 4 + j];
  sqmatinv(evec, ievec, imag, 4);
  for (int i = 0; i < 4; i++) a[i] = rotation[i];
  const int complex_code = eigen(1, a, 2, rr, ri, vr, vi, work);
  const long made = allocations - before;

  EXPECT_EQ(code, 0);
  EXPECT_EQ(complex_code, 1);
  EXPECT_EQ(made, 0);
  freedmat(evec, 4, 4);
  freedmat(ievec, 4, 4);
  freedmat(imag, 4, 4);
}

}  // namespace
