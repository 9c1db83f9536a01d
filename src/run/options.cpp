/*
 * Holds the single set of options that the modules share.
 */
#include "run/options.h"

RunOptions run_options;
