// pelun-cli: a front end over the acquisition engine and the area database
// for unattended runs (scripts, servers without a display).
#pragma once

namespace pelun::cli {

// The whole program; returns the exit status.
int Main(int argc, const char* const argv[]);

}  // namespace pelun::cli
