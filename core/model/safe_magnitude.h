// How large the terms of an enclosed decision value may grow before the
// enclosure stands down: the bounds on rounding that the exact solver's and
// prediction's enclosures rest on hold only while none of the sums the exact
// decision value forms overflows.
#pragma once

namespace quorvel {

// Sizes below this leave room for the sums the exact decision value forms.
constexpr double safeMagnitude = 0x1p1017;  // DBL_MAX / 2^7, about 1.4e306

}  // namespace quorvel
