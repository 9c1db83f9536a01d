// Checks shared by the end-to-end robustness tests: a small sound piece to
// vary, a run that must end by itself within the memory limit and leave no
// work file, and the two ways a run may end (the score written, or a given
// message).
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
// must satisfy: it exits by itself with the status (0 unless given), within
// the memory limit, and leaves no "~QQQ" file.
Conversion checked_run(const std::string& midi, const std::string* options = nullptr, const std::string& program = "",
                       int status = 0, const std::vector<std::string>& extra_arguments = {});
// The run ended normally ("Normally End." and the elapsed-time line) and wrote
// p01.bmp, a BMP file of the page width.
// True for the elapsed-time line, "処理時間＝M分S.mmm秒" and nothing after it.
bool is_elapsed_time_line(const std::string& text);
void expect_score(const Conversion& run);
// The run's output ends with the message and it did not end normally.
void expect_ending(const Conversion& run, const std::string& message);
// Removes the run's directory unless the test has failed.
void clean(const Conversion& run);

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
