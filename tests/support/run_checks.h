// Checks shared by the end-to-end robustness tests: a small sound piece to
// vary, a run that must end by itself within the memory limit and leave no
// work file, the two ways a run may end (the score written, or a given
// message), and what the run wrote: its BMP files and its dump.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/midi_writer.h"
#include "support/program_run.h"

// Tempo 120, 4/4 and C major at tick 0.
MidiTrackWriter conductor_track();
// Eight quarter notes climbing from middle C on channel 1.
MidiTrackWriter melody_track();
// A format-1 file of the conductor track and the given track.
std::string piece_with(const MidiTrackWriter& music, uint16_t division = 480);

// Runs the program on the file (see convert_file) and checks what every run
// must satisfy: it exits by itself, within the memory limit, and leaves no
// "~QQQ" file.
Conversion checked_run(const std::string& midi, const std::string* options = nullptr, const std::string& program = "",
                       const std::vector<std::string>& extra_arguments = {});
// True for the elapsed-time line, "処理時間＝M分S.mmm秒" and nothing after it.
bool is_elapsed_time_line(const std::string& text);
// The run ended normally (status 0; on standard output "Normally End." and
// the elapsed-time line, each ending with a newline) and wrote p01.bmp, a BMP
// file of the page width.
void expect_score(const Conversion& run);
// The run ended with status 1 and its standard error ends with the message;
// it did not end normally.
void expect_ending(const Conversion& run, const std::string& message);
// The run ended with its message: normally (status 0, standard output) or
// with an error (status 1, standard error).
void expect_some_end(const Conversion& run);

// The number of BMP files ("p01.bmp", ... "p100.bmp", ...) a run wrote.
int bmp_file_count(const Conversion& run);

// One line of a --dump file: where a drawn note or rest stands and what it is.
struct DumpedNote {
  int system, track, staff, measure;
  int32_t time, length;
  int pitch;
  uint16_t flags;
  bool rest() const { return (flags & 0x8000) != 0; }
};
// The lines of the dump file `name` in the run's directory (after its header).
std::vector<DumpedNote> read_dump(const Conversion& run, const std::string& name);
