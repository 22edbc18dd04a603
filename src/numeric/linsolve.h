// Linear systems by Gauss-Jordan elimination with full pivoting.
#pragma once

// a is an n x n row-pointer matrix, b an n x m one (m right-hand sides), both
// indexed from 0. Replaces a by its inverse and b by the solutions x of
// a x = b. The pivot of each step is the element of largest magnitude among
// the rows and columns not yet used (a later element of equal magnitude wins).
// A singular matrix stops the process through nrerror with status 1:
// "gaussj: Singular Matrix-1" when the pivot search finds no usable element
// (or meets a column used twice), "gaussj: Singular Matrix-2" when the pivot
// is exactly 0. b may be null when m is 0.
void gaussj(double** a, int n, double** b, int m);
