// Reader of a 20-state residue substitution model stored in four files of
// the working folder: the stationary frequencies ("reveqps.day"), the
// eigenvalues ("evalfl.day"), the eigenvectors ("evecfl.day") and the
// inverse eigenvectors ("ievecfl.day") of the residue rate matrix.
#pragma once

// Frequency and eigenvalue files: every residue letter is followed by its
// value; other characters are skipped; reading stops after 20 values.
// Eigenvector files: a line of 20 residue letters (blanks skipped) giving the
// order of the rows and columns, then 400 numbers row by row.
//
// Fills freq[0..19] (and freq[20] = 1.0), eval[0..19] with the natural
// logarithms of the values read, and evec and ievec (row-pointer matrices
// with indices 0 to 19) in AA_List order. A missing file, a file that ends
// early or holds a field that is not a number, and an order line with a
// character that is not a residue letter or a letter given twice stop the
// process with status 1 and a message naming the file.
void Get_Dayhoff(double** evec, double** ievec, double* eval, double* freq);
