// The residue alphabet and its lookups.
#pragma once

#include "base/limits.h"

// The residue alphabet; a residue's index is its position in this table.
extern const char AA_List[NUMRES + 1];

// Index of c in AA_List (0 to 19), or 20 for any other character.
int frombase(char c);

// Index of c in AA_List; for any other character prints
// "Bad Residue: %c| " on standard error and returns -1.
int Get_Index(char c);

// a to the power b, with the exponent capped at 16; 1 for b <= 0.
int power(int a, int b);
