// The drawn notation of one staff system as the MusicXML writer reads it: per
// staff and measure, copies of the notes and rests of every voice with what
// joins them (chords, ties, slurs and guitar techniques, beam levels, stems),
// resolved from the list links. Links into the system before are matched
// against the measure that was held back from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song/notes.h"

enum class Join : uint8_t { Tie, Slur };
enum class Technique : uint8_t { None, HammerOn, PullOff, Slide, Bend };

// A tie or slur from the note that starts it to the note that ends it; `id`
// pairs the two ends.
struct Connection {
  int32_t id = 0;
  Join join = Join::Tie;
  Technique technique = Technique::None;
  int16_t bend_semitones = 0;  // for a bend: the second note's pitch above the first
};

enum class BeamMark : uint8_t { None, Begin, Continue, End, ForwardHook, BackwardHook };

struct Event {
  Note note;  // as drawn
  const Track* track = nullptr;
  int16_t voice = 1;          // 1 for the staff's first track
  bool chord = false;         // continues the chord of the event before it
  int8_t stem = 0;            // 1 up, -1 down, 0 none (whole notes, rests)
  BeamMark beams[3] = {};     // eighth, sixteenth and thirty-second level
  std::vector<Connection> starts;
  Connection stop;            // id 0: none
};

struct StaffMeasure {
  int32_t measure = -1;       // -1: none
  std::vector<Event> events;  // voice by voice, each in list order
};

// The tracks on the staff as its voices: the upper voice first, then a track
// alone on it, then the lower voice, each in track order.
std::vector<const Track*> staff_voices(int16_t staff);

// The measures first .. first + count - 1 of every staff in `staves`, from
// the track lists: result[s][k] is measure first + k of staff staves[s].
// `held[s]` is the measure of that staff before `first` whose notes are no
// longer in the lists (or none); notes continuing one of its notes get their
// connection there. `next_id` numbers the connections made.
std::vector<std::vector<StaffMeasure>> read_staff_system(const std::vector<int16_t>& staves, int32_t first,
                                                         int32_t count, std::vector<StaffMeasure>* held,
                                                         int32_t* next_id);

inline bool is_rest(const Note& note) { return (note.Flags & FLAG_REST) != 0; }
// A note drawn with no length is a grace note.
inline bool is_grace(const Note& note) { return !is_rest(note) && note.Length <= 0; }
