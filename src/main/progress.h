// The progress windows of a run, shown for the reports of the lower modules:
// the work-file transfer window, the drawing window of a staff system with
// its measure numbers and a mark for each measure drawn, the image-area
// window and the window of the output file being written. The frame installs
// window_progress as the run's progress display.
#pragma once

#include "run/progress.h"

extern const ProgressDisplay window_progress;

// Forgets the windows it opened (tests, new run; the windows themselves go
// with the twindow state).
void reset_progress_state();
