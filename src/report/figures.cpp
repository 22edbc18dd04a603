/*
 * Builds the figures as SVG text and returns each one as a string. The three charts follow one
 * path: the data set the ranges of a Frame_, svg_open starts the element, the marks are appended
 * through the frame's px and py, axes goes on top, and the chart closes the element itself. The
 * pair map works out its own pixels instead, gathering pairs and structure distances into a square
 * grid of cells before drawing them, then the rank markers, the labels and the colour key. Map and
 * key take their colours from the same fixed anchors, so a colour means the same score in each
 * map. Nothing is kept between calls.
 */
#include "report/figures.h"

#include <algorithm>
#include <cmath>

#include "base/chisquare.h"
#include "base/strformat.h"

namespace {

// A plotting area inside an SVG of width x height pixels, with margins
// for the axes, mapping data coordinates to pixels.
struct Frame_ {
  // The charts fill these four by position, in this order. px and py divide by x1 - x0 and y1 -
  // y0, so neither range may be empty.
  double x0, x1, y0, y1;
  int width = 500, height = 320, left = 60, right = 20, top = 20, bottom = 45;
  double px(double x) const { return left + (x - x0) / (x1 - x0) * (width - left - right); }
  // SVG's y grows downwards, hence the subtraction: with the default sizes y0 lands at pixel 275
  // and y1 at pixel 20.
  double py(double y) const { return height - bottom - (y - y0) / (y1 - y0) * (height - top - bottom); }
};

// About five round steps over [low, high].
double tick_step(double low, double high) {
  // high must exceed low, or the logarithm has no finite value. For 0 to 8.4, raw is 1.68 and
  // magnitude 1, so the step is 2.
  const double raw = (high - low) / 5.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0})
    if (raw <= factor * magnitude) return factor * magnitude;
  // Reached when raw is more than five magnitudes: 0 to 35 gives raw 7 and a step of 10.
  return 10.0 * magnitude;
}

// label is inserted without escaping, so it has to be plain text like the literals the charts
// pass. The caller appends the closing tag.
std::string svg_open(const Frame_& f, const char* label) {
  std::string s;
  appendf(s, "<svg class=\"figure\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" role=\"img\" aria-label=\"%s\">\n",
          f.width, f.height, f.width, f.height, label);
  return s;
}

std::string axes(const Frame_& f, const std::string& xLabel, const std::string& yLabel) {
  std::string s;
  // One stroke draws both axes: down the left side from y1 to y0, then right to x1.
  appendf(s, "<path class=\"axis\" d=\"M%.1f %.1fV%.1fH%.1f\"/>\n", f.px(f.x0), f.py(f.y1), f.py(f.y0), f.px(f.x1));
  const double xs = tick_step(f.x0, f.x1), ys = tick_step(f.y0, f.y1);
  // Ticks start at the first multiple of the step inside the range. Repeated addition drifts, so
  // the small tolerance keeps a last tick that falls on the end, and a tick within rounding of
  // zero is printed as 0 instead of a tiny power of ten.
  for (double x = std::ceil(f.x0 / xs) * xs; x <= f.x1 + xs * 1e-9; x += xs)
    appendf(s, "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n", f.px(x),
            f.py(f.y0) + 15, std::abs(x) < xs * 1e-9 ? 0.0 : x);
  for (double y = std::ceil(f.y0 / ys) * ys; y <= f.y1 + ys * 1e-9; y += ys)
    appendf(s, "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", f.px(f.x0) - 5,
            f.py(y) + 4, std::abs(y) < ys * 1e-9 ? 0.0 : y);
  appendf(s, "<text class=\"label\" x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n",
          (f.px(f.x0) + f.px(f.x1)) / 2, f.height - 8, EscapeXml(xLabel).c_str());
  appendf(s, "<text class=\"label\" transform=\"translate(14 %.1f) rotate(-90)\" text-anchor=\"middle\">%s</text>\n",
          (f.py(f.y0) + f.py(f.y1)) / 2, EscapeXml(yLabel).c_str());
  return s;
}

// Bars of counts over equal bins from low to high, each with its range and
// count as a tooltip.
std::string bars(const Frame_& f, const std::vector<long>& counts, double low, double high) {
  std::string s;
  // counts must not be empty, and low and high must be the ones given to histogram, or the bars
  // and their tooltips shift against the data.
  const double width = (high - low) / static_cast<double>(counts.size());
  for (size_t b = 0; b < counts.size(); b++) {
    if (counts[b] == 0) continue;
    const double a = low + width * static_cast<double>(b);
    appendf(s,
            "<rect class=\"bar\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"><title>%s to %s: %ld</title>"
            "</rect>\n",
            f.px(a), f.py(static_cast<double>(counts[b])), f.px(a + width) - f.px(a),
            f.py(0) - f.py(static_cast<double>(counts[b])), DisplayNumber(a).c_str(),
            DisplayNumber(a + width).c_str(), counts[b]);
  }
  return s;
}

std::vector<long> histogram(const std::vector<double>& values, double low, double high, int bins) {
  std::vector<long> counts(static_cast<size_t>(bins), 0);
  for (double v : values) {
    if (std::isnan(v)) continue;
    int b = static_cast<int>((v - low) / (high - low) * bins);
    counts[static_cast<size_t>(std::clamp(b, 0, bins - 1))]++;
  }
  return counts;
}

// A light-to-dark blue scale for t in [0, 1].
std::string blue_scale(double t) {
  static const int stops[][3] = {{239, 246, 255}, {190, 215, 236}, {107, 174, 214}, {33, 113, 181}, {8, 48, 107}};
  // The five colours bound four segments, so t is stretched to 0 to 4. For t = 0.6 this gives 2.4,
  // which is 0.4 of the way from the third colour to the fourth: #4d96c9. NaN takes the lightest
  // colour.
  t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0) * 4.0;
  // Capped at 3 so that t = 1 ends the last segment (u = 1) and stops[k + 1] stays inside the
  // table.
  const int k = std::min(static_cast<int>(t), 3);
  const double u = t - k;
  // Room for the hash sign, six digits and the terminator; each component must stay within 0 to
  // 255.
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x",
                static_cast<int>(std::lround(stops[k][0] + (stops[k + 1][0] - stops[k][0]) * u)),
                static_cast<int>(std::lround(stops[k][1] + (stops[k + 1][1] - stops[k][1]) * u)),
                static_cast<int>(std::lround(stops[k][2] + (stops[k + 1][2] - stops[k][2]) * u)));
  return colour;
}

// The fixed anchors of the map's colours: the score's value and its colour.
struct ColourStop_ {
  double value;
  int rgb[3];
  const char* label;
};
// Values fall from stop to stop here and rise in kDeltaStops; MapColour puts these on -log10, so
// that in both tables a later stop lies further along the scale.
constexpr ColourStop_ kQStops[] = {{1.0, {255, 255, 255}, "1"},
                                   {0.25, {222, 235, 247}, "0.25"},
                                   {0.05, {107, 174, 214}, "0.05"},
                                   {0.01, {33, 113, 181}, "0.01"},
                                   {0.001, {8, 48, 107}, "0.001"}};
constexpr ColourStop_ kDeltaStops[] = {{0.0, {255, 255, 255}, "0"},
                                       {2.0, {222, 235, 247}, "2"},
                                       {4.0, {107, 174, 214}, "4"},
                                       {6.0, {33, 113, 181}, "6"},
                                       {8.0, {8, 48, 107}, "8"}};
// Must equal the length of both tables, which are indexed up to kStopCount - 1.
constexpr int kStopCount = 5;

std::string rgb_text(const int rgb[3]) {
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return colour;
}

// The colour at position t (0 at the first stop, kStopCount - 1 at the
// last) between the stops.
std::string colour_between(const ColourStop_* stops, double t) {
  t = std::clamp(t, 0.0, static_cast<double>(kStopCount - 1));
  // Capped one segment short of the end, so at t = 4 the last stop is reached with k = 3 and u =
  // 1.
  const int k = std::min(static_cast<int>(t), kStopCount - 2);
  const double u = t - k;
  int rgb[3];
  for (int c = 0; c < 3; c++)
    rgb[c] = static_cast<int>(std::lround(stops[k].rgb[c] + (stops[k + 1].rgb[c] - stops[k].rgb[c]) * u));
  return rgb_text(rgb);
}

// One cell of the pair map: the pairs whose columns fall in its two bins.
struct MapCell_ {
  // The first three members serve the score half of the map, the others the structure half. best
  // and closest point into the caller's input, which has to outlive the cells.
  long pairs = 0;
  const PairView_* best = nullptr;
  double strength = std::nan("");
  long measured = 0, contacts = 0;
  const StructureRow_* closest = nullptr;
};

// first and last are positions in in.columns, not column numbers. A column without an entry in
// labels is shown by its number.
std::string column_range(const PairMapInput_& in, int first, int last) {
  auto label = [&](int position) {
    const int column = in.columns[static_cast<size_t>(position)];
    auto found = in.labels.find(column);
    return found == in.labels.end() ? std::to_string(column) : found->second;
  };
  return first == last ? label(first) : label(first) + "-" + label(last);
}

// The key below the pair map at (x, y): the colour scale with its fixed
// anchors, and with a structure the contacts and the rings.
std::string colour_key(const PairMapInput_& in, int x, int y) {
  // The same choice as in MapColour, so the key shows the colours the cells are filled with.
  const ColourStop_* stops = in.score.smallerBetter ? kQStops : kDeltaStops;
  constexpr int segment = 50, steps = 10;
  std::string s;
  // Forty strips of 5 pixels, each coloured at its middle: the first at t = 0.05, the last at
  // 3.95.
  for (int k = 0; k < (kStopCount - 1) * steps; k++)
    appendf(s, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"12\" fill=\"%s\"/>\n", x + k * segment / steps, y,
            segment / steps, colour_between(stops, (k + 0.5) / steps).c_str());
  appendf(s, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"12\" class=\"keyframe\"/>\n", x, y,
          (kStopCount - 1) * segment);
  // The last anchor is marked as a bound because colours stop changing beyond it.
  for (int k = 0; k < kStopCount; k++)
    appendf(s, "<text class=\"tick\" x=\"%d\" y=\"%d\" text-anchor=\"middle\">%s%s</text>\n", x + k * segment,
            y + 26, k == kStopCount - 1 ? (in.score.smallerBetter ? "&#8804;" : "&#8805;") : "", stops[k].label);
  appendf(s, "<text class=\"tick\" x=\"%d\" y=\"%d\">%s of each pair, above the diagonal (fixed scale)</text>\n",
          x + (kStopCount - 1) * segment + 14, y + 10, EscapeXml(in.score.name).c_str());
  if (!in.structure) return s;
  const int row = y + 40;
  // The 8 is typed into this text and into the tooltip of the scatter's reference line, separately
  // from CONTACT_ANGSTROM; a change of the constant has to be carried to both.
  appendf(s, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" class=\"contact\"/>"
          "<text class=\"tick\" x=\"%d\" y=\"%d\">closest heavy atoms &lt; 8 Å</text>\n",
          x, row, x + 16, row + 10);
  appendf(s, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" class=\"measured\"/>"
          "<text class=\"tick\" x=\"%d\" y=\"%d\">farther (below the diagonal)</text>\n",
          x + 160, row, x + 176, row + 10);
  appendf(s, "<circle class=\"predhit\" cx=\"%d\" cy=\"%d\" r=\"5\"/><circle class=\"predmiss\" cx=\"%d\" cy=\"%d\" r=\"5\"/>"
          "<text class=\"tick\" x=\"%d\" y=\"%d\">the top L/5 pairs by %s (above the diagonal): a contact (green), "
          "not a contact (red ring)</text>\n",
          x + 6, row + 26, x + 20, row + 26, x + 32, row + 30, EscapeXml(in.markedBy).c_str());
  return s;
}

}  // namespace

// Each character is replaced in a single pass, so the ampersands it inserts are not escaped again.
// The single quote is left alone, which makes the result fit for element text and double-quoted
// attributes only.
std::string EscapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Four significant digits: 12.3456 becomes 12.35, and very small values switch to exponent form.
std::string DisplayNumber(double value) {
  if (std::isnan(value)) return "NA";
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

std::string MapColour(const Score_& score, double value) {
  const ColourStop_* stops = score.smallerBetter ? kQStops : kDeltaStops;
  // Where value lies among the stops, on log10 for p- and q-values.
  auto place = [&](double v) { return score.smallerBetter ? -std::log10(std::max(v, 1e-300)) : v; };
  // A q-value of 0.02 lies at 1.70, between the anchors 0.05 (1.30) and 0.01 (2.00), so t becomes
  // about 2.57. The floor of 1e-300 inside place keeps a value of 0 finite.
  const double x = place(value);
  double t = 0;
  // Testing the far end first guarantees that the search below stops before running off the table.
  // NaN fails both comparisons and keeps t = 0, the first stop's white.
  if (x >= place(stops[kStopCount - 1].value)) {
    t = kStopCount - 1;
  } else if (x > place(stops[0].value)) {
    int k = 0;
    while (x > place(stops[k + 1].value)) k++;
    t = k + (x - place(stops[k].value)) / (place(stops[k + 1].value) - place(stops[k].value));
  }
  return colour_between(stops, t);
}

std::string PairMapSvg(const PairMapInput_& in) {
  const int n = static_cast<int>(in.columns.size());
  if (n < 2) return "<p>Fewer than two columns in use: no map.</p>\n";
  const int bins = std::min(n, MAP_MAX_CELLS);
  // Needs in.columns in ascending order. For a column that is not listed it returns the place of
  // the next one, which is why structure rows have to pass on_map first.
  auto position = [&](int column) {
    return static_cast<int>(std::lower_bound(in.columns.begin(), in.columns.end(), column) - in.columns.begin());
  };
  // Spreads n positions over the bins as evenly as whole numbers allow. With n = 10 and 4 bins,
  // positions 0-2, 3-4, 5-7 and 8-9 share a bin. As bins never exceeds n, no bin is empty.
  auto bin_of = [&](int column) { return static_cast<int>(static_cast<long>(position(column)) * bins / n); };
  // The inverse of bin_of, rounded up: the same example gives 0, 3, 5 and 8. For b = bins it gives
  // n, so the last bin's end can be computed like the others.
  auto first_of_bin = [&](int b) { return static_cast<int>((static_cast<long>(b) * n + bins - 1) / bins); };

  std::vector<MapCell_> cells(static_cast<size_t>(bins) * static_cast<size_t>(bins));
  auto cell = [&](int row, int column) -> MapCell_& {
    return cells[static_cast<size_t>(row) * static_cast<size_t>(bins) + static_cast<size_t>(column)];
  };
  for (const PairView_& p : in.pairs) {
    // The first column of a pair picks the row and the second the column, so pairs with i below j
    // fall on or above the diagonal.
    MapCell_& c = cell(bin_of(p.i), bin_of(p.j));
    c.pairs++;
    const double s = ScoreStrength(in.score, p.score);
    // The pair has been counted by now, but it cannot become the best; a cell holding only pairs
    // without a score stays undrawn.
    if (std::isnan(s)) continue;
    // The strict comparison lets the earlier pair win a tie.
    if (!c.best || s > c.strength) {
      c.best = &p;
      c.strength = s;
    }
  }
  auto on_map = [&](int column) { return std::binary_search(in.columns.begin(), in.columns.end(), column); };
  if (in.structure)
    for (const StructureRow_& r : *in.structure) {
      if (!std::isfinite(r.minHeavyDist) || !on_map(r.i) || !on_map(r.j)) continue;
      // Row and column are exchanged compared with the scores, which mirrors the distances below
      // the diagonal.
      MapCell_& c = cell(bin_of(r.j), bin_of(r.i));
      c.measured++;
      c.contacts += r.minHeavyDist < CONTACT_ANGSTROM;
      if (!c.closest || r.minHeavyDist < c.closest->minHeavyDist) c.closest = &r;
    }

  const int side = 600, margin = 50;
  // A fraction when bins does not divide 600, so cells are placed with two decimals rather than
  // rounded to whole pixels.
  const double size = static_cast<double>(side) / bins;
  std::string s;
  appendf(s,
          "<svg class=\"figure map\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" role=\"img\" "
          "aria-label=\"pair map\">\n<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" class=\"mapground\"/>\n",
          side + margin + 20, side + margin + 100, side + margin + 20, side + margin + 100, margin, margin, side, side);
  const std::string scoreName = EscapeXml(in.score.name);
  for (int row = 0; row < bins; row++)
    for (int column = 0; column < bins; column++) {
      const MapCell_& c = cell(row, column);
      const std::string rows = column_range(in, first_of_bin(row), first_of_bin(row + 1) - 1);
      const std::string columns = column_range(in, first_of_bin(column), first_of_bin(column + 1) - 1);
      const double x = margin + column * size, y = margin + row * size;
      // Diagonal cells belong to the score half. When bins hold several columns, a measured pair
      // can fall on the diagonal too, and its distance is then not drawn.
      if (row <= column && c.best) {
        const PairView_& b = *c.best;
        appendf(s, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"><title>", x, y, size, size,
                MapColour(in.score, b.score).c_str());
        // The range and count appear only when the cell stands for several pairs; otherwise the
        // tooltip names the one pair directly.
        if (c.pairs > 1) appendf(s, "columns %s x %s: %ld pairs, best ", rows.c_str(), columns.c_str(), c.pairs);
        appendf(s, "pair %s x %s: %s %s, DeltaLnL %s</title></rect>\n",
                column_range(in, position(b.i), position(b.i)).c_str(),
                column_range(in, position(b.j), position(b.j)).c_str(), scoreName.c_str(),
                DisplayNumber(b.score).c_str(), DisplayNumber(b.delta).c_str());
      } else if (row > column && c.closest) {
        const StructureRow_& r = *c.closest;
        // One contact is enough to colour the whole cell, which agrees with the closest pair shown
        // in the tooltip.
        appendf(s, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" class=\"%s\"><title>", x, y, size, size,
                c.contacts ? "contact" : "measured");
        // columns comes before rows here because below the diagonal the pair's first column runs
        // along the horizontal axis; this keeps the order i x j of the pair named after it.
        if (c.measured > 1)
          appendf(s, "columns %s x %s: %ld of %ld pairs in contact; closest ", columns.c_str(), rows.c_str(),
                  c.contacts, c.measured);
        appendf(s, "pair %s x %s (residues %s %s): %s Å</title></rect>\n",
                column_range(in, position(r.i), position(r.i)).c_str(),
                column_range(in, position(r.j), position(r.j)).c_str(), EscapeXml(r.resI).c_str(),
                EscapeXml(r.resJ).c_str(), DisplayNumber(r.minHeavyDist).c_str());
      }
    }
  const std::string markedBy = EscapeXml(in.markedBy);
  // The tooltip's rank is the index plus one, so in.marked must come in ranking order. The circles
  // follow the cells in the text, and SVG paints later elements on top.
  for (size_t k = 0; k < in.marked.size(); k++) {
    const auto& [pair, contact] = in.marked[k];
    const auto [i, j] = pair;
    // Centred in the cell and sized with it, but held between 2 and 6 pixels so that markers stay
    // visible on a fine grid and modest on a coarse one.
    appendf(s, "<circle class=\"%s\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"><title>pair %s x %s, %zu by %s: %s</title>"
            "</circle>\n",
            contact ? "predhit" : "predmiss", margin + (bin_of(j) + 0.5) * size, margin + (bin_of(i) + 0.5) * size,
            std::clamp(size * 0.45, 2.0, 6.0), column_range(in, position(i), position(i)).c_str(),
            column_range(in, position(j), position(j)).c_str(), k + 1, markedBy.c_str(),
            contact ? "a contact" : "not a contact");
  }
  // Axis labels: about ten columns along each side.
  const int every = std::max(1, n / 10);
  // The step is rounded down, so there can be more than ten labels: 95 columns give a step of 9
  // and 11 labels, 19 columns are all labelled.
  for (int p = 0; p < n; p += every) {
    // The label goes to the middle of the bin holding the column, matching the cells when columns
    // are grouped.
    const double at = margin + (static_cast<int>(static_cast<long>(p) * bins / n) + 0.5) * size;
    const std::string label = column_range(in, p, p);
    appendf(s, "<text class=\"tick\" x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", at, margin - 6,
            label.c_str());
    appendf(s, "<text class=\"tick\" x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", margin - 6, at + 4,
            label.c_str());
  }
  // The key starts at y = 668 and its lowest text sits at 738, within the 750 pixels of the
  // drawing; more rows would need a taller one.
  s += colour_key(in, margin, margin + side + 18);
  s += "</svg>\n";
  return s;
}

std::string DeltaHistogramSvg(const std::vector<double>& deltas) {
  const int bins = 40;
  // The axis covers at least 0 to 8 and otherwise ends at the next whole number above the largest
  // value: 9.3 gives 10 and bins 0.25 wide.
  double high = 8.0;
  for (double d : deltas)
    if (std::isfinite(d)) high = std::max(high, d);
  high = std::ceil(high);
  const std::vector<long> counts = histogram(deltas, 0.0, high, bins);
  const double width = high / bins;
  // Taken from the counts, not from the size of deltas, because histogram leaves NaN out and the
  // expected curve must be scaled to the values actually shown.
  long n = 0;
  for (long c : counts) n += c;
  // Expected count of each bin: 2 DeltaLnL is chi-squared with 3 df.
  std::vector<double> expected(static_cast<size_t>(bins));
  // Bin edges are in DeltaLnL, so they are doubled before they enter the distribution: the first
  // bin of width 0.2 covers 0 to 0.4 there.
  for (int b = 0; b < bins; b++)
    expected[static_cast<size_t>(b)] = n * (ChiSquare3Cdf(2 * width * (b + 1)) - ChiSquare3Cdf(2 * width * b));
  // Starting at 1 keeps the vertical range from being empty when there is nothing to count; the
  // curve is included so that it is not cut off.
  double top = 1;
  for (int b = 0; b < bins; b++) top = std::max({top, static_cast<double>(counts[static_cast<size_t>(b)]),
                                                 expected[static_cast<size_t>(b)]});
  Frame_ f{0, high, 0, top * 1.05};
  std::string s = svg_open(f, "DeltaLnL histogram");
  s += bars(f, counts, 0.0, high);
  s += "<polyline class=\"reference\" points=\"";
  // The curve passes through the middle of each bin at the height a bar of the expected count
  // would have.
  for (int b = 0; b < bins; b++) appendf(s, "%.1f,%.1f ", f.px(width * (b + 0.5)), f.py(expected[static_cast<size_t>(b)]));
  s += "\"><title>expected counts: 2 DeltaLnL chi-squared with 3 df</title></polyline>\n";
  s += axes(f, "DeltaLnL", "pairs");
  s += "</svg>\n";
  return s;
}

std::string PValueHistogramSvg(const std::vector<double>& pValues) {
  const int bins = 20;
  const std::vector<long> counts = histogram(pValues, 0.0, 1.0, bins);
  long n = 0, top = 1;
  for (long c : counts) {
    n += c;
    top = std::max(top, c);
  }
  // p-values of a calibrated test are uniform, so each of the 20 bins expects the same share: 4950
  // pairs give a line at 247.5.
  const double flat = static_cast<double>(n) / bins;
  Frame_ f{0, 1, 0, std::max(static_cast<double>(top), flat) * 1.05};
  std::string s = svg_open(f, "p-value histogram");
  s += bars(f, counts, 0.0, 1.0);
  appendf(s, "<path class=\"reference\" d=\"M%.1f %.1fH%.1f\"><title>a calibrated test: %s pairs per bin</title></path>\n",
          f.px(0), f.py(flat), f.px(1), DisplayNumber(flat).c_str());
  s += axes(f, "p_chisq", "pairs");
  s += "</svg>\n";
  return s;
}

std::string DistanceScatterSvg(const std::vector<std::pair<double, double>>& points) {
  // Each point is a distance and a DeltaLnL. The width starts at twice the contact distance so
  // that the reference line lies inside the plot, at its middle or left of it, and minY falls
  // below 0 only when a value does.
  double maxX = CONTACT_ANGSTROM * 2, maxY = 1, minY = 0;
  for (const auto& [x, y] : points) {
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
    minY = std::min(minY, y);
  }
  Frame_ f{0, std::ceil(maxX), minY, maxY * 1.05};
  std::string s = svg_open(f, "DeltaLnL against distance");
  constexpr size_t kMostPoints = 4000;
  // Up to 4000 points are drawn one by one. Beyond that the 80 x 50 grid takes over, which has
  // 4000 cells, so the figure holds at most that many marks for any number of points.
  if (points.size() <= kMostPoints) {
    for (const auto& [x, y] : points)
      appendf(s, "<circle class=\"%s\" cx=\"%.1f\" cy=\"%.1f\" r=\"2\"/>\n",
              x < CONTACT_ANGSTROM ? "hit" : "dot", f.px(x), f.py(y));
  } else {
    // A grid of counts, shaded by the logarithm of the count.
    const int nx = 80, ny = 50;
    std::vector<long> grid(static_cast<size_t>(nx * ny), 0);
    long most = 1;
    for (const auto& [x, y] : points) {
      // A point exactly on the upper end would give index 80, so it is moved into the last cell.
      const int gx = std::clamp(static_cast<int>((x - f.x0) / (f.x1 - f.x0) * nx), 0, nx - 1);
      const int gy = std::clamp(static_cast<int>((y - f.y0) / (f.y1 - f.y0) * ny), 0, ny - 1);
      most = std::max(most, ++grid[static_cast<size_t>(gy * nx + gx)]);
    }
    // Cell width and height in data units, turned into pixels below.
    const double cw = (f.x1 - f.x0) / nx, ch = (f.y1 - f.y0) / ny;
    for (int gy = 0; gy < ny; gy++)
      for (int gx = 0; gx < nx; gx++) {
        const long c = grid[static_cast<size_t>(gy * nx + gx)];
        if (!c) continue;
        // An SVG rectangle hangs from its top edge, which is the upper data bound of the cell,
        // hence gy + 1. The shade starts from 0.2 so that sparse cells stay off the lightest end:
        // with most = 99, a single pair gets 0.2 + 0.8 x 0.15 = 0.32 and the fullest cell gets 1.
        appendf(s, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>%ld pairs</title></rect>\n",
                f.px(f.x0 + gx * cw), f.py(f.y0 + (gy + 1) * ch), f.px(f.x0 + cw) - f.px(f.x0),
                f.py(f.y0) - f.py(f.y0 + ch), blue_scale(0.2 + 0.8 * std::log1p(c) / std::log1p(most)).c_str(), c);
      }
  }
  // Added after the points or cells so that the contact limit stays visible across them.
  appendf(s, "<path class=\"reference\" d=\"M%.1f %.1fV%.1f\"><title>8 Å</title></path>\n", f.px(CONTACT_ANGSTROM),
          f.py(f.y0), f.py(f.y1));
  s += axes(f, "closest heavy atoms (Å)", "DeltaLnL");
  s += "</svg>\n";
  return s;
}
