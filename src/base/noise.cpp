/*
 * Defines the run's noise level, which is 0 until set.
 */
#include "base/noise.h"

int loudness = 0;
