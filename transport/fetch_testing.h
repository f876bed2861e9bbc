// Knobs of the fetch layer that only tests turn. Not part of the program's
// interface: nothing outside tests includes this header.
#pragma once

namespace pelun::detail {

// A transfer that moves fewer than `bytesPerSecond` bytes per second for
// `seconds` seconds in a row is given up (what arrived stays in the file).
// The program runs with 1 byte/s over 60 s; tests shorten it. Values below 1
// restore the defaults.
void SetStallLimitsForTesting(long bytesPerSecond, long seconds);

// Connect timeout in seconds (30 by default); values below 1 restore it.
void SetConnectTimeoutForTesting(long seconds);

}  // namespace pelun::detail
