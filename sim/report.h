// What the boardsim tool prints about a run: one JSON object, or a short
// report for people. The console bytes themselves are the caller's to print.
#pragma once

#include <string>

#include "sim/board.h"

namespace boardsim {

std::string json_report(const Result& result, bool with_trace);
std::string text_report(const Result& result, bool with_trace);
std::string format_event(const Event& event);

}  // namespace boardsim
