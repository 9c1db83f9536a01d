// Puts every module's run state back to its start, for a new run in the same
// process (tests and fuzz targets). The modules' reset functions are
// registered by the driver at start-up and run in the order registered.
#pragma once

using ResetFunction = void (*)();
// Registers a reset function once; registering it again changes nothing.
void add_reset_function(ResetFunction reset);
void reset_run_state();
