// What the refinement benchmarks start from: a data folder (tree.txt,
// alignment.pir, splitdef) loaded and its columns fitted as the run fits
// them, the tree flattened for the fast kernels, and every column in use
// that holds both states refined from its climb.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "stats/fastlike.h"
#include "stats/refine.h"
#include "support/example_run.h"
#include "support/scoped.h"

struct RefinedFolder_ {
  ExampleRun ex;
  FastTree_ tree;
  std::vector<int> cols;                              // the refined columns
  std::vector<std::vector<std::uint8_t>> states;      // tip codes, by column
  std::vector<SiteFit_> site;                         // refined fits, by column
};

// Loads folder into r (no restriction flags, starting rate 1); false, with
// a message, when it cannot be loaded.
inline bool LoadRefinedFolder(const std::string& folder, RefinedFolder_& r) {
  for (int k = 0; k <= 4; k++) r.ex.restrictions[k] = 0;
  {
    testutil::Silence quietOut(1), quietErr(2);
    if (!r.ex.Load(folder)) {
      std::fprintf(stderr, "cannot load %s\n", folder.c_str());
      return false;
    }
    r.ex.Fit(1.0);
  }
  MakeFastTree(r.tree, r.ex.root);
  std::printf("folder %s: %zu tips, %zu branches\n", folder.c_str(), r.tree.tipSeqs.size(), r.tree.nodes.size() - 1);
  const ExampleRun& ex = r.ex;
  for (int c = 0; c < NumSites; c++)
    if (ex.useMask[c] > 0 && ex.siteFreq[c][0] != 0.0 && ex.siteFreq[c][0] != 1.0) r.cols.push_back(c);
  r.states.assign(static_cast<size_t>(NumSites) + 1, {});
  r.site.assign(static_cast<size_t>(NumSites) + 1, SiteFit_());
  for (int c : r.cols) {
    ColumnTipStates(r.tree, ex.siteSplit[c], c, r.states[c]);
    r.site[c] = RefineSite(r.tree, r.states[c].data(), ex.siteRate[c], ex.siteFreq[c][0], ex.siteLnL[c]);
  }
  return true;
}
