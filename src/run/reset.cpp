/*
 * Keeps the reset functions in a list made on first use and calls them in turn; a reset must not
 * add another while they run.
 */
#include "run/reset.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<ResetFunction>& reset_functions() {
  static std::vector<ResetFunction> functions;
  return functions;
}

}  // namespace

void add_reset_function(ResetFunction reset) {
  std::vector<ResetFunction>& functions = reset_functions();
  if (std::find(functions.begin(), functions.end(), reset) == functions.end()) functions.push_back(reset);
}

void reset_run_state() {
  for (ResetFunction reset : reset_functions()) reset();
}
