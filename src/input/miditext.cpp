#include "input/miditext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "run/options.h"
#include "song/bars.h"
#include "song/remedies.h"
#include "song/store.h"
#include "util/console.h"
#include "util/fileio.h"
#include "util/qalloc.h"
#include "util/sjis.h"

const char* const KeySequence[16] = {
    "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#", "C#", "G#", "D#", nullptr,
};

// Tried in this order; the first match wins ("小節目" before "小節").
const MidiTextKeywordRow MidiTextKeyword[59] = {
    {"小節目", 6, KW_BAR_SUFFIX},
    {"小節", 4, KW_BARS},
    {"/", 1, KW_STROKE},
    {"拍子", 4, KW_METER_SUFFIX},
    {"Rhythm", 6, KW_RHYTHM},
    {"休符なし", 8, KW_NO_RESTS},
    {"1stName[", 8, KW_NAME1},
    {"2ndName[", 8, KW_NAME2},
    {"段目", 4, KW_ROW_SUFFIX},
    {"の上", 4, KW_ABOVE},
    {"の下", 4, KW_BELOW},
    {"va", 2, KW_OCTAVE_SUFFIX},
    {"Key", 3, KW_KEY},
    {"Track", 5, KW_TRACK},
    {"Wheel", 5, KW_WHEEL},
    {"BendRange", 9, KW_WHEEL},
    {"Drums", 5, KW_DRUMS},
    {"印刷開始小節番号", 16, KW_START_BAR},
    {"Title", 5, KW_TITLE},
    {"Credit1", 7, KW_CREDIT1},
    {"Credit2", 7, KW_CREDIT2},
    {"Credit3", 7, KW_CREDIT3},
    {"COUNT", 5, KW_COUNT},
    {"カウント", 8, KW_COUNT},
    {"ChordName", 9, KW_CHORD_NAME},
    {"コードネーム", 12, KW_CHORD_NAME},
    {"Words", 5, KW_WORDS},
    {"歌詞", 4, KW_WORDS},
    {"最小音符", 8, KW_MINIMUM},
    {"SlurOn", 6, KW_SLUR_ON},
    {"スラーあり", 10, KW_SLUR_ON},
    {"GUITAR", 6, KW_GUITAR},
    {"ギター", 6, KW_GUITAR},
    {"BASS", 4, KW_BASS},
    {"ベース", 6, KW_BASS},
    {"TAB", 3, KW_TAB},
    {"CAPO", 4, KW_CAPO},
    {"カポ", 4, KW_CAPO},
    {"Notation", 8, KW_NOTATION},
    {"記譜", 4, KW_NOTATION},
    {"SecondVoices", 12, KW_SECOND_VOICES},
    {"第二声部", 8, KW_SECOND_VOICES},
    {"RolledChords", 12, KW_ROLLED_CHORDS},
    {"アルペジオ和音", 14, KW_ROLLED_CHORDS},
    {"NoteGrid", 8, KW_NOTE_GRID},
    {"自動最小音符", 12, KW_NOTE_GRID},
    {"SpellByKey", 10, KW_SPELL_BY_KEY},
    {"調による臨時記号", 16, KW_SPELL_BY_KEY},
    {"ClefChanges", 11, KW_CLEF_CHANGES},
    {"音部記号の変更", 14, KW_CLEF_CHANGES},
    {"PercussionClef", 14, KW_PERCUSSION},
    {"打楽器譜表", 10, KW_PERCUSSION},
    {"ClearRests", 10, KW_CLEAR_RESTS},
    {"休符の回避", 10, KW_CLEAR_RESTS},
    {"FittedBeams", 11, KW_FITTED_BEAMS},
    {"連桁の調整", 10, KW_FITTED_BEAMS},
    {"TwoLineNames", 12, KW_TWO_LINE_NAMES},
    {"名前の二行表示", 14, KW_TWO_LINE_NAMES},
    {nullptr, 0, KW_NONE},
};

namespace {

// Matches the first keyword row with this id at the cursor.
bool match(const char*& cursor, int16_t id) {
  for (const MidiTextKeywordRow* row = MidiTextKeyword; row->text != nullptr; ++row)
    if (row->id == id && string_compare(cursor, sj(row->text), row->length) == 0) return true;
  return false;
}

bool is_line_end(char c) { return c == '\0' || c == '\n'; }

// Length of the longest prefix of at most `limit` bytes that does not split a
// double-byte character.
size_t sjis_prefix(const char* text, size_t length, size_t limit) {
  size_t n = 0;
  while (n < length) {
    size_t width = is_sjis_lead(static_cast<unsigned char>(text[n])) && n + 1 < length ? 2 : 1;
    if (n + width > limit) break;
    n += width;
  }
  return n;
}

// The closing ']' on the cursor's line; null when the line has none.
const char* closing_bracket(const char* cursor) {
  for (const char* p = cursor; !is_line_end(*p); ++p)
    if (*p == ']') return p;
  return nullptr;
}

// The text between the next '[' of the cursor's line (after blanks) and the
// following ']'. On success the cursor moves behind the ']'.
bool bracketed_text(const char*& cursor, const char** text, size_t* length) {
  skip_space(cursor);
  const char* open = cursor;
  while (!is_line_end(*open) && *open != '[') ++open;
  if (*open != '[') return false;
  const char* close = closing_bracket(open + 1);
  if (close == nullptr) return false;
  *text = open + 1;
  *length = size_t(close - open - 1);
  cursor = close + 1;
  return true;
}

// Copies up to `capacity - 1` bytes of text into a zero-ended field.
void copy_field(char* field, size_t capacity, const char* text, size_t length) {
  size_t n = sjis_prefix(text, length, capacity - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

Song* song() { return gSystem->Song; }

// Track index of a Track statement's track number: number 1 is the first track
// that holds music, whether or not the file has a separate tempo track.
int32_t track_index_of_number(int16_t number) {
  Track* first = MIDI_GetTrack(0);
  bool first_holds_notes = first != nullptr && first->NoteCount > 0;
  return first_holds_notes ? number - 1 : number;
}

void remake_staves() {
  int16_t largest = -1;
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next)
    largest = std::max<int16_t>(largest, track->DanNo);
  MIDI_InitDan(std::max<int16_t>(int16_t(largest + 1), 1));
}

// Each statement handler reads from behind its keyword, moving the cursor
// as far as it reads, and returns why it ignored the line or a part of it
// (null when it applied everything).
using Problem = const char*;

Problem add_rhythm(const char*& cursor) {
  int16_t bar = get_int(cursor);
  if (!match(cursor, KW_BAR_SUFFIX)) return sj("missing 小節目 after the bar number");
  int16_t numerator = get_int(cursor);
  if (!match(cursor, KW_STROKE)) return "missing / in the time signature";
  int16_t denominator = get_int(cursor);
  if (!match(cursor, KW_METER_SUFFIX)) return sj("missing 拍子 after the time signature");
  // Bar numbers start at 1; a measure must hold at least one beat and fit its
  // 16-bit tick count. Half and whole beats (2/2, 3/1) take division x 4 /
  // denominator ticks, where the quarter-based formula would divide by zero.
  if (bar < 1) return "bar number below 1";
  if (numerator < 1 || numerator > 127 || denominator < 1 || denominator > 127)
    return "time signature out of range (1 to 127 over 1 to 127)";
  int32_t beat = denominator >= 4 ? MIDI_GetDiv(4) / (denominator / 4) : MIDI_GetDiv(denominator);
  int32_t measure_ticks = numerator * beat;
  if (beat < 1 || measure_ticks > INT16_MAX) return "time signature too long or too short for the division";
  Rhythm rhythm{};
  rhythm.StartMeasure = MeasureIndex(bar - 1);
  measure2time(&rhythm.Time, rhythm.StartMeasure, 0, 0);
  rhythm.Numerator = int8_t(numerator);
  rhythm.Denominator = int8_t(denominator);
  rhythm.MeasureTicks = int16_t(measure_ticks);
  rhythm.BeatTicks = int16_t(signature_beat_ticks(numerator, denominator, beat));
  MIDI_AddRhythm(&rhythm);
  return nullptr;
}

// Index in KeySequence of the key name at the cursor, -1 when there is none;
// the cursor moves behind the name.
int16_t key_name_index(const char*& cursor) {
  skip_space(cursor);
  size_t length = cursor[0] != '\0' && (cursor[1] == 'b' || cursor[1] == '#') ? 2 : 1;
  for (int16_t i = 0; KeySequence[i] != nullptr; ++i) {
    if (std::strlen(KeySequence[i]) != length) continue;
    const char* at = cursor;
    if (string_compare(at, KeySequence[i], int16_t(length)) == 0) {
      cursor = at;
      return i;
    }
  }
  return -1;
}

Problem add_key(const char*& cursor) {
  int16_t bar = get_int(cursor);
  if (!match(cursor, KW_BAR_SUFFIX)) return sj("missing 小節目 after the bar number");
  if (bar < 1) return "bar number below 1";
  int16_t index = key_name_index(cursor);
  if (index < 0) return "unknown key name";
  bool minor = *cursor == 'm';
  Key key{};
  measure2time(&key.Time, MeasureIndex(bar - 1), 0, 0);
  key.KeyNo = int8_t(minor ? index - 3 : index);
  key.Minor = minor ? 3 : 0;
  key.Sharps = uint8_t(key.KeyNo > 5 ? key.KeyNo - 5 : 0);
  key.Flats = uint8_t(key.KeyNo < 5 ? 5 - key.KeyNo : 0);
  // Keys of more than seven sharps or flats (G#, D#, Dbm) are not written.
  if (key.Sharps > 7 || key.Flats > 7) return "key of more than seven sharps or flats";
  MIDI_AddKey(&key);
  return nullptr;
}

void copy_track_name(const char*& cursor, char* field) {
  const char* close = closing_bracket(cursor);
  if (close == nullptr) {
    cursor += std::strcspn(cursor, "\n");
    return;
  }
  copy_field(field, 17, cursor, size_t(close - cursor));
  cursor = close + 1;
}

void apply_tablature(const char*& cursor, Track* track) {
  track->TabStrings = uint8_t(get_int(cursor));
  if (match(cursor, KW_STROKE)) track->TabChannel = uint8_t(get_int(cursor));
  if (track->TabChannel < 1 || track->TabChannel > 16) track->TabStrings = 0;
}

// A number followed by "段目" (staff row, optionally "の上"/"の下") or by "va"
// (octave mark). False when neither follows.
bool apply_numbered_item(const char*& cursor, Track* track) {
  int16_t number = get_int(cursor);
  if (match(cursor, KW_ROW_SUFFIX)) {
    // Rows 1 to 127; row 0 hides the track.
    if (number >= 0 && number <= 127) track->DanNo = int8_t(number - 1);
    if (match(cursor, KW_ABOVE))
      track->DanPosition = 1;
    else if (match(cursor, KW_BELOW))
      track->DanPosition = -1;
    return true;
  }
  if (match(cursor, KW_OCTAVE_SUFFIX)) {
    track->Octave = int8_t(number);
    return true;
  }
  return false;
}

// One item of a Track line; false when the item list ends (the cursor is then
// where the item began).
bool apply_track_item(const char*& cursor, Track* track) {
  const char* start = cursor;
  switch (MIDI_CheckKeyword(cursor)) {
    case KW_NO_RESTS: track->TrackFlags |= TRACK_NO_RESTS; return true;
    case KW_NAME1:
      copy_track_name(cursor, track->Name1);
      track->TrackFlags |= TRACK_NAMED;
      return true;
    case KW_NAME2:
      copy_track_name(cursor, track->Name2);
      track->TrackFlags |= TRACK_NAMED;
      return true;
    case KW_SLUR_ON: track->TrackFlags |= TRACK_SLURS; return true;
    case KW_GUITAR:
      track->TrackFlags |= TRACK_GUITAR_OR_BASS;
      track->Clef = 'G';
      return true;
    case KW_BASS:
      track->TrackFlags |= TRACK_GUITAR_OR_BASS;
      track->Clef = 'F';
      return true;
    case KW_TAB: apply_tablature(cursor, track); return true;
    case KW_CAPO: track->Capo = uint8_t(get_int(cursor)); return true;
    case KW_NONE: break;
    default:
      cursor = start;
      return false;
  }
  cursor = start;
  if (apply_numbered_item(cursor, track)) return true;
  cursor = start;
  return false;
}

// True when only blanks (and the carriage return of a CR LF line end) are
// left on the cursor's line; the cursor moves past the blanks.
bool at_line_end(const char*& cursor) {
  skip_space(cursor);
  while (*cursor == '\r') ++cursor;
  return is_line_end(*cursor);
}

// True when only blanks stand before the cursor on its line. The walk back
// never leaves the text: the statement's keyword stands before the cursor.
bool first_on_line(const char* cursor) {
  for (;;) {
    if (cursor[-1] == '\n') return true;
    if (cursor[-1] == ' ' || cursor[-1] == '\t')
      --cursor;
    else if (cursor[-1] == '\x40' && cursor[-2] == '\x81')
      cursor -= 2;
    else
      return false;
  }
}

bool is_statement(int16_t id);

// True when a statement stopped before the end of what it was given: text is
// left on its line, or on the line a backslash continued it to, unless that
// line begins with a statement of its own (which is read as such).
bool rest_is_ignored(const char*& cursor) {
  if (at_line_end(cursor)) return false;
  if (!first_on_line(cursor)) return true;
  const char* keyword = cursor;
  return !is_statement(MIDI_CheckKeyword(keyword));
}

Problem change_dan_info(const char*& cursor) {
  int32_t index = track_index_of_number(get_int(cursor));
  if (index < 0) return "no such track";
  Track* track = index < MIDI_GetTrackCount() ? MIDI_GetTrack(index) : nullptr;
  if (track != nullptr)
    while (apply_track_item(cursor, track)) {
    }
  remake_staves();
  if (track == nullptr) return "no such track";
  return rest_is_ignored(cursor) ? "unknown Track item" : nullptr;
}

Problem change_WheelRange(const char*& cursor) {
  int16_t range = get_int(cursor);
  if (range < 1 || range > 127) return "bend range out of range (1 to 127)";
  song()->WheelRange = range;
  return nullptr;
}

Problem change_DrumsCh(const char*& cursor) {
  gSystem->DrumsCh = uint8_t(get_int(cursor));
  return nullptr;
}

Problem change_StartBar(const char*& cursor) {
  song()->StartBar = get_int(cursor);
  return nullptr;
}

Problem change_CountBars(const char*& cursor) {
  int16_t bars = get_int(cursor);
  if (!match(cursor, KW_BARS)) return sj("missing 小節 after the number of bars");
  if (bars < 0) return "negative number of bars";
  song()->CountBars = bars;
  return nullptr;
}

Problem change_Minimum(const char*& cursor) {
  constexpr int16_t accepted[] = {4, 8, 12, 16, 24, 32, 48, 96};
  int16_t value = get_int(cursor);
  if (std::find(std::begin(accepted), std::end(accepted), value) == std::end(accepted))
    return "not one of 4, 8, 12, 16, 24, 32, 48, 96";
  song()->Minimum = value;
  song()->MinimumGiven = 1;
  return nullptr;
}

// The word after a keyword, in English or Japanese: 1 for the first of the
// pair, 0 for the second, -1 for neither (the cursor then stays).
int8_t word_of(const char*& cursor, const char* first, const char* first_ja, const char* second,
               const char* second_ja) {
  for (const char* word : {first, first_ja})
    if (string_compare(cursor, sj(word), int16_t(std::strlen(sj(word)))) == 0) return 1;
  for (const char* word : {second, second_ja})
    if (string_compare(cursor, sj(word), int16_t(std::strlen(sj(word)))) == 0) return 0;
  return -1;
}

Problem change_Notation(const char*& cursor) {
  int8_t best = word_of(cursor, "best", "最良", "classic", "従来");
  if (best < 0) return sj("neither best nor classic (最良, 従来)");
  remedies_from_option_file.notation = best;
  return nullptr;
}

// A remedy's keyword alone or followed by "on" turns it on, "off" turns it off.
Problem change_remedy(uint32_t bit, const char*& cursor) {
  int8_t on = word_of(cursor, "on", "あり", "off", "なし");
  choose_remedy(&remedies_from_option_file, bit, on != 0);
  if (on < 0 && !at_line_end(cursor)) return sj("neither on nor off (あり, なし): taken as on");
  return nullptr;
}

Problem copy_bracketed_into(const char*& cursor, char* field, size_t capacity) {
  const char* text;
  size_t length;
  if (!bracketed_text(cursor, &text, &length)) return "missing [text]";
  copy_field(field, capacity, text, length);
  return nullptr;
}

Problem change_title(const char*& cursor) { return copy_bracketed_into(cursor, song()->Title, sizeof song()->Title); }

Problem change_credit(int16_t number, const char*& cursor) {
  char* fields[] = {song()->Credit1, song()->Credit2, song()->Credit3};
  return copy_bracketed_into(cursor, fields[number - 1], sizeof song()->Credit1);
}

// A new entry at the end of the list, holding its own copy of the text.
void append_entry(ChordNameEntry** list, int16_t dan, const char* text, size_t length) {
  ChordNameEntry* entry = qalloc_record<ChordNameEntry>();
  if (entry == nullptr) return;
  entry->Text = static_cast<char*>(qalloc(length + 1));
  if (entry->Text == nullptr) {
    qfree(entry);
    return;
  }
  std::memcpy(entry->Text, text, length);
  entry->DanNo = dan;
  while (*list != nullptr) list = &(*list)->Next;
  *list = entry;
}

// Row "段目", then pairs of bar and bracketed text, into the chord-name or the
// lyric list of each bar's measure.
Problem add_bar_texts(const char*& cursor, ChordNameEntry* Measure::*list) {
  int16_t dan = int16_t(get_int(cursor) - 1);
  if (!match(cursor, KW_ROW_SUFFIX)) return sj("missing 段目 after the staff number");
  if (dan < 0) return "staff number below 1";
  Problem problem = nullptr;
  for (const char* pair = cursor; int16_t bar = get_int(cursor); pair = cursor) {
    const char* text;
    size_t length;
    if (!bracketed_text(cursor, &text, &length)) {
      cursor = pair;
      return "bar number without [text]";
    }
    if (bar < 1) {
      problem = "bar number below 1";
      continue;
    }
    MIDI_SetMeasureCount(bar);
    Measure* measure = MIDI_GetMeasure(bar - 1);
    if (measure != nullptr) append_entry(&(measure->*list), dan, text, length);
  }
  if (rest_is_ignored(cursor)) return "bar number and [text] expected";
  return problem;
}

Problem change_ChordName(const char*& cursor) { return add_bar_texts(cursor, &Measure::ChordNames); }
Problem change_Words(const char*& cursor) { return add_bar_texts(cursor, &Measure::Words); }

using StatementHandler = Problem (*)(const char*& cursor);

struct Statement {
  int16_t id;
  StatementHandler handler;
};

// The statements of the second pass (time signatures have a pass of their own).
constexpr Statement Statements[] = {
    {KW_KEY, add_key},
    {KW_TRACK, change_dan_info},
    {KW_WHEEL, change_WheelRange},
    {KW_DRUMS, change_DrumsCh},
    {KW_START_BAR, change_StartBar},
    {KW_TITLE, change_title},
    {KW_CREDIT1, [](const char*& cursor) { return change_credit(1, cursor); }},
    {KW_CREDIT2, [](const char*& cursor) { return change_credit(2, cursor); }},
    {KW_CREDIT3, [](const char*& cursor) { return change_credit(3, cursor); }},
    {KW_COUNT, change_CountBars},
    {KW_CHORD_NAME, change_ChordName},
    {KW_WORDS, change_Words},
    {KW_MINIMUM, change_Minimum},
    {KW_NOTATION, change_Notation},
    {KW_SECOND_VOICES, [](const char*& cursor) { return change_remedy(REMEDY_SECOND_VOICES, cursor); }},
    {KW_ROLLED_CHORDS, [](const char*& cursor) { return change_remedy(REMEDY_ROLLED_CHORDS, cursor); }},
    {KW_NOTE_GRID, [](const char*& cursor) { return change_remedy(REMEDY_NOTE_GRID, cursor); }},
    {KW_SPELL_BY_KEY, [](const char*& cursor) { return change_remedy(REMEDY_SPELL_BY_KEY, cursor); }},
    {KW_CLEF_CHANGES, [](const char*& cursor) { return change_remedy(REMEDY_CLEF_CHANGES, cursor); }},
    {KW_PERCUSSION, [](const char*& cursor) { return change_remedy(REMEDY_PERCUSSION, cursor); }},
    {KW_CLEAR_RESTS, [](const char*& cursor) { return change_remedy(REMEDY_CLEAR_RESTS, cursor); }},
    {KW_FITTED_BEAMS, [](const char*& cursor) { return change_remedy(REMEDY_FITTED_BEAMS, cursor); }},
    {KW_TWO_LINE_NAMES, [](const char*& cursor) { return change_remedy(REMEDY_TWO_LINE_NAMES, cursor); }},
};

StatementHandler statement_handler(int16_t id) {
  for (const Statement& statement : Statements)
    if (statement.id == id) return statement.handler;
  return nullptr;
}

bool is_statement(int16_t id) { return id == KW_RHYTHM || statement_handler(id) != nullptr; }

constexpr size_t SHOWN_LINE_BYTES = 100;

// The line at the cursor as a warning shows it: without its line end, cut
// to SHOWN_LINE_BYTES.
std::string shown_line(const char* line) {
  size_t length = std::strcspn(line, "\n");
  while (length > 0 && line[length - 1] == '\r') --length;
  size_t shown = sjis_prefix(line, length, SHOWN_LINE_BYTES);
  return std::string(line, shown) + (shown < length ? "..." : "");
}

bool is_blank_line(const char* line) { return at_line_end(line); }

// Runs one pass over the lines: each line's first keyword chooses the handler,
// which reads from behind the keyword; reading goes on at the line after it.
// `reports` says whether a line without a handler is reported (the second
// pass); a line that a handler read on into after a backslash is not.
template <typename Choose>
void run_pass(const char* text, Choose choose, bool reports, std::vector<OptionWarning>* warnings) {
  const char* read_until = text;
  int32_t number = 1;
  for (const char* line = text; *line != '\0';) {
    const char* start = line;
    int16_t id = MIDI_CheckKeyword(line);
    Problem problem = nullptr;
    if (StatementHandler handler = choose(id)) {
      const char* cursor = line;
      problem = handler(cursor);
      read_until = std::max(read_until, cursor);
    } else if (reports && id != KW_RHYTHM && start >= read_until && !is_blank_line(start)) {
      problem = "unknown keyword";
    }
    if (problem != nullptr) warnings->push_back({number, problem, shown_line(start)});
    MIDI_GoToNextLine(line);
    // A line that begins with a backslash runs on into the next one.
    number += int32_t(std::count(start, line, '\n'));
  }
}

// The file's text in Shift-JIS: a file saved as UTF-8 (with Japanese text in it)
// is converted, a leading byte-order mark dropped.
std::string option_text_in_sjis(const char* bytes, int32_t size) {
  std::string_view text(bytes, size_t(size));
  if (!is_utf8_with_non_ascii(text)) return std::string(text);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return utf8_to_sjis(text);
}

// Why an option file that is there could not be read; null when there is
// none or it is empty, neither of which is an error.
const char* unreadable_reason(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? nullptr : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (S_ISREG(st.st_mode) && st.st_size == 0) return nullptr;
  int fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  return "cannot be read";
}

// A path as a warning shows it: the console takes Shift-JIS, and a name in
// UTF-8 is converted so that it comes out as it was given.
std::string shown_path(const char* path) {
  return is_utf8_with_non_ascii(path) ? utf8_to_sjis(path) : std::string(path);
}

}  // namespace

void MIDI_GoToNextLine(const char*& cursor) {
  while (*cursor != '\0' && *cursor != '\n') ++cursor;
  if (*cursor == '\n') ++cursor;
}

void skip_space(const char*& cursor) {
  for (;;) {
    unsigned char c = static_cast<unsigned char>(cursor[0]);
    if (c == ' ' || c == '\t') {
      ++cursor;
    } else if (c == 0x81 && static_cast<unsigned char>(cursor[1]) == 0x40) {
      cursor += 2;
    } else if (c == '\\') {
      MIDI_GoToNextLine(cursor);
    } else {
      return;
    }
  }
}

int16_t string_compare(const char*& cursor, const char* text, int16_t length) {
  skip_space(cursor);
  for (int16_t i = 0; i < length; ++i) {
    unsigned char want = static_cast<unsigned char>(text[i]);
    unsigned char have = static_cast<unsigned char>(cursor[i]);
    if (have == '\0') return -1;
    bool letter = (want >= 'A' && want <= 'Z') || (want >= 'a' && want <= 'z');
    if (letter ? (want | 0x20) != (have | 0x20) : want != have) return -1;
  }
  cursor += length;
  return 0;
}

int16_t MIDI_CheckKeyword(const char*& cursor) {
  for (const MidiTextKeywordRow* row = MidiTextKeyword; row->text != nullptr; ++row)
    if (string_compare(cursor, sj(row->text), row->length) == 0) return row->id;
  return KW_NONE;
}

int16_t get_int(const char*& cursor) {
  skip_space(cursor);
  bool negative = false;
  if (*cursor == '-' || *cursor == '+') {
    negative = *cursor == '-';
    ++cursor;
    skip_space(cursor);
  }
  int16_t value = 0;
  while (*cursor >= '0' && *cursor <= '9') {
    value = int16_t(value * 10 + (*cursor - '0'));
    ++cursor;
  }
  return negative ? int16_t(-value) : value;
}

std::vector<OptionWarning> apply_miditext(char* text) {
  text[std::strcspn(text, "\x1A")] = '\0';
  std::vector<OptionWarning> warnings;
  run_pass(text, [](int16_t id) -> StatementHandler { return id == KW_RHYTHM ? add_rhythm : nullptr; }, false,
           &warnings);
  run_pass(text, statement_handler, true, &warnings);
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const OptionWarning& a, const OptionWarning& b) { return a.line < b.line; });
  return warnings;
}

int16_t read_miditext() {
  // The option file sits beside the MIDI file, its name in any letter case.
  char option_name[PATH_CAPACITY];
  std::snprintf(option_name, sizeof option_name, "%s", gSystem->MidiFileName);
  make_fn(option_name, "txt", PATH_CAPACITY);
  int32_t size = 0;
  if (char* loaded = loadfile(option_name, &size)) {
    std::string text = option_text_in_sjis(loaded, size);
    qfree(loaded);
    std::vector<OptionWarning> warnings = apply_miditext(text.data());
    if (!run_options.quiet)
      for (const OptionWarning& warning : warnings)
        console_error(shown_path(option_name) + ":" + std::to_string(warning.line) + ": " + warning.reason + ": " +
                      warning.text + "\n");
  } else if (const char* reason = unreadable_reason(option_name); reason != nullptr && !run_options.quiet) {
    console_error(shown_path(option_name) + ": " + reason + "\n");
  }
  Song* s = song();
  if (s->StartBar > 0)
    --s->StartBar;
  else
    s->StartBar = s->CountBars;
  return 0;
}
