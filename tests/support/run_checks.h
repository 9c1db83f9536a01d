// Checks shared by the end-to-end robustness tests: a small sound piece to
// vary, a run that must stay within the limits and leave no work file, and
// the two ways a run may end (the score written, or a given message).
#pragma once
#include <string>

#include "support/midi_writer.h"
#include "support/program_run.h"

// Tempo 120, 4/4 and C major at tick 0.
MidiTrackWriter conductor_track();
// Eight quarter notes climbing from middle C on channel 1.
MidiTrackWriter melody_track();
// A format-1 file of the conductor track and the given track.
std::string piece_with(const MidiTrackWriter& music, uint16_t division = 480);

// Runs the program on the file (see convert_file) and checks what every run
// must satisfy: it exits by itself, within the time and memory limits, and
// leaves no "~QQQ" file.
Conversion checked_run(const std::string& midi, const std::string* options = nullptr, const std::string& program = "");
// True for the elapsed-time line, "処理時間＝M分S.mmm秒" and nothing after it.
bool is_elapsed_time_line(const std::string& text);
// The run ended normally (status 0; on standard output "Normally End." and
// the elapsed-time line, each ending with a newline) and wrote p01.bmp.
void expect_score(const Conversion& run);
// The run ended with status 1 and its standard error ends with the message;
// it did not end normally.
void expect_ending(const Conversion& run, const std::string& message);
// The run ended with its message: normally (status 0, standard output) or
// with an error (status 1, standard error).
void expect_some_end(const Conversion& run);
