// The error box of the text UI: a one-line window with the Japanese text (the
// English one on a plain PC/AT) that waits for a key. The driver installs it
// as the run's error box (run/errors.h) at start-up.
#pragma once

void show_error_box(const char* japanese, const char* english);
