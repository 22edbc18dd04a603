// Allocation helpers of the run store.
//
// Asked for a size n in a dimension, every helper provides indices 0 to n
// inclusive (n + 1 elements). A matrix is a table of row pointers into one
// contiguous block, so a row can be used as a plain array and the whole
// matrix is released by the matching free helper. A 3-D array is a table of
// such matrices, again over one block. Contents are not initialised.
// On failure a helper prints its message on standard output and stops the
// run with status 1: no stage can go on without its array.
#pragma once

#include <cstdio>

float* fvec(int n);
double* dvec(int n);
FILE** Fvec(int n);
int* ivec(int n);
char* cvec(int n);
float** fmat(int n, int m);
char** cmat(int n, int m);
double** dmat(int n, int m);
int** imat(int n, int m);
int*** threeimat(int n, int m, int c);
double*** threedmat(int n, int m, int c);

void freefvec(float* v);
void freedvec(double* v);
void freeFvec(FILE** v);
void freeivec(int* v);
void freefmat(float** a, int n, int m);
void freecmat(char** a, int n, int m);
void freedmat(double** a, int n, int m);
void freeimat(int** a, int n, int m);
void freethreeimat(int*** a, int n, int m, int c);
void freethreedmat(double*** a, int n, int m, int c);
