// Residue property scales for the two-state split, and the splitdef file
// kovscan reads them from.
#pragma once

#include <array>
#include <string>
#include <vector>

// One value per residue, in kovscan's residue order (AA_List).
using Scale_ = std::array<double, 20>;

// The names of the built-in scales ("hydropathy", "volume", "charge").
std::vector<std::string> BuiltinScaleNames();

// The built-in scale of name; false when there is none of that name.
bool BuiltinScale(const std::string& name, Scale_* scale);

// Reads a scale from text (path names it in messages): either twenty
// residue letters followed by twenty values (splitdef's layout), or pairs of
// a letter and its value; in both the letters may come in any order. Lines
// starting with "#" are comments. Refuses a letter that is not one of the
// twenty residues, a letter twice or missing, and a value that is not a
// finite number.
Scale_ ParseScale(const std::string& text, const std::string& path);

// splitdef's text: the twenty letters in kovscan's order on one line, then
// their values, ten to a line.
std::string SplitdefText(const Scale_& scale);
