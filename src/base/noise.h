// The diagnostic noise level of the run (the fourth command-line value).
// Set once by the driver before any stage runs; read-only afterwards, so
// workers may read it freely.
#pragma once

extern int loudness;
