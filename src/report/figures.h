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

struct PairMapInput_ {
  std::vector<int> columns;            // the columns in use, increasing: the map's axes
  std::map<int, std::string> labels;   // a column's label for the axes and tooltips, escaped
  std::vector<PairView_> pairs;        // every pair, with its score
  Score_ score;
  const std::vector<StructureRow_>* structure = nullptr;  // contacts below the diagonal
  std::vector<std::pair<int, int>> marked;                // the top L/5 predictions
};
std::string PairMapSvg(const PairMapInput_& input);

// Chi-squared distribution with 3 degrees of freedom: distribution function.
double ChiSquare3Cdf(double x);

// Histogram of DeltaLnL with the counts expected when 2 DeltaLnL follows
// chi-squared with 3 degrees of freedom.
std::string DeltaHistogramSvg(const std::vector<double>& deltas);

// Histogram of p-values on [0, 1] with the flat line of a calibrated test.
std::string PValueHistogramSvg(const std::vector<double>& pValues);

// DeltaLnL against the closest heavy-atom distance of each measured pair;
// a grid of counts when there are too many points to draw one by one.
std::string DistanceScatterSvg(const std::vector<std::pair<double, double>>& distanceDelta);
