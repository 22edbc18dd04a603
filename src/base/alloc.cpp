/*
 * Provides the run's arrays through templates for one, two and three dimensions, wrapped in one
 * named function per element type. A matrix takes two malloc blocks and a cube three, with the
 * pointer tables aimed into a single data block. Release finds that block through the first table
 * entry, so callers must not replace or swap entry 0. Memory comes from malloc, so it has to be
 * written before it is read.
 */
#include "base/alloc.h"

#include <cstdlib>

namespace {

// Number of elements for a requested size n: indices 0 to n.
size_t span(int n) { return n < 0 ? 1 : static_cast<size_t>(n) + 1; }

// Does not return, so the code after a failed check can rely on its pointers.
[[noreturn]] void fail(const char* message) {
  std::fputs(message, stdout);
  std::fflush(stdout);
  std::exit(1);
}

// span is at least 1, even for a negative n, so malloc is never asked for zero bytes and a null
// result means failure.
template <typename T>
T* vector_of(int n, const char* message) {
  T* v = static_cast<T*>(std::malloc(span(n) * sizeof(T)));
  if (!v) fail(message);
  return v;
}

template <typename T>
T** matrix_of(int n, int m, const char* message) {
  T** rows = static_cast<T**>(std::malloc(span(n) * sizeof(T*)));
  T* block = static_cast<T*>(std::malloc(span(n) * span(m) * sizeof(T)));
  // Either request may have failed alone; free ignores a null pointer, so both are released alike.
  if (!rows || !block) {
    std::free(rows);
    std::free(block);
    fail(message);
  }
  // For n = 2 and m = 3 the block holds 3 * 4 = 12 elements and the rows start at 0, 4 and 8.
  for (size_t i = 0; i < span(n); ++i) rows[i] = block + i * span(m);
  return rows;
}

// The data block is reached through a[0], so it must be freed before the table that holds its
// address.
template <typename T>
void free_matrix(T** a) {
  if (!a) return;
  std::free(a[0]);
  std::free(a);
}

template <typename T>
T*** cube_of(int n, int m, int c, const char* message) {
  T*** planes = static_cast<T***>(std::malloc(span(n) * sizeof(T**)));
  T** rows = static_cast<T**>(std::malloc(span(n) * span(m) * sizeof(T*)));
  T* block = static_cast<T*>(std::malloc(span(n) * span(m) * span(c) * sizeof(T)));
  if (!planes || !rows || !block) {
    std::free(planes);
    std::free(rows);
    std::free(block);
    fail(message);
  }
  for (size_t i = 0; i < span(n); ++i) {
    planes[i] = rows + i * span(m);
    // Rows are numbered across planes. For n = 1, m = 2, c = 3 there are 2 * 3 rows of 4 elements,
    // and planes[1][2] starts at (1 * 3 + 2) * 4 = 20, the last row of 24 elements.
    for (size_t j = 0; j < span(m); ++j) planes[i][j] = block + (i * span(m) + j) * span(c);
  }
  return planes;
}

// Goes from the data outwards, since each address is read from a table that is freed after it.
template <typename T>
void free_cube(T*** a) {
  if (!a) return;
  std::free(a[0][0]);
  std::free(a[0]);
  std::free(a);
}

}  // namespace

float* fvec(int n) { return vector_of<float>(n, "Allocation error in fvec()\n"); }
double* dvec(int n) { return vector_of<double>(n, "Allocation error in dvec()\n"); }
FILE** Fvec(int n) { return vector_of<FILE*>(n, "Allocation error in Fvec()\n"); }
int* ivec(int n) { return vector_of<int>(n, "Allocation error in ivec()\n"); }
char* cvec(int n) { return vector_of<char>(n, "Allocation error in cvec()\n"); }

float** fmat(int n, int m) { return matrix_of<float>(n, m, "Allocation Failure in fmat()\n"); }
char** cmat(int n, int m) { return matrix_of<char>(n, m, "Allocation Failure in cmat()\n"); }
double** dmat(int n, int m) { return matrix_of<double>(n, m, "Allocation Failure in dmat()\n"); }
int** imat(int n, int m) { return matrix_of<int>(n, m, "Allocation Failure in imat()\n"); }

int*** threeimat(int n, int m, int c) {
  return cube_of<int>(n, m, c, "Allocation Failure in threeimat()\n");
}
double*** threedmat(int n, int m, int c) {
  return cube_of<double>(n, m, c, "Allocation Failure in threedmat()\n");
}

void freefvec(float* v) { std::free(v); }
void freedvec(double* v) { std::free(v); }
void freeFvec(FILE** v) { std::free(v); }
void freeivec(int* v) { std::free(v); }

// The sizes are part of the historical interface; one block per matrix makes
// them unnecessary for the release itself.
void freefmat(float** a, int, int) { free_matrix(a); }
void freecmat(char** a, int, int) { free_matrix(a); }
void freedmat(double** a, int, int) { free_matrix(a); }
void freeimat(int** a, int, int) { free_matrix(a); }
void freethreeimat(int*** a, int, int, int) { free_cube(a); }
void freethreedmat(double*** a, int, int, int) { free_cube(a); }
