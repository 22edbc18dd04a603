// Copying and printing helpers for real and complex matrices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/alloc.h"
#include "numeric/complex.h"
#include "numeric/matutil.h"
#include "support/testutil.h"

namespace {

// Builds the expected text with its own format, so the tests compare whole output strings, spacing
// included.
std::string f13(double x) {
  char buf[64];
  snprintf(buf, sizeof buf, "%13.9f  ", x);
  return buf;
}

// Element (i, j) = 10 i + j, so a transposed or shifted index shows.
std::vector<double> numbered(int n, int m) {
  // Row-major storage: element (i, j) sits at i * m + j.
  std::vector<double> a(n * m);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) a[i * m + j] = 10.0 * i + j;
  return a;
}

TEST(Matout, SixByFiveBreaksBeforeRowsZeroAndFiveAndColumnsZeroAndFour) {
  const std::vector<double> a = numbered(6, 5);
  testutil::CaptureFile out;
  EXPECT_EQ(matout(out.get(), a.data(), 6, 5), 0);
  std::string expected = "Printing Matrix with matout\n\n";
  for (int i = 0; i < 6; i++) {
    const double r = 10.0 * i;
    // Rows 0 and 5 get one newline more than the others.
    if (i == 0 || i == 5) expected += '\n';
    expected += '\n';
    for (int j = 0; j < 4; j++) expected += f13(r + j);
    expected += '\n';
    // Column 4 starts a new line, so each row of five values takes two lines.
    expected += f13(r + 4);
    expected += "\n\n";
  }
  EXPECT_EQ(out.text(), expected);
}

TEST(Vecout, FourValuesToALine) {
  // Six values fill one line of four and leave a partial line of two, which must still end in a
  // newline.
  const double v[6] = {1.5, -2.25, 0.0, 3.0, 1e-10, -123.456789012};
  testutil::CaptureFile out;
  EXPECT_EQ(vecout(out.get(), v, 6), 0);
  EXPECT_EQ(out.text(), "Printing Vector with vecout\n\n" + f13(1.5) + f13(-2.25) + f13(0.0) + f13(3.0) +
                            "\n" + f13(1e-10) + f13(-123.456789012) + "\n");
  // This value needs 14 characters, one more than the field width, so it is printed in full rather
  // than cut.
  EXPECT_EQ(f13(-123.456789012), "-123.456789012  ");
}

TEST(Cmatout, RowsOfPairs) {
  const complex x[4] = {formcom(1, -2), formcom(0.5, 0), formcom(-1.25, 3), formcom(100, 0.0005)};
  testutil::CaptureFile out;
  EXPECT_EQ(cmatout(out.get(), x, 2, 2), 0);
  EXPECT_EQ(out.text(),
            "\n"
            "  1.000 -2.000    0.500  0.000  \n"
            " -1.250  3.000  100.000  0.001  \n");
}

TEST(MatrixCopies, CopyMatAndLastColumn) {
  double** a = dmat(3, 3);
  double** b = dmat(3, 3);
  for (int i = 0; i <= 3; i++)
    for (int j = 0; j <= 3; j++) {
      a[i][j] = 10.0 * i + j;
      // No source value is negative, so a -1 left in row or column 3 shows that copy_mat stopped
      // at size 3.
      b[i][j] = -1.0;
    }
  copy_mat(a, b, 3);
  for (int i = 0; i <= 3; i++)
    for (int j = 0; j <= 3; j++) EXPECT_EQ(b[i][j], i < 3 && j < 3 ? 10.0 * i + j : -1.0);
  freedmat(a, 3, 3);
  freedmat(b, 3, 3);

  const std::vector<double> flat = numbered(3, 3);
  // The fourth slot guards against a write past the three values taken from flat indices 2, 5 and
  // 8.
  double v[4] = {-1, -1, -1, -1};
  avec2pvec(flat.data(), v, 3);
  EXPECT_EQ(v[0], 2.0);
  EXPECT_EQ(v[1], 12.0);
  EXPECT_EQ(v[2], 22.0);
  EXPECT_EQ(v[3], -1.0);
}

}  // namespace
