// Sentences about a job's end that both front ends show as they are.
#pragma once

#include <string>

#include "engine/job.h"

namespace pelun {

// How many listed businesses of other services were left out, and why; ""
// when none was (UTF-8).
std::string OtherServicesNote(const JobReport& report);

}  // namespace pelun
