// The child search of lyra::utils: every descendant of a node whose name path matches.
// Defined once, in base/LyraUtils.cpp, beside the other utilities.
#pragma once

#include "base/LyraUtils.h"
