/*
 * Turns the drawn staff systems into one partwise MusicXML score. Systems arrive with all staves
 * side by side while the format wants each part whole, so every staff with voices writes its
 * measures into its own fragment, and the fragments are joined behind the header and part list at
 * the end. The last measure of a system is held back until the next system or the end of the run.
 * All of this lives in one shared state: the path is claimed first, the first system opens the
 * parts, finishing writes the file, and closing drops whatever is left.
 */
#include "output/musicxml.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "input/midifile.h"
#include "notation/clefs.h"
#include "notation/flags.h"
#include "output/harmony.h"
#include "output/musicxml_notes.h"
#include "output/xmlwriter.h"
#include "run/exit.h"
#include "run/options.h"
#include "run/outfile.h"
#include "run/workfiles.h"
#include "score/drawnote.h"
#include "song/bars.h"
#include "util/sjis.h"

namespace {

constexpr const char* STEP_LETTERS = "CDEFGAB";
// Semitones above C of each step, in the order of STEP_LETTERS, so that one step index serves
// both.
constexpr int WHITE_KEY_SEMITONES[7] = {0, 2, 4, 5, 7, 9, 11};
// Sharps of the twelve pitch classes when a pitch is spelled without a staff
// position (tablature, tunings): step index and alteration.
constexpr int SHARP_SPELLING[12][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {3, 0},
                                       {3, 1}, {4, 0}, {4, 1}, {5, 0}, {5, 1}, {6, 0}};
// The same pitch classes spelled with flats: class 10 is {6, -1}, B flat, where the sharp table
// has {5, 1}, A sharp.
constexpr int FLAT_SPELLING[12][2] = {{0, 0}, {1, -1}, {1, 0}, {2, -1}, {2, 0}, {3, 0},
                                      {4, -1}, {4, 0}, {5, -1}, {5, 0}, {6, -1}, {6, 0}};
// MusicXML numbers overlapping slurs from 1 to 16.
constexpr int SLUR_NUMBERS = 16;
// The middle line under both clefs: 35 + 6 = 41 is B4 on a treble staff, 23 + 6 = 29 is D3 on a
// bass staff. A lone rest at this step needs no display position.
constexpr int STAFF_MIDDLE_STEP = 6;

// Staff positions: a staff step counts from C4 (step 0) on a treble staff and
// from E2 on a bass staff; a diatonic index counts steps from C-1.
constexpr int TREBLE_DIATONIC_BASE = 35;
constexpr int BASS_DIATONIC_BASE = 23;

const char* const PUBLIC_ID = "-//Recordare//DTD MusicXML 4.0 Partwise//EN";
const char* const SYSTEM_ID = "http://www.musicxml.org/dtds/partwise.dtd";

enum class ClefSign : uint8_t { G, F, Percussion, Tab };

// Two clefs are equal only when both sign and octave change agree; write_attributes relies on this
// to write a clef only where it changes.
struct Clef {
  ClefSign sign = ClefSign::G;
  int octave_change = 0;
  bool operator==(const Clef&) const = default;
};

// One staff's output and what must last from measure to measure. The writer holds the part's
// fragment, which grows with each system and is copied into the score at the end.
struct Part {
  int16_t staff = 0;
  const Track* first_track = nullptr;
  std::string id;
  char work_path[PATH_CAPACITY] = {};
  XmlWriter xml;
  bool no_work_file = false;  // its writer asked for a work file and got none
  // False until the first measure is written; it decides whether full attributes are due and
  // whether a rest measure has a clef to keep.
  bool started = false;
  Clef clef;
  // Pitches of the drum notes written so far. The part list declares an instrument for each, so it
  // can be written only after the last note.
  std::set<int> drum_keys;
  bool pitched = false;  // has notes that are not drums
  std::map<int32_t, int> slur_numbers;  // open slurs by connection id
  StaffMeasure held;                    // the last measure drawn, not yet written
  Clef held_clef;
  // The clef and system break worked out when the measure was held, since it is written while a
  // later system is being handled.
  bool held_new_system = false;
};

struct WriterState {
  std::vector<Part> parts;
  std::string path;
  OutFile file;
  // Handed to read_staff_system for every system, so that connection ids go on counting across
  // systems and a slur left open can still be matched by id.
  int32_t next_id = 0;
  bool open = false;
};
WriterState state;

std::string text_of(const char* sjis) { return sjis_to_utf8(sjis == nullptr ? "" : sjis); }

bool is_blank(const char* name) { return name[0] == '\0' || std::strcmp(name, " ") == 0; }

// Taken from the starts of this measure and the next, so it also asks for the start of measure m +
// 1 at the end of the song.
int32_t measure_length(int32_t m) { return measure_start(MeasureIndex(m + 1)) - measure_start(MeasureIndex(m)); }

bool is_last_measure(int32_t m) { return m >= gSystem->Song->MeasureCount - 1; }

const Measure* measure_record(int32_t m) { return MIDI_GetMeasure(m); }

// A missing record or key counts as no difference, so that no key change or double bar is written
// on a guess.
bool keys_differ(int32_t a, int32_t b) {
  const Measure* x = measure_record(a);
  const Measure* y = measure_record(b);
  if (x == nullptr || y == nullptr || x->Key == nullptr || y->Key == nullptr) return false;
  return x->Key->Sharps != y->Key->Sharps || x->Key->Flats != y->Key->Flats;
}

bool times_differ(int32_t a, int32_t b) {
  const Measure* x = measure_record(a);
  const Measure* y = measure_record(b);
  if (x == nullptr || y == nullptr || x->Rhythm == nullptr || y->Rhythm == nullptr) return false;
  return x->Rhythm->Numerator != y->Rhythm->Numerator || x->Rhythm->Denominator != y->Rhythm->Denominator;
}

// MusicXML allows octaves 0 to 9 only; a pitch beyond them keeps its step and lands in the nearest
// octave.
int clamp_octave(int octave) { return std::clamp(octave, 0, 9); }

// Octave and step of a diatonic index (counted from C-1).
int octave_of(int diatonic) { return (diatonic >= 0 ? diatonic / 7 : (diatonic - 6) / 7) - 1; }
// The second modulo keeps negative indices in 0 to 6: -1 gives 6, the B below C-1.
int step_of(int diatonic) { return ((diatonic % 7) + 7) % 7; }

// ---- clefs: the one place that decides and writes them ----

bool is_drum(const Note& note) { return note.Channel == gSystem->DrumsCh; }

// Whether the first note (not rest) of the measure is a drum note; -1 when
// the measure holds only rests.
int drums_in(const StaffMeasure& measure) {
  // The first sounding note speaks for the whole measure; later notes are not looked at.
  for (const Event& event : measure.events)
    if (!is_rest(event.note)) return is_drum(event.note) ? 1 : 0;
  return -1;
}

// The clef of the part's staff in measure m, as the drawing has it; a
// measure of drums is in the percussion clef.
Clef clef_of(const Part& part, bool drums, int32_t m) {
  const char letter = staff_clef(part.staff, m);
  Clef clef;
  // Tablature wins over drums: a tablature staff keeps its TAB clef even in a measure of drum
  // notes.
  if (letter == CLEF_TABLATURE) {
    clef.sign = ClefSign::Tab;
  } else if (drums || letter == CLEF_PERCUSSION) {
    clef.sign = ClefSign::Percussion;
  } else {
    clef.sign = letter == CLEF_BASS ? ClefSign::F : ClefSign::G;
    // The clef moves the other way from the transposition: notes written 12 semitones higher than
    // they sound give -1, a clef that sounds an octave lower.
    clef.octave_change = -octave_transposition(part.first_track) / 12;
  }
  return clef;
}

// The clef measure k of the system is drawn with: a drum staff gets the
// percussion clef; a measure of rests keeps the clef in force, and the first
// measure of a part looks ahead for its first notes.
Clef measure_clef(const Part& part, const std::vector<StaffMeasure>& measures, size_t k) {
  int drums = drums_in(measures[k]);
  // part.clef is the clef last written, so the measures before this one must have gone through
  // write_measure already.
  if (drums < 0 && part.started) return part.clef;
  // Stops at the first measure with a sounding note. If the rest of the system is silent too,
  // drums stays -1 and the staff's own clef letter decides.
  for (size_t j = k + 1; drums < 0 && j < measures.size(); ++j) drums = drums_in(measures[j]);
  return clef_of(part, drums > 0, measures[k].measure);
}

// The line tells where the sign sits, counted from the bottom; the percussion sign is tied to no
// pitch and gets none.
void write_clef(XmlWriter* xml, const Clef& clef) {
  xml_start(xml, "clef");
  switch (clef.sign) {
    case ClefSign::G:
      xml_element(xml, "sign", "G");
      xml_element(xml, "line", 2);
      break;
    case ClefSign::F:
      xml_element(xml, "sign", "F");
      xml_element(xml, "line", 4);
      break;
    case ClefSign::Percussion:
      xml_element(xml, "sign", "percussion");
      break;
    case ClefSign::Tab:
      xml_element(xml, "sign", "TAB");
      xml_element(xml, "line", 5);
      break;
  }
  if (clef.octave_change != 0) xml_element(xml, "clef-octave-change", clef.octave_change);
  xml_end(xml);
}

// The diatonic index of a staff step under the clef (drums and tablature
// count their places as on a treble staff).
int diatonic_of_step(int step, const Clef& clef) {
  return step + (clef.sign == ClefSign::F ? BASS_DIATONIC_BASE : TREBLE_DIATONIC_BASE);
}

// ---- pitches ----

struct Spelled {
  int step;  // 0 C .. 6 B
  int alter;
  int octave;
};

// The pitch class is made non-negative first, so that the division by 12 is exact. Pitch 61 gives
// class 1 and (61 - 1) / 12 - 1 = 4: C sharp 4, or D flat 4 with flats.
Spelled spell_pitch(int pitch, bool flats) {
  const int pc = ((pitch % 12) + 12) % 12;
  const int(*table)[2] = flats ? FLAT_SPELLING : SHARP_SPELLING;
  return {table[pc][0], table[pc][1], (pitch - pc) / 12 - 1};
}

bool key_has_flats(int32_t m) {
  const Measure* measure = measure_record(m);
  return measure != nullptr && measure->Key != nullptr && measure->Key->Flats > 0;
}

// The pitch of a note as the page spells it: the white key of its staff
// position (before an octave mark moved it) and the alteration that gives its
// written pitch; the octave is the one the clef sounds (an octave clef moves it).
Spelled written_pitch(const Note& note, const Clef& clef) {
  // Step 3 on a treble staff is index 35 + 3 = 38, the F of octave 4, whose white key is 5 * 12 +
  // 5 = 65. A Pitch of 66 gives alter 1, F sharp 4; a clef with octave change -1 writes it as F
  // sharp 3.
  const int diatonic = diatonic_of_step(unmarked_step(note), clef);
  const int white = (octave_of(diatonic) + 1) * 12 + WHITE_KEY_SEMITONES[step_of(diatonic)];
  const int alter = note.Pitch - white;
  // More than a double sharp or flat away means that staff position and pitch do not belong
  // together. The pitch is then kept and spelled with sharps, moved by the clef's octave as in the
  // normal case.
  if (alter < -2 || alter > 2) return spell_pitch(note.Pitch + clef.octave_change * 12, false);
  return {step_of(diatonic), alter, octave_of(diatonic) + clef.octave_change};
}

// The element name is the caller's; step, alter and octave must come in this order, and an alter
// of 0 is left out.
void write_pitch(XmlWriter* xml, const char* element, const Spelled& pitch) {
  xml_start(xml, element);
  xml_element(xml, "step", std::string(1, STEP_LETTERS[pitch.step]));
  if (pitch.alter != 0) xml_element(xml, "alter", pitch.alter);
  xml_element(xml, "octave", clamp_octave(pitch.octave));
  xml_end(xml);
}

// A place on the staff without pitch (rests, drums), under the clef.
void write_display(XmlWriter* xml, int step, const Clef& clef) {
  const int diatonic = diatonic_of_step(step, clef);
  xml_element(xml, "display-step", std::string(1, STEP_LETTERS[step_of(diatonic)]));
  xml_element(xml, "display-octave", clamp_octave(octave_of(diatonic) + clef.octave_change));
}

// ---- note values and marks ----

const char* type_name(const Note& note) {
  // The head settles grace notes, whole and half notes and the rests it names; for the others the
  // tails decide, 2 for an eighth up to 4 for a 32nd. Whatever matches neither is called a
  // quarter.
  const WrittenValue value = written_value_of(note.Length, is_rest(note));
  switch (value.head) {
    case HEAD_GRACE:
    case HEAD_EIGHTH_REST:
      return "eighth";
    case HEAD_WHOLE:
    case HEAD_WHOLE_REST:
      return "whole";
    case HEAD_HALF:
    case HEAD_HALF_REST:
      return "half";
    case HEAD_QUARTER_REST:
      return "quarter";
    case HEAD_SIXTEENTH_REST:
      return "16th";
    case HEAD_THIRTY_SECOND_REST:
      return "32nd";
    default:
      break;
  }
  switch (value.tails) {
    case 2:
      return "eighth";
    case 3:
      return "16th";
    case 4:
      return "32nd";
    default:
      return "quarter";
  }
}

// With more than one flag set the first test wins, sharp before natural before flat. Null tells
// the caller to write no accidental.
const char* accidental_name(const Note& note) {
  if (note.Flags & FLAG_SHARP) return "sharp";
  if (note.Flags & FLAG_NATURAL) return "natural";
  if (note.Flags & FLAG_FLAT) return "flat";
  return nullptr;
}

const char* beam_name(BeamMark mark) {
  switch (mark) {
    case BeamMark::Begin:
      return "begin";
    case BeamMark::Continue:
      return "continue";
    case BeamMark::End:
      return "end";
    case BeamMark::ForwardHook:
      return "forward hook";
    case BeamMark::BackwardHook:
      return "backward hook";
    case BeamMark::None:
      break;
  }
  return nullptr;
}

// Key 36 of part P2 becomes "P2-I37". The + 1 keeps key 0 clear of "-I0", the id of the part's
// pitched instrument. Notes and part list both build their ids here, so that they match.
std::string instrument_id(const Part& part, int key) { return part.id + "-I" + std::to_string(key + 1); }

// Drum heads as they are drawn: circled cross, cross, ring, cross.
void write_notehead(XmlWriter* xml, uint8_t head) {
  const char* name = head == HEAD_DRUM_CYMBAL_LONG                         ? "circle-x"
                     : head == HEAD_DRUM_CYMBAL || head == HEAD_DRUM_CROSS ? "x"
                     : head == HEAD_DRUM_OPEN                              ? "normal"
                                                                           : nullptr;
  // Ordinary heads get no element, which leaves the reader to draw the head that suits the note
  // type.
  if (name == nullptr) return;
  xml_start(xml, "notehead");
  if (head == HEAD_DRUM_OPEN) xml_attribute(xml, "filled", "no");
  xml_text(xml, name);
  xml_end(xml);
}

// ---- one measure of a part ----

// What a measure's notes carry besides themselves: the lyric syllable of a
// note and the tuplet marks of triplet groups, by event index.
struct MeasureMarks {
  // Indices refer to StaffMeasure::events, so the marks hold only for the measure they were made
  // from.
  std::map<size_t, std::string> lyrics;
  std::string unplaced_words;
  std::set<size_t> tuplet_starts;
  std::set<size_t> tuplet_stops;
};

// Sets the width only when it returns true. The compare is cut at the end of the text, so a lead
// byte near the end is not read past.
bool is_blank_byte(const std::string& text, size_t i, size_t* width) {
  if (text[i] == ' ' || text[i] == '\t') {
    *width = 1;
    return true;
  }
  // The ideographic space.
  if (text.compare(i, 3, "\xE3\x80\x80") == 0) {
    *width = 3;
    return true;
  }
  return false;
}

// Runs of blanks give no empty words. Other bytes are copied one at a time, which keeps UTF-8
// characters whole because a space or tab byte never occurs inside one.
std::vector<std::string> syllables_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < text.size();) {
    size_t width = 0;
    if (is_blank_byte(text, i, &width)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      i += width;
    } else {
      word += text[i++];
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A note that starts a syllable: sounding, not a grace note, not tied from
// the note before and first of its chord.
bool takes_syllable(const Event& event) {
  // A stop id of 0 means that no connection ends on the note.
  return !is_rest(event.note) && !is_grace(event.note) && !event.chord &&
         !(event.stop.id != 0 && event.stop.join == Join::Tie);
}

// The measure's lyric, one word after another on the notes of the first
// voice that has notes to take them; what is left goes onto the last of
// them, and words without any such note are shown as text.
void place_lyrics(const StaffMeasure& measure, int16_t staff, MeasureMarks* marks) {
  const char* words = MIDI_GetWords(staff, measure.measure);
  if (words == nullptr) return;
  std::vector<std::string> syllables = syllables_of(text_of(words));
  if (syllables.empty()) return;
  std::vector<size_t> takers;
  for (size_t i = 0; i < measure.events.size(); ++i) {
    if (!takes_syllable(measure.events[i])) continue;
    // The first taker fixes the voice, and the search ends at the first taker of another voice.
    if (!takers.empty() && measure.events[takers.front()].voice != measure.events[i].voice) break;
    takers.push_back(i);
  }
  if (takers.empty()) {
    // The text goes on unsplit, with its own spacing, and write_measure puts it below the staff.
    marks->unplaced_words = text_of(words);
    return;
  }
  for (size_t k = 0; k < syllables.size(); ++k) {
    // The index is capped at the last taker: five words on three notes go to notes 0, 1, 2, 2, 2,
    // and the third note shows its three words joined by spaces.
    std::string& text = marks->lyrics[takers[std::min(k, takers.size() - 1)]];
    text += (text.empty() ? "" : " ") + syllables[k];
  }
}

// Triplet groups of each voice: consecutive triplet notes and rests, closed
// when they fill a whole number of quarter notes; a group of one note gets
// no bracket.
void place_tuplets(const StaffMeasure& measure, MeasureMarks* marks) {
  const int32_t quarter = MIDI_GetDiv(4);
  const std::vector<Event>& events = measure.events;
  size_t i = 0;
  while (i < events.size()) {
    // A group cannot start on a further chord note, a plain note or a grace note. Whatever passes
    // here also passes the inner loop's tests, so that loop always moves on by at least one event.
    if (events[i].chord || (events[i].note.Flags & FLAG_TRIPLET) == 0 || is_grace(events[i].note)) {
      ++i;
      continue;
    }
    const size_t first = i;
    size_t last = i;
    int32_t filled = 0;
    for (; i < events.size(); ++i) {
      const Event& event = events[i];
      // Further chord notes sound together with the first and add no time of their own.
      if (event.chord) continue;
      // The event that breaks the group is not consumed; the outer loop looks at it again, as it
      // may open a group in the next voice.
      if (event.voice != events[first].voice || (event.note.Flags & FLAG_TRIPLET) == 0 || is_grace(event.note)) break;
      last = i;
      // Sounding lengths are added: with 96 ticks to the quarter, three triplet eighths of 32
      // reach 96 and close the group, and so do a triplet quarter of 64 and an eighth of 32.
      filled += MIDI_GetNoteLength(&event.note, 0);
      if (quarter > 0 && filled % quarter == 0) {
        ++i;
        break;
      }
    }
    if (last != first) {
      marks->tuplet_starts.insert(first);
      marks->tuplet_stops.insert(last);
    }
  }
}

// The lowest slur number free in the part, or 0 when all are open.
int take_slur_number(Part* part, int32_t id) {
  // With 1 and 3 open the new slur gets 2. The number stays taken until release_slur_number is
  // called with the same id.
  for (int number = 1; number <= SLUR_NUMBERS; ++number) {
    bool used = false;
    for (const auto& [open_id, open_number] : part->slur_numbers) used = used || open_number == number;
    if (!used) {
      part->slur_numbers[id] = number;
      return number;
    }
  }
  // Nothing is recorded, so the end of this slur finds no number either and both its marks are
  // left out together.
  return 0;
}

int release_slur_number(Part* part, int32_t id) {
  auto found = part->slur_numbers.find(id);
  if (found == part->slur_numbers.end()) return 0;
  int number = found->second;
  part->slur_numbers.erase(found);
  return number;
}

bool starts_tie(const Event& event) {
  for (const Connection& c : event.starts)
    if (c.join == Join::Tie) return true;
  return false;
}

bool stops_tie(const Event& event) { return event.stop.id != 0 && event.stop.join == Join::Tie; }

// An empty element with its type: <element type="stop"/>.
void write_typed(XmlWriter* xml, const char* element, const char* type) {
  xml_start(xml, element);
  xml_attribute(xml, "type", type);
  xml_end(xml);
}

// The end and the start of the note's ties, as `tie` (sound) or `tied`
// (notation) elements.
void write_ties(XmlWriter* xml, const Event& event, const char* element) {
  if (stops_tie(event)) write_typed(xml, element, "stop");
  if (starts_tie(event)) write_typed(xml, element, "start");
}

// Writes the technical block: ends and starts of hammer-ons and pull-offs, bends, and string and
// fret on tablature. Slides are left out because write_notations gives them an element of their
// own.
void write_technique_marks(XmlWriter* xml, const Event& event, bool tab) {
  const Track* track = event.track;
  std::vector<const Connection*> techniques;
  for (const Connection& c : event.starts)
    if (c.technique != Technique::None && c.technique != Technique::Slide) techniques.push_back(&c);
  // Only hammer-ons and pull-offs have an end mark; a bend is complete on the note that starts it.
  const bool stops = event.stop.id != 0 &&
                     (event.stop.technique == Technique::HammerOn || event.stop.technique == Technique::PullOff);
  // Without this an empty technical element would be written.
  if (!tab && techniques.empty() && !stops) return;
  xml_start(xml, "technical");
  if (stops) write_typed(xml, event.stop.technique == Technique::HammerOn ? "hammer-on" : "pull-off", "stop");
  for (const Connection* c : techniques) {
    if (c->technique == Technique::Bend) {
      xml_start(xml, "bend");
      xml_element(xml, "bend-alter", c->bend_semitones);
      // A negative bend comes back down, which MusicXML marks with release.
      if (c->bend_semitones < 0) xml_empty(xml, "release");
      xml_end(xml);
      continue;
    }
    // Slides are filtered out and bends handled above, so whatever is not a hammer-on is written
    // as a pull-off; another Technique value would need its own branch.
    const bool hammer = c->technique == Technique::HammerOn;
    xml_start(xml, hammer ? "hammer-on" : "pull-off");
    xml_attribute(xml, "type", "start");
    xml_text(xml, hammer ? "H" : "P");
    xml_end(xml);
  }
  if (tab) {
    // The string index counts from 0, MusicXML strings from 1.
    xml_element(xml, "string", tab_string_index(track, &event.note) + 1);
    xml_element(xml, "fret", tab_fret(track, &event.note));
  }
  xml_end(xml);
}

void write_notations(Part* part, const Event& event, bool tuplet_start, bool tuplet_stop, bool tab) {
  XmlWriter* xml = &part->xml;
  const Note& note = event.note;
  const bool staccato = (note.Flags & FLAG_STACCATO) != 0 && !is_drum(note);
  bool slides = event.stop.id != 0 && event.stop.technique == Technique::Slide;
  for (const Connection& c : event.starts) slides = slides || c.technique == Technique::Slide;
  // Keeps notes with nothing to mark free of an empty notations element.
  const bool any = !event.starts.empty() || event.stop.id != 0 || tuplet_start || tuplet_stop || staccato || tab;
  if (!any) return;
  xml_start(xml, "notations");
  write_ties(xml, event, "tied");
  // Ends come before starts, so that a slur beginning on this note can take the number of the one
  // that ends here.
  if (event.stop.id != 0 && event.stop.join == Join::Slur) {
    if (int number = release_slur_number(part, event.stop.id)) {
      xml_start(xml, "slur");
      xml_attribute(xml, "type", "stop");
      xml_attribute(xml, "number", number);
      xml_end(xml);
    }
  }
  for (const Connection& c : event.starts) {
    if (c.join != Join::Slur) continue;
    if (int number = take_slur_number(part, c.id)) {
      xml_start(xml, "slur");
      xml_attribute(xml, "type", "start");
      xml_attribute(xml, "number", number);
      xml_end(xml);
    }
  }
  // A note is never both start and stop, since place_tuplets marks no group of a single note.
  if (tuplet_start || tuplet_stop) {
    xml_start(xml, "tuplet");
    xml_attribute(xml, "type", tuplet_start ? "start" : "stop");
    if (tuplet_start) xml_attribute(xml, "bracket", "yes");
    xml_end(xml);
  }
  if (slides) {
    if (event.stop.id != 0 && event.stop.technique == Technique::Slide) write_typed(xml, "slide", "stop");
    for (const Connection& c : event.starts)
      if (c.technique == Technique::Slide) write_typed(xml, "slide", "start");
  }
  write_technique_marks(xml, event, tab);
  if (staccato) {
    xml_start(xml, "articulations");
    xml_empty(xml, "staccato");
    xml_end(xml);
  }
  xml_end(xml);
}

// Writes one note or rest. MusicXML fixes the order of a note's children, from grace and chord
// through pitch, duration, ties, voice and type to beams, notations and lyric, so the steps below
// cannot be moved freely. It also records in the part which instruments the notes need.
void write_note(Part* part, const Event& event, const Clef& clef, const MeasureMarks& marks, size_t index,
                bool several_voices) {
  XmlWriter* xml = &part->xml;
  const Note& note = event.note;
  const bool rest = is_rest(note);
  const bool grace = is_grace(note);
  // The clef decides, not the channel, so that a measure drawn in the percussion clef has no
  // pitched notes.
  const bool drum = !rest && clef.sign == ClefSign::Percussion;
  const bool tab = clef.sign == ClefSign::Tab;
  xml_start(xml, "note");
  if (grace) {
    xml_start(xml, "grace");
    xml_attribute(xml, "slash", "yes");
    xml_end(xml);
  }
  if (event.chord) xml_empty(xml, "chord");
  if (rest) {
    xml_start(xml, "rest");
    // A rest in the middle of a staff with one voice is where readers put it anyway; with several
    // voices the place is written even then, to keep the voices apart.
    if (several_voices || note.Step != STAFF_MIDDLE_STEP) write_display(xml, note.Step, clef);
    xml_end(xml);
  } else if (drum) {
    xml_start(xml, "unpitched");
    write_display(xml, note.Step, clef);
    xml_end(xml);
    part->drum_keys.insert(note.Pitch);
  } else if (tab) {
    part->pitched = true;
    // Tablature has no staff position to spell from, so the sounding pitch is written, with flats
    // when the key has them.
    const int sounding = note.Pitch - octave_transposition(event.track);
    write_pitch(xml, "pitch", spell_pitch(sounding, key_has_flats(note.Measure)));
  } else {
    part->pitched = true;
    write_pitch(xml, "pitch", written_pitch(note, clef));
  }
  // MusicXML gives grace notes no duration, and write_voices accordingly does not move its cursor
  // for them.
  if (!grace) xml_element(xml, "duration", MIDI_GetNoteLength(&note, 0));
  write_ties(xml, event, "tie");
  if (drum) {
    xml_start(xml, "instrument");
    xml_attribute(xml, "id", instrument_id(*part, note.Pitch));
    xml_end(xml);
  }
  xml_element(xml, "voice", event.voice);
  xml_element(xml, "type", type_name(note));
  if (note.Flags & FLAG_DOT) xml_empty(xml, "dot");
  if (const char* accidental = rest || drum || tab ? nullptr : accidental_name(note))
    xml_element(xml, "accidental", accidental);
  if (note.Flags & FLAG_TRIPLET) {
    xml_start(xml, "time-modification");
    xml_element(xml, "actual-notes", 3);
    xml_element(xml, "normal-notes", 2);
    xml_end(xml);
  }
  if (event.stem != 0) xml_element(xml, "stem", event.stem > 0 ? "up" : "down");
  write_notehead(xml, note.Head);
  // Levels 1 to 3 are the beams of eighths, 16ths and 32nds.
  for (int level = 0; level < 3; ++level) {
    if (const char* beam = beam_name(event.beams[level])) {
      xml_start(xml, "beam");
      xml_attribute(xml, "number", level + 1);
      xml_text(xml, beam);
      xml_end(xml);
    }
  }
  // A rest on a tablature staff has no string or fret to show.
  write_notations(part, event, marks.tuplet_starts.count(index) != 0, marks.tuplet_stops.count(index) != 0,
                  tab && !rest);
  auto lyric = marks.lyrics.find(index);
  if (lyric != marks.lyrics.end()) {
    xml_start(xml, "lyric");
    xml_attribute(xml, "number", 1);
    xml_element(xml, "syllabic", "single");
    xml_element(xml, "text", lyric->second);
    xml_end(xml);
  }
  xml_end(xml);
}

void write_move(XmlWriter* xml, const char* element, int32_t ticks) {
  // Nothing is written for 0 or less, so a caller can ask for a forward and a backup by opposite
  // differences and get at most one of them.
  if (ticks <= 0) return;
  xml_start(xml, element);
  xml_element(xml, "duration", ticks);
  xml_end(xml);
}

// A key that is not shown is still written, marked as not printed, so that a reader knows the key
// where the page has none.
void write_key(XmlWriter* xml, int32_t m, bool shown) {
  const Measure* measure = measure_record(m);
  if (measure == nullptr || measure->Key == nullptr) return;
  const Key* key = measure->Key;
  xml_start(xml, "key");
  if (!shown) xml_attribute(xml, "print-object", "no");
  // As drawn: seven signs at most.
  xml_element(xml, "fifths", std::clamp(int(key->Sharps) - int(key->Flats), -7, 7));
  xml_element(xml, "mode", key->Minor == 3 ? "minor" : "major");
  xml_end(xml);
}

void write_time(XmlWriter* xml, int32_t m, bool shown) {
  const Measure* measure = measure_record(m);
  if (measure == nullptr || measure->Rhythm == nullptr) return;
  const Rhythm* rhythm = measure->Rhythm;
  // A meter without a positive numerator and denominator is left out.
  if (rhythm->Numerator <= 0 || rhythm->Denominator <= 0) return;
  xml_start(xml, "time");
  if (!shown) xml_attribute(xml, "print-object", "no");
  if (rhythm->Numerator == 4 && rhythm->Denominator == 4) xml_attribute(xml, "symbol", "common");
  xml_element(xml, "beats", rhythm->Numerator);
  xml_element(xml, "beat-type", rhythm->Denominator);
  xml_end(xml);
}

void write_staff_details(XmlWriter* xml, const Part& part) {
  const Dan* dan = MIDI_GetDan(part.staff);
  const Track* track = part.first_track;
  // Six lines are assumed when the staff has no record.
  const int lines = dan != nullptr ? dan->Lines : 6;
  xml_start(xml, "staff-details");
  xml_element(xml, "staff-lines", lines);
  const int transposition = octave_transposition(track);
  for (int line = 1; line <= lines; ++line) {
    // Lines count from the bottom; the first string is the top line.
    const Spelled open = spell_pitch(open_string_pitch(track, lines - line) - transposition, false);
    xml_start(xml, "staff-tuning");
    xml_attribute(xml, "line", line);
    xml_element(xml, "tuning-step", std::string(1, STEP_LETTERS[open.step]));
    if (open.alter != 0) xml_element(xml, "tuning-alter", open.alter);
    xml_element(xml, "tuning-octave", clamp_octave(open.octave));
    xml_end(xml);
  }
  if (track->Capo != 0) xml_element(xml, "capo", track->Capo);
  xml_end(xml);
}

// Writes what changed since the measure before, or everything at the part's start, in the order
// that MusicXML demands. It must run before started is set, and it alone updates part->clef,
// against which later measures are compared.
void write_attributes(Part* part, int32_t m, const Clef& clef) {
  XmlWriter* xml = &part->xml;
  const bool first = !part->started;
  // A percussion staff of the best notation shows no key, nor does its part.
  const bool key = (first || keys_differ(m, m - 1)) && staff_clef(part->staff, m) != CLEF_PERCUSSION;
  const bool time = first || times_differ(m, m - 1);
  const bool clef_changes = first || !(clef == part->clef);
  if (!key && !time && !clef_changes) return;
  const bool tab = clef.sign == ClefSign::Tab;
  xml_start(xml, "attributes");
  // Divisions are the ticks of a quarter note, so lengths in song ticks can be written as
  // durations unchanged.
  if (first) xml_element(xml, "divisions", gSystem->Song->Division);
  if (key) write_key(xml, m, !tab);
  if (time) write_time(xml, m, !tab);
  if (clef_changes) write_clef(xml, clef);
  if (first && tab) write_staff_details(xml, *part);
  xml_end(xml);
  // The early return above can skip this because the clef is the same there.
  part->clef = clef;
}

void write_harmony(XmlWriter* xml, int16_t staff, int32_t m) {
  const char* name = MIDI_GetChordName(staff, m);
  if (name == nullptr) return;
  const std::string text = text_of(name);
  const ChordSymbol chord = parse_chord_name(text);
  // A text without a root letter, such as "N.C.", is shown as plain words above the staff.
  if (!chord.parsed) {
    xml_start(xml, "direction");
    xml_attribute(xml, "placement", "above");
    xml_start(xml, "direction-type");
    xml_element(xml, "words", text);
    xml_end(xml);
    xml_end(xml);
    return;
  }
  xml_start(xml, "harmony");
  xml_attribute(xml, "placement", "above");
  xml_start(xml, "root");
  xml_element(xml, "root-step", std::string(1, chord.root_step));
  if (chord.root_alter != 0) xml_element(xml, "root-alter", chord.root_alter);
  xml_end(xml);
  xml_start(xml, "kind");
  // The text attribute keeps the suffix as the song has it, while the content is the standard
  // kind: "Gsus" shows "sus" and means suspended-fourth.
  xml_attribute(xml, "text", chord.suffix);
  xml_text(xml, chord.kind);
  xml_end(xml);
  if (chord.has_bass) {
    xml_start(xml, "bass");
    xml_element(xml, "bass-step", std::string(1, chord.bass_step));
    if (chord.bass_alter != 0) xml_element(xml, "bass-alter", chord.bass_alter);
    xml_end(xml);
  }
  xml_end(xml);
}

void write_words(XmlWriter* xml, const std::string& text) {
  if (text.empty()) return;
  xml_start(xml, "direction");
  xml_attribute(xml, "placement", "below");
  xml_start(xml, "direction-type");
  xml_element(xml, "words", text);
  xml_end(xml);
  xml_end(xml);
}

void write_barline(XmlWriter* xml, int32_t m) {
  // The last measure is tested first, so the comparison with measure m + 1 is made only where one
  // follows. A change of key or meter there gets a double bar.
  const char* style = is_last_measure(m) ? "light-heavy" : keys_differ(m + 1, m) || times_differ(m + 1, m) ? "light-light"
                                                                                                         : nullptr;
  if (style == nullptr) return;
  xml_start(xml, "barline");
  xml_attribute(xml, "location", "right");
  xml_element(xml, "bar-style", style);
  xml_end(xml);
}

// An octave mark over the notes that follow ("8va" shifts them down from
// their pitches, "8vb" up), or its end.
void write_octave_shift(XmlWriter* xml, uint16_t mark, bool stop) {
  xml_start(xml, "direction");
  xml_attribute(xml, "placement", (mark & FLAG_OTTAVA_ABOVE) ? "above" : "below");
  xml_start(xml, "direction-type");
  xml_start(xml, "octave-shift");
  xml_attribute(xml, "type", stop ? "stop" : (mark & FLAG_OTTAVA_ABOVE) ? "down" : "up");
  // MusicXML gives the span in notes: 8 for one octave, 15 for two.
  xml_attribute(xml, "size", (mark & FLAG_OTTAVA_TWO) ? 15 : 8);
  xml_end(xml);
  xml_end(xml);
  xml_end(xml);
}

// The octave mark in force changes to that of the note (rests keep it).
void change_octave_shift(XmlWriter* xml, uint16_t* in_force, uint16_t mark) {
  if (mark == *in_force) return;
  // The old mark is ended before the new one starts, so that two shifts never overlap.
  if (*in_force != 0) write_octave_shift(xml, *in_force, true);
  if (mark != 0) write_octave_shift(xml, mark, false);
  *in_force = mark;
}

// The voices one after another, each from the measure's start: a gap before
// a note (a track without rests) is a forward, a note starting before the
// voice's place a backup.
void write_voices(Part* part, const StaffMeasure& measure, const Clef& clef, const MeasureMarks& marks) {
  XmlWriter* xml = &part->xml;
  const int32_t start = measure_start(MeasureIndex(measure.measure));
  const int32_t end = start + measure_length(measure.measure);
  // Comparing the first and last event is enough, since the events stand grouped by voice.
  const bool several_voices = !measure.events.empty() && measure.events.back().voice != measure.events.front().voice;
  int32_t cursor = start;
  uint16_t octave_shift = 0;
  for (size_t i = 0; i < measure.events.size(); ++i) {
    const Event& event = measure.events[i];
    if (i > 0 && event.voice != measure.events[i - 1].voice) {
      change_octave_shift(xml, &octave_shift, 0);
      // The voice is filled up to the bar before going back. In a measure of 384 ticks with the
      // cursor at 288 this is a forward of 96 and a backup of 384; if a note ran past the bar, the
      // backup starts from its end instead.
      write_move(xml, "forward", end - cursor);
      cursor = std::max(cursor, end);
      write_move(xml, "backup", cursor - start);
      cursor = start;
    }
    // Further notes of a chord share the place of the first, so they move neither the cursor nor
    // the octave mark.
    if (!event.chord) {
      // A grace note stands at its main note's place, a tick before it.
      const int32_t at = event.note.Time + (is_grace(event.note) ? 1 : 0);
      // At most one of these two writes anything; when the note starts at the cursor both are 0.
      write_move(xml, "forward", at - cursor);
      write_move(xml, "backup", cursor - at);
      // A grace note takes no time, so its main note follows at the same place.
      cursor = at + (is_grace(event.note) ? 0 : MIDI_GetNoteLength(&event.note, 0));
      if (!is_rest(event.note)) change_octave_shift(xml, &octave_shift, uint16_t(event.note.Flags & FLAG_OTTAVA));
    }
    write_note(part, event, clef, marks, i, several_voices);
  }
  change_octave_shift(xml, &octave_shift, 0);
  // The last voice is filled too, so that the part's position ends at the bar line.
  if (!measure.events.empty()) write_move(xml, "forward", end - cursor);
}

void write_measure(Part* part, const StaffMeasure& measure, const Clef& clef, bool new_system) {
  XmlWriter* xml = &part->xml;
  const int32_t m = measure.measure;
  xml_start(xml, "measure");
  xml_attribute(xml, "number", m + 1);
  // No break is written before the part's first measure, where a system begins anyway.
  if (new_system && part->started) {
    xml_start(xml, "print");
    xml_attribute(xml, "new-system", "yes");
    xml_end(xml);
  }
  // Has to come before started is set, as the first measure's full attributes depend on it.
  write_attributes(part, m, clef);
  part->started = true;
  write_harmony(xml, part->staff, m);
  MeasureMarks marks;
  place_lyrics(measure, part->staff, &marks);
  place_tuplets(measure, &marks);
  // Filled in by place_lyrics only when no note could take the words, otherwise empty and not
  // written.
  write_words(xml, marks.unplaced_words);
  write_voices(part, measure, clef, marks);
  write_barline(xml, m);
  xml_end(xml);
}

// ---- the parts and the file ----

[[noreturn]] void fail(const char* message) {
  // The message is a format whose one %s takes the output path; a text too long for the buffer is
  // cut.
  char text[PATH_CAPACITY + 64];
  std::snprintf(text, sizeof text, message, state.path.c_str());
  qexit_status(text, 1);
}

void open_parts() {
  if (state.path.empty()) state.path = musicxml_path();
  state.open = true;
  for (int16_t staff = 0; staff < gSystem->DanCount; ++staff) {
    const std::vector<const Track*> voices = staff_voices(staff);
    // A staff without voices gets no part. Ids count the parts, not the staves: with voices on
    // staves 0 and 2 only, these become P1 and P2.
    if (voices.empty()) continue;
    const Track* track = voices.front();
    Part part;
    part.staff = staff;
    part.first_track = track;
    part.id = "P" + std::to_string(state.parts.size() + 1);
    state.parts.push_back(part);
  }
  // A second loop, because the callback keeps a reference to its part: adding parts to the vector
  // now could move them and leave that reference dangling.
  for (Part& part : state.parts) {
    // A part that outgrows its memory goes on in a work file in TEMP; the
    // run ends after the system that asked for one when none can be made.
    xml_open_fragment(&part.xml, [&part]() -> const char* {
      part.no_work_file = MIDI_SetFileName(part.work_path) == 0;
      return part.no_work_file ? nullptr : part.work_path;
    });
    xml_start(&part.xml, "part");
    xml_attribute(&part.xml, "id", part.id);
  }
}

void end_if_no_work_file(const Part& part) {
  if (part.no_work_file) fail("Cannot create the work files of %s in TEMP.\n");
}

// Runs in two steps. First the reader gets the new measures of all staves together with copies of
// the held ones; then each part writes its held measure and the new ones except the last, which is
// held in turn.
void write_staff_system(int16_t number, int32_t first, int32_t count) {
  if (!state.open) open_parts();
  std::vector<int16_t> staves;
  std::vector<StaffMeasure> held;
  for (Part& part : state.parts) {
    staves.push_back(part.staff);
    held.push_back(part.held);
  }
  std::vector<std::vector<StaffMeasure>> system = read_staff_system(staves, first, count, &held, &state.next_id);
  for (size_t s = 0; s < state.parts.size(); ++s) {
    Part& part = state.parts[s];
    // The copy is written, not part.held, because the reader gets it by pointer and can complete
    // it with what the new system shows. It goes first, to keep the measures in order and
    // part.clef current for measure_clef below. A negative measure number means that nothing is
    // held.
    if (held[s].measure >= 0) write_measure(&part, held[s], part.held_clef, part.held_new_system);
    part.held = StaffMeasure{};
    for (size_t k = 0; k < system[s].size(); ++k) {
      const Clef clef = measure_clef(part, system[s], k);
      // Only the first measure of a system after the first one carries the break.
      const bool new_system = k == 0 && number > 1;
      if (k + 1 == system[s].size()) {
        // Written with the next system, which tells what continues its notes.
        part.held = system[s][k];
        part.held_clef = clef;
        part.held_new_system = new_system;
        continue;
      }
      write_measure(&part, system[s][k], clef, new_system);
    }
    // Checked after the part's measures, since the writer can ask for its work file during any of
    // them.
    end_if_no_work_file(part);
  }
}

void write_credits(XmlWriter* xml) {
  const Song* song = gSystem->Song;
  // Page coordinates in tenths of a staff space: an A4 page, title centred at
  // the top, credits right-aligned below it, as the title block is printed.
  int y = 1560;
  if (song->Title[0] != '\0') {
    xml_start(xml, "credit");
    xml_attribute(xml, "page", 1);
    xml_element(xml, "credit-type", "title");
    xml_start(xml, "credit-words");
    xml_attribute(xml, "default-x", 580);
    xml_attribute(xml, "default-y", y);
    xml_attribute(xml, "font-size", 22);
    xml_attribute(xml, "justify", "center");
    xml_attribute(xml, "valign", "top");
    xml_text(xml, text_of(song->Title));
    xml_end(xml);
    xml_end(xml);
    // The title takes 80 tenths and each credit 40: with a title the credits start at 1480,
    // without one at 1560. Empty credits take no room.
    y -= 80;
  }
  for (const char* credit : {song->Credit1, song->Credit2, song->Credit3}) {
    if (credit[0] == '\0') continue;
    xml_start(xml, "credit");
    xml_attribute(xml, "page", 1);
    xml_start(xml, "credit-words");
    // The page is 1161 wide, so the credits end 80 before its right edge, and the title's 580 is
    // its middle.
    xml_attribute(xml, "default-x", 1081);
    xml_attribute(xml, "default-y", y);
    xml_attribute(xml, "justify", "right");
    xml_attribute(xml, "valign", "top");
    xml_text(xml, text_of(credit));
    xml_end(xml);
    xml_end(xml);
    y -= 40;
  }
}

void write_header(XmlWriter* xml) {
  const Song* song = gSystem->Song;
  xml_start(xml, "work");
  xml_element(xml, "work-title", text_of(song->Title));
  xml_end(xml);
  xml_start(xml, "identification");
  for (const char* credit : {song->Credit1, song->Credit2, song->Credit3})
    if (credit[0] != '\0') xml_element(xml, "creator", text_of(credit));
  xml_start(xml, "encoding");
  xml_element(xml, "software", "korvane");
  xml_end(xml);
  xml_end(xml);
  xml_start(xml, "defaults");
  xml_start(xml, "scaling");
  // 40 tenths are 7.2319 mm, so the page of 1161 x 1642 tenths below comes to about 210 x 297 mm.
  xml_element(xml, "millimeters", "7.2319");
  xml_element(xml, "tenths", 40);
  xml_end(xml);
  xml_start(xml, "page-layout");
  xml_element(xml, "page-height", 1642);
  xml_element(xml, "page-width", 1161);
  xml_end(xml);
  xml_end(xml);
  write_credits(xml);
}

// The staves of a group drawn with one brace (equal names) as a part group.
bool opens_group(size_t index) {
  const Dan* dan = MIDI_GetDan(state.parts[index].staff);
  // A staff that is both first and last of its group stands alone and gets no brace.
  if (dan == nullptr || (dan->DanFlags & DAN_GROUP_FIRST) == 0 || (dan->DanFlags & DAN_GROUP_LAST) != 0) return false;
  // A group cannot open on the last part, where nothing would follow to share the brace.
  return index + 1 < state.parts.size();
}

bool closes_group(size_t index) {
  const Dan* dan = MIDI_GetDan(state.parts[index].staff);
  return dan != nullptr && (dan->DanFlags & DAN_GROUP_LAST) != 0;
}

void write_part_group(XmlWriter* xml, const char* type) {
  xml_start(xml, "part-group");
  xml_attribute(xml, "type", type);
  xml_attribute(xml, "number", 1);
  if (std::strcmp(type, "start") == 0) {
    xml_element(xml, "group-symbol", "brace");
    xml_element(xml, "group-barline", "yes");
  }
  xml_end(xml);
}

// A long name set on the staff's two name lines is the part's whole name.
bool whole_name_on_staff(const Part& part, const Dan* dan) {
  const Track* track = part.first_track;
  // Both name lines must still equal the track's; otherwise the staff shows another name, and that
  // one is used.
  return dan != nullptr && track != nullptr && (track->TrackFlags & TRACK_NAME_ON_TWO_LINES) != 0 &&
         std::strcmp(dan->Name1, track->Name1) == 0 && std::strcmp(dan->Name2, track->Name2) == 0;
}

void write_score_part(XmlWriter* xml, const Part& part) {
  const Dan* dan = MIDI_GetDan(part.staff);
  xml_start(xml, "score-part");
  xml_attribute(xml, "id", part.id);
  if (whole_name_on_staff(part, dan)) {
    xml_element(xml, "part-name", text_of(part.first_track->LongName));
  } else {
    xml_element(xml, "part-name", dan != nullptr ? text_of(dan->Name1) : "");
    if (dan != nullptr && !is_blank(dan->Name2)) xml_element(xml, "part-abbreviation", text_of(dan->Name2));
  }
  // A part of rests only has neither pitched notes nor drum keys and still gets this one
  // instrument.
  if (part.pitched || part.drum_keys.empty()) {
    xml_start(xml, "score-instrument");
    xml_attribute(xml, "id", part.id + "-I0");
    xml_element(xml, "instrument-name", dan != nullptr ? text_of(dan->Name1) : "");
    xml_end(xml);
  }
  for (int key : part.drum_keys) {
    xml_start(xml, "score-instrument");
    xml_attribute(xml, "id", instrument_id(part, key));
    xml_element(xml, "instrument-name", "Drum " + std::to_string(key));
    xml_end(xml);
  }
  // A loop of its own, because MusicXML wants all score-instrument elements before the first
  // midi-instrument.
  for (int key : part.drum_keys) {
    xml_start(xml, "midi-instrument");
    xml_attribute(xml, "id", instrument_id(part, key));
    xml_element(xml, "midi-channel", gSystem->DrumsCh);
    // MusicXML counts these keys from 1 to 128, MIDI from 0.
    xml_element(xml, "midi-unpitched", key + 1);
    xml_end(xml);
  }
  xml_end(xml);
}

void write_part_list(XmlWriter* xml) {
  xml_start(xml, "part-list");
  bool in_group = false;
  for (size_t i = 0; i < state.parts.size(); ++i) {
    if (!in_group && opens_group(i)) {
      write_part_group(xml, "start");
      in_group = true;
    }
    write_score_part(xml, state.parts[i]);
    if (in_group && closes_group(i)) {
      write_part_group(xml, "stop");
      in_group = false;
    }
  }
  // The staff that ends a group may have no voices and so no part; the group is then closed here.
  if (in_group) write_part_group(xml, "stop");
  xml_end(xml);
}

void remove_part_files() {
  for (Part& part : state.parts) {
    // The writer lets go before its file is deleted. Clearing the path afterwards makes a second
    // call harmless.
    xml_discard(&part.xml);
    if (part.work_path[0] != '\0') std::remove(part.work_path);
    part.work_path[0] = '\0';
  }
}

// The file goes under a temporary name until it is complete; the run claims
// its name when the output is chosen.
void claim_file() {
  state.path = musicxml_path();
  if (!claim_output(state.path.c_str())) fail("Cannot create %s\n");
}

void finish_file() {
  // A run that drew no system opened no parts and leaves no file.
  if (!state.open) return;
  for (Part& part : state.parts) {
    // No system follows that could continue its notes, so the held measure is written as it
    // stands.
    if (part.held.measure >= 0) write_measure(&part, part.held, part.held_clef, part.held_new_system);
    part.held = StaffMeasure{};
    end_if_no_work_file(part);
    if (!xml_end_fragment(&part.xml)) fail("Cannot write the work files of %s.\n");
  }
  if (!outfile_open(&state.file, state.path.c_str())) fail("Cannot create %s\n");
  XmlWriter xml;
  xml_open_document(&xml, state.file.stream, "score-partwise", PUBLIC_ID, SYSTEM_ID);
  xml_start(&xml, "score-partwise");
  xml_attribute(&xml, "version", "4.0");
  write_header(&xml);
  // Possible only now that the notes of all parts are written, as they tell which instruments to
  // list.
  write_part_list(&xml);
  for (Part& part : state.parts) xml_copy_fragment(&xml, &part.xml);
  // The commit is tried only when the document was written without error, so an incomplete file
  // does not take the final name.
  if (!xml_close(&xml) || !outfile_commit(&state.file)) fail("Cannot write %s\n");
  remove_part_files();
  state = WriterState{};
}

// The page steps below do nothing, and a text line reports a height of 0; the music arrives
// through the notation sink instead.
void no_page(int16_t) {}
void no_start() {}
void no_attributes(uint32_t) {}
int16_t no_text(const char*) { return 0; }
void no_image(int16_t) {}
void nothing() {}

// Kept outside the state, so that finishing or closing a run does not forget it;
// reset_musicxml_state does.
std::string chosen_path;

}  // namespace

const NotationSink musicxml_notation_sink = {no_start, write_staff_system, finish_file};
const PageSink musicxml_page_sink = {claim_file, no_page, no_attributes, no_text, no_image, nothing, nothing};

void set_musicxml_path(const std::string& path) { chosen_path = path; }

// A path set by set_musicxml_path wins over the option, and the song's file name comes last.
// "songs/tune.mid" gives "tune.musicxml", without the folder; a name that is empty before its last
// dot gives "score.musicxml".
std::string musicxml_path() {
  if (!chosen_path.empty()) return chosen_path;
  // The option parser took -o PATH only with an ending of this output.
  if (!run_options.output_path.empty()) return run_options.output_path;
  const char* name = gSystem != nullptr ? gSystem->MidiFileName : "";
  const char* base = std::strrchr(name, '/');
  base = base == nullptr ? name : base + 1;
  const char* dot = std::strrchr(base, '.');
  std::string stem = dot == nullptr ? std::string(base) : std::string(base, size_t(dot - base));
  return (stem.empty() ? std::string("score") : stem) + ".musicxml";
}

// Also works after a finished run or before any: there are then no parts, and the state is simply
// made new. It drops the work files and the unfinished output, but not the chosen path.
void close_musicxml() {
  remove_part_files();
  outfile_discard(&state.file);
  state = WriterState{};
}

void reset_musicxml_state() {
  close_musicxml();
  chosen_path.clear();
}
