// The report's figures, written as inline SVG: the pair map over the
// columns (score above the diagonal, contacts below), the DeltaLnL and
// p-value histograms and DeltaLnL against distance. Hovering an element
// shows its numbers through SVG <title> elements; no script is needed.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "report/rank.h"

// Text with &, <, > and " escaped for HTML and SVG.
std::string EscapeXml(const std::string& text);

// A number rounded for display (four significant digits), "NA" for NaN.
std::string DisplayNumber(double value);

// At most this many cells per side of the pair map; beyond, columns share
// cells and each cell shows its best pair.
constexpr int MAP_MAX_CELLS = 100;

// A colour of the pair map's scale, anchored at fixed values of the score
// whatever the run's range: for p- and q-values white at 1, darkening
// through 0.25, 0.05 and 0.01 to 0.001 and below (on a log scale); for any
// other score (a DeltaLnL) white at 0 and below, darkening through 2, 4 and
// 6 to 8 and above.
std::string MapColour(const Score_& score, double value);

struct PairMapInput_ {
  std::vector<int> columns;            // the columns in use, increasing: the map's axes
  std::map<int, std::string> labels;   // a column's label for the axes and tooltips, escaped
  std::vector<PairView_> pairs;        // every pair, with its value of score
  Score_ score;                        // the colour above the diagonal (q_bh, else DeltaLnL)
  const std::vector<StructureRow_>* structure = nullptr;  // contacts below the diagonal
  // The top predictions, ringed above the diagonal, each with whether it is
  // a contact; and the score that ranked them.
  std::vector<std::pair<std::pair<int, int>, bool>> marked;
  std::string markedBy;
};
std::string PairMapSvg(const PairMapInput_& input);


// Histogram of DeltaLnL with the counts expected when 2 DeltaLnL follows
// chi-squared with 3 degrees of freedom.
std::string DeltaHistogramSvg(const std::vector<double>& deltas);

// Histogram of p-values on [0, 1] with the flat line of a calibrated test.
std::string PValueHistogramSvg(const std::vector<double>& pValues);

// DeltaLnL against the closest heavy-atom distance of each measured pair;
// a grid of counts when there are too many points to draw one by one.
std::string DistanceScatterSvg(const std::vector<std::pair<double, double>>& distanceDelta);
