/*
 * Maps a ranking's name to its enumerator by exact, case-sensitive comparison; name must not be
 * null.
 */
#include "table/pairtable.h"

#include <string>

SummaryRank SummaryRankNamed(const char* name) {
  const std::string n = name;
  if (n == "q_bh") return SummaryRank::QValue;
  if (n == "plm_apc") return SummaryRank::PlmApc;
  if (n == "combined") return SummaryRank::Retired;
  return SummaryRank::Unknown;
}

