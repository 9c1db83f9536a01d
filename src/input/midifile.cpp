#include "input/midifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/format0.h"
#include "run/exit.h"
#include "song/bars.h"
#include "song/notes.h"
#include "util/console.h"
#include "util/endian.h"
#include "util/fileio.h"
#include "util/prefixcounts.h"
#include "util/qalloc.h"
#include "util/sjis.h"
#include "util/workcount.h"

namespace {

constexpr uint32_t READ_BUFFER_SIZE = 65520;
constexpr uint32_t HEADER_BODY_SIZE = 6;
constexpr int16_t MIN_DIVISION = 24;
constexpr int16_t MAX_DIVISION = 8191;
constexpr int16_t DEFAULT_WHEEL_RANGE = 3;
constexpr int16_t MAX_WHEEL_RANGE = 127;
constexpr int16_t INITIAL_STEM = 70;
constexpr size_t NAME_LENGTH = 16;
constexpr int DUMP_BYTES = 20;

constexpr const char* NOT_FOUND = "Not found MIDI File.\n";
constexpr const char* NOT_STANDARD = "This is NOT standard MIDI file.\n";
constexpr const char* UNSUPPORTED_DIVISION = "This standard MIDI file has an unsupported time division.\n";

// Tick differences wrap at 32 bits like the tick counter itself.
int32_t ticks_between(int32_t from, int32_t to) { return int32_t(int64_t(to) - from); }

ChunkBuffer read_buffer{};
// Byte offset of the next chunk in the file; wider than the file can be so
// that a huge chunk length cannot wrap it.
int64_t file_position = 0;
// The message of a file in another format (it must outlive qexit's use).
char format_message[80];
// The chunks a format-0 file's one track is split into, served in place of the
// file's chunks, from the next one on.
std::vector<std::string> split_chunks;
size_t next_split_chunk = 0;

// State of the track chunk being parsed.
// A note added in this chunk, in a slot numbered by the order in which notes
// were added. Its index in the track's list is `base` less the notes deleted
// since the slots were last numbered that were added before it. The slots of
// ended notes are given up from time to time (reclaim_ended_slots), so that
// the reader holds records for the notes sounding together, not for every
// note of the track.
struct SoundingNote {
  Note* note;
  int32_t base;
  bool sounding;
};

// The notes deleted since the slots were last numbered: 1 for each deleted
// slot.
struct DeletionCounts {
  PrefixCounts by_slot;
  int32_t total;
};

// The sounding notes of one channel, for the pitch bends.
struct ChannelSounding {
  std::vector<uint32_t> notes;     // slots in list order; ended ones are dropped by the next walk
  std::vector<uint32_t> unmarked;  // slots that may lack the bend-between flag
  uint64_t continued_at;           // moment of the last walk that continued the channel's notes
  uint64_t marked_at;              // moment of the last walk that marked them as between
};

// The sounding notes of one key, on any channel, for the note-offs.
struct KeySounding {
  std::vector<uint32_t> notes;  // slots in list order; ended ones are dropped by the next note-off
  uint64_t closed_at;           // moment of the last note-off of the key
};

struct TrackParse {
  Track* track;
  uint32_t time;
  // Counts the changes of `time`: two events share a moment when no delta
  // between them is non-zero.
  uint64_t moment;
  uint8_t running_status;
  int16_t bend[16];
  std::vector<SoundingNote> notes;
  int32_t sounding_count;
  DeletionCounts deleted;
  ChannelSounding channels[16];
  KeySounding keys[256];
};

// Slots are renumbered once at least this many exist and fewer than half of
// them still sound: each renumbering then costs no more than the slots added
// since the last one.
constexpr size_t MIN_SLOTS_TO_RECLAIM = 1024;
constexpr uint32_t NO_SLOT = UINT32_MAX;

// The MIDI file, open from the first chunk to the last.
int midi_fd = -1;

void release_read_buffer() {
  if (read_buffer.data != nullptr) qfree(read_buffer.data);
  read_buffer = ChunkBuffer{};
  split_chunks.clear();
  split_chunks.shrink_to_fit();
  next_split_chunk = 0;
  if (midi_fd >= 0) close(midi_fd);
  midi_fd = -1;
}

// Opened without waiting, so that a FIFO or a device cannot block the run;
// only a regular file is a MIDI file to read.
void open_midi_file(const char* name) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    qexit_status(NOT_FOUND, 1);
  }
  midi_fd = fd;
}

int64_t midi_file_size() {
  struct stat st;
  return fstat(midi_fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

// Reads `size` bytes at the offset; false when the file holds fewer.
bool read_at(int64_t offset, uint8_t* buffer, uint32_t size) {
  for (uint32_t done = 0; done < size;) {
    ssize_t n = pread(midi_fd, buffer + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += uint32_t(n);
  }
  return true;
}

void allocate_read_buffer(ChunkBuffer* buffer, uint32_t capacity) {
  auto* data = static_cast<uint8_t*>(qalloc(capacity));
  if (data == nullptr) qexit("Memory allocation error.");
  if (buffer->data != nullptr) qfree(buffer->data);
  buffer->data = data;
  buffer->capacity = capacity;
  buffer->size = 0;
}

uint32_t remaining(const ChunkCursor* cursor) { return uint32_t(cursor->end - cursor->next); }

void skip(ChunkCursor* cursor, uint32_t count) { cursor->next += std::min(count, remaining(cursor)); }

// Copies a text event into a 17-byte name field, cut to 16 bytes.
void store_name(char* field, const uint8_t* text, uint32_t length) {
  size_t n = std::min<size_t>(length, NAME_LENGTH);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// A name longer than its field is kept whole beside it (cut after the last
// whole character that the long name holds), for the names set on two lines.
void store_long_name(Track* track, const uint8_t* text, uint32_t length) {
  size_t n = 0;
  if (length > NAME_LENGTH) {
    for (size_t at = 0; at < length && text[at] != 0;) {
      const size_t end = is_sjis_lead(text[at]) && at + 1 < length && text[at + 1] != 0 ? at + 2 : at + 1;
      if (end > LONG_NAME_SIZE - 1) break;
      n = at = end;
    }
  }
  std::memcpy(track->LongName, text, n);
  track->LongName[n] = '\0';
}

void take_track_name(Track* track, const uint8_t* text, uint32_t length) {
  if (track->Name1[0] == '\0') {
    store_name(track->Name1, text, length);
    store_long_name(track, text, length);
  } else if (track->Name2[0] == '\0') {
    std::memcpy(track->Name2, track->Name1, sizeof track->Name2);
    store_name(track->Name1, text, length);
    store_long_name(track, text, length);
  }
}

void take_instrument_name(Track* track, const uint8_t* text, uint32_t length) {
  if (track->Name2[0] == '\0') store_name(track->Name2, text, length);
}

void take_tempo(const uint8_t* data, uint32_t length) {
  if (length != 3) return;
  uint32_t microseconds = (uint32_t(data[0]) << 16) | (uint32_t(data[1]) << 8) | data[2];
  if (microseconds == 0) return;
  gSystem->Song->Tempo = int16_t(60000000 / microseconds);
}

// Ticks of one beat of a note value: division x 4 / denominator, which for a
// quarter or shorter equals division / (denominator / 4).
int32_t note_value_ticks(int32_t denominator) { return gSystem->Song->Division * 4 / denominator; }

void take_time_signature(uint32_t time, const uint8_t* data, uint32_t length) {
  if (length != 4) return;
  int numerator = data[0];
  int exponent = data[1];
  if (numerator == 0 || numerator > INT8_MAX || exponent > 6) return;
  int32_t denominator = 1 << exponent;
  int32_t beat_ticks = note_value_ticks(denominator);
  int32_t measure_ticks = numerator * beat_ticks;
  // A bar longer than the 16-bit measure length cannot be counted.
  if (measure_ticks > INT16_MAX) return;

  Rhythm rhythm{};
  rhythm.Time = int32_t(time);
  // The bars are counted from the signature in force at the event's time. A
  // signature written inside a bar (some programs put it where the bar's
  // closing rest begins) takes effect at the next bar line, so that no bar is
  // counted under two signatures; at a bar line that already has one, the
  // later event replaces it.
  const Rhythm* base = MIDI_RhythmStartedBy(rhythm.Time);
  if (base != nullptr) {
    int32_t base_measure = base->Numerator * note_value_ticks(base->Denominator);
    if (base_measure > 0) {
      int32_t offset = ticks_between(base->Time, rhythm.Time);
      int32_t bars = offset / base_measure;
      if (offset % base_measure != 0) {
        ++bars;
        rhythm.Time = int32_t(int64_t(base->Time) + int64_t(bars) * base_measure);
      }
      rhythm.StartMeasure = MeasureIndex(base->StartMeasure + bars);
    }
  }
  rhythm.Numerator = int8_t(numerator);
  rhythm.Denominator = int8_t(denominator);
  rhythm.MeasureTicks = int16_t(measure_ticks);
  rhythm.BeatTicks = int16_t(signature_beat_ticks(numerator, denominator, beat_ticks));
  MIDI_AddRhythm(&rhythm);
}

void take_key_signature(uint32_t time, const uint8_t* data, uint32_t length) {
  if (length != 2) return;
  int sf = int8_t(data[0]);
  if (sf < -7 || sf > 7) return;
  Key key{};
  key.Time = int32_t(time);
  key.KeyNo = int8_t(sf + 5);
  key.Minor = data[1] != 0 ? 3 : 0;
  key.Sharps = uint8_t(sf >= 0 ? sf : 0);
  key.Flats = uint8_t(sf < 0 ? -sf : 0);
  MIDI_AddKey(&key);
}

// Shows the bytes of an event the reader does not know, from its 0xFF byte.
void report_unexpected(const uint8_t* event, const uint8_t* end) {
  std::string text = "unexpected data found : ";
  int count = int(std::min<ptrdiff_t>(DUMP_BYTES, end - event));
  char hex[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, "%x ", event[i]);
    text += hex;
  }
  console_write(text);
}

// Handles a meta event whose data lies at the cursor; returns false at the end
// of the track.
bool meta_event(TrackParse* parse, ChunkCursor* cursor, const uint8_t* event) {
  uint8_t type = uint8_t(ReadInt68(cursor, 1));
  uint32_t length = ReadIntMidi(cursor);
  const uint8_t* data = cursor->next;
  uint32_t available = std::min(length, remaining(cursor));
  switch (type) {
    case META_SEQUENCE_NUMBER:
    case META_COPYRIGHT:
    case META_LYRIC:
    case META_MARKER:
    case META_CUE_POINT:
    case META_CHANNEL_PREFIX:
    case META_SMPTE_OFFSET:
      break;
    case META_TEXT:
    case META_TRACK_NAME:
      take_track_name(parse->track, data, available);
      break;
    case META_INSTRUMENT_NAME:
      take_instrument_name(parse->track, data, available);
      break;
    case META_END_OF_TRACK:
      return false;
    case META_TEMPO:
      if (available == length) take_tempo(data, length);
      break;
    case META_TIME_SIGNATURE:
      if (available == length) take_time_signature(parse->time, data, length);
      break;
    case META_KEY_SIGNATURE:
      if (available == length) take_key_signature(parse->time, data, length);
      break;
    default:
      report_unexpected(event, cursor->end);
      break;
  }
  skip(cursor, length);
  return true;
}

void count_new_slot(DeletionCounts* counts) { append_count(&counts->by_slot, 0); }

void count_deletion(DeletionCounts* counts, size_t slot) {
  add_count(&counts->by_slot, slot, 1);
  ++counts->total;
}

int32_t list_index(const TrackParse* parse, uint32_t slot) {
  return parse->notes[slot].base - counts_below(parse->deleted.by_slot, slot);
}

void end_sounding(TrackParse* parse, SoundingNote* entry) {
  entry->sounding = false;
  --parse->sounding_count;
}

// Keeps the slots of a list that still sound, under their new numbers.
void renumber_slots(std::vector<uint32_t>* slots, const std::vector<uint32_t>& renumbered) {
  size_t kept = 0;
  for (uint32_t slot : *slots)
    if (renumbered[slot] != NO_SLOT) (*slots)[kept++] = renumbered[slot];
  slots->resize(kept);
}

// Gives up the slots of ended notes once they are most of them: the sounding
// notes take new slots in the same order, each with its list index as it
// stands, and the deletion counts start again from none.
void reclaim_ended_slots(TrackParse* parse) {
  const size_t slots = parse->notes.size();
  if (slots < MIN_SLOTS_TO_RECLAIM || slots < 2 * size_t(parse->sounding_count)) return;
  std::vector<uint32_t> renumbered(slots, NO_SLOT);
  std::vector<SoundingNote> kept;
  kept.reserve(size_t(parse->sounding_count));
  for (uint32_t slot = 0; slot < slots; ++slot) {
    const SoundingNote& entry = parse->notes[slot];
    if (!entry.sounding) continue;
    renumbered[slot] = uint32_t(kept.size());
    kept.push_back({entry.note, list_index(parse, slot), true});
  }
  parse->notes.swap(kept);
  parse->deleted = DeletionCounts{};
  for (size_t i = 0; i < parse->notes.size(); ++i) count_new_slot(&parse->deleted);
  for (ChannelSounding& channel : parse->channels) {
    renumber_slots(&channel.notes, renumbered);
    renumber_slots(&channel.unmarked, renumbered);
  }
  for (KeySounding& key : parse->keys) renumber_slots(&key.notes, renumbered);
}

// A sounding note always carries its channel's current bend offset (a note-on
// takes it, a bend to a new offset gives it to every sounding note of the
// channel or continues the note), so that offset is stored only when the note
// stops sounding.
void store_bend(const TrackParse* parse, Note* note) { note->Bend = int8_t(parse->bend[note->Channel - 1]); }

// Registers the note just appended at `index` as sounding.
void add_sounding(TrackParse* parse, int32_t index) {
  Note* note = MIDI_GetAppendPosition();
  uint32_t slot = uint32_t(parse->notes.size());
  parse->notes.push_back({note, index + parse->deleted.total, true});
  ++parse->sounding_count;
  count_new_slot(&parse->deleted);
  ChannelSounding* channel = &parse->channels[note->Channel - 1];
  channel->notes.push_back(slot);
  channel->unmarked.push_back(slot);
  parse->keys[uint8_t(note->Pitch)].notes.push_back(slot);
}

// Appends a sounding note for a note-on.
void note_on(TrackParse* parse, uint8_t channel, uint8_t key, uint8_t velocity) {
  Note note;
  init_note(&note);
  note.Time = int32_t(parse->time);
  note.Channel = uint8_t(channel + 1);
  note.Pitch = int8_t(key);
  note.Velocity = velocity;
  note.Bend = int8_t(parse->bend[channel]);
  note.Stem = INITIAL_STEM;
  add_sounding(parse, insert_note(parse->track, -1, &note));
}

// Gives every sounding note of the key its length, in list order; a
// continuation note that never sounded is dropped. Afterwards every sounding
// note of the key started now and continues nothing, and so does every note of
// the key added at this moment (a bend continues only notes that started
// before), so a further note-off at this moment changes nothing.
void note_off(TrackParse* parse, uint8_t key) {
  KeySounding* sounding = &parse->keys[key];
  if (sounding->closed_at == parse->moment) return;
  sounding->closed_at = parse->moment;
  work_count.steps += sounding->notes.size();
  size_t kept = 0;
  std::vector<uint32_t> dropped;
  for (uint32_t slot : sounding->notes) {
    SoundingNote* entry = &parse->notes[slot];
    if (!entry->sounding) continue;
    Note* note = entry->note;
    note->Length = ticks_between(note->Time, int32_t(parse->time));
    if (note->Length == 0 && note->Link == 0) {
      sounding->notes[kept++] = slot;
      continue;
    }
    end_sounding(parse, entry);
    if (note->Length != 0)
      store_bend(parse, note);
    else
      dropped.push_back(slot);
  }
  sounding->notes.resize(kept);
  // The dropped continuations go last to first: each deletion renumbers the
  // links after it, and the continuations lie at the end of the list. The
  // links end on the same notes in either order.
  for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
    delete_note(parse->track, list_index(parse, *it), parse->notes[*it].note);
    count_deletion(&parse->deleted, *it);
  }
}

int16_t wheel_range() {
  int16_t range = gSystem->Song->WheelRange;
  return range >= 1 && range <= MAX_WHEEL_RANGE ? range : DEFAULT_WHEEL_RANGE;
}

// Ends each sounding note of the channel that started before now, from the
// last to the first, and continues it in a linked note at the new offset; the
// continuations appended meanwhile are not visited. Afterwards every sounding
// note of the channel started now, so a further walk at this moment has
// nothing to do.
void continue_channel(TrackParse* parse, uint8_t channel, int8_t previous, bool between) {
  ChannelSounding* sounding = &parse->channels[channel];
  if (sounding->continued_at == parse->moment) return;
  sounding->continued_at = parse->moment;
  work_count.steps += sounding->notes.size();
  Track* track = parse->track;
  int32_t time = int32_t(parse->time);
  std::vector<uint32_t> walked;
  walked.swap(sounding->notes);
  std::vector<uint32_t> kept;
  for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
    SoundingNote* entry = &parse->notes[*it];
    if (!entry->sounding) continue;
    Note* note = entry->note;
    if (note->Time == time) {
      kept.push_back(*it);
      continue;
    }
    note->Bend = previous;
    Note continuation = *note;
    continuation.Bend = int8_t(parse->bend[channel]);
    continuation.Time = time;
    continuation.Length = 0;
    continuation.Link = int16_t(list_index(parse, *it) - track->NoteCount);
    if (between) continuation.Flags |= FLAG_BEND_BETWEEN;
    note->Length = ticks_between(note->Time, time);
    end_sounding(parse, entry);
    add_sounding(parse, insert_note(track, -1, &continuation));
  }
  std::reverse(kept.begin(), kept.end());
  kept.insert(kept.end(), sounding->notes.begin(), sounding->notes.end());
  sounding->notes.swap(kept);
}

// Sets the bend-between flag of each sounding note of the channel that started
// before now. The flag is never cleared, so a marked note leaves the list of
// notes to mark; a further walk at this moment has nothing to do.
void mark_channel(TrackParse* parse, uint8_t channel) {
  ChannelSounding* sounding = &parse->channels[channel];
  if (sounding->marked_at == parse->moment || sounding->continued_at == parse->moment) return;
  sounding->marked_at = parse->moment;
  work_count.steps += sounding->unmarked.size();
  int32_t time = int32_t(parse->time);
  size_t kept = 0;
  for (uint32_t slot : sounding->unmarked) {
    const SoundingNote& entry = parse->notes[slot];
    if (!entry.sounding) continue;
    if (entry.note->Time == time)
      sounding->unmarked[kept++] = slot;
    else
      entry.note->Flags |= FLAG_BEND_BETWEEN;
  }
  sounding->unmarked.resize(kept);
}

// A bend to a new whole-semitone offset ends each sounding note of the channel
// and continues it in a linked note at the new offset; a note that started now
// only takes the offset. A bend to the offset in force changes nothing but the
// bend-between flag.
void pitch_bend(TrackParse* parse, uint8_t channel, uint8_t lsb, uint8_t msb) {
  int32_t value = msb * 128 + lsb;
  int16_t range = wheel_range();
  int32_t quarters = value / ((8192 / range) / 4);
  bool between = quarters % 4 == 1 || quarters % 4 == 2;
  int16_t offset = int16_t((quarters + 2) / 4 - range);
  int8_t previous = int8_t(parse->bend[channel]);
  parse->bend[channel] = offset;
  if (parse->track->DanNo == -1) return;
  if (int8_t(offset) != previous)
    continue_channel(parse, channel, previous, between);
  else if (between)
    mark_channel(parse, channel);
}

// The notes still sounding at the end of the chunk take their bend offset.
void store_sounding_bends(TrackParse* parse) {
  for (const SoundingNote& entry : parse->notes)
    if (entry.sounding) store_bend(parse, entry.note);
}

// Parses one channel or system message with the running status in force;
// returns false when the rest of the chunk cannot be parsed.
bool channel_message(TrackParse* parse, ChunkCursor* cursor) {
  uint8_t status = parse->running_status;
  uint8_t kind = status & STATUS_KIND;
  uint8_t channel = status & STATUS_CHANNEL;
  if (kind == SYSTEM_EXCLUSIVE) {
    if (status != SYSTEM_EXCLUSIVE && status != SYSTEM_EXCLUSIVE_ESCAPE) return false;
    skip(cursor, ReadIntMidi(cursor));
    return true;
  }
  uint32_t data_bytes = kind == PROGRAM_CHANGE || kind == CHANNEL_PRESSURE ? 1 : 2;
  if (remaining(cursor) < data_bytes) return false;
  uint8_t first = uint8_t(ReadInt68(cursor, 1));
  uint8_t second = data_bytes == 2 ? uint8_t(ReadInt68(cursor, 1)) : 0;
  bool collects = parse->track->DanNo != -1;
  if (kind == NOTE_ON && second > 0) {
    if (collects) note_on(parse, channel, first, second);
  } else if (kind == NOTE_OFF || kind == NOTE_ON) {
    if (collects) note_off(parse, first);
  } else if (kind == PITCH_BEND) {
    pitch_bend(parse, channel, first, second);
  }
  return true;
}

// Octave marks and guitar or bass clefs move the written pitch; the bend
// offset in force at the note's start is added as well.
void transpose_notes(Track* track) {
  const int t = octave_transposition(track);
  for (Note* note = track->NoteList; note != nullptr; note = note->Next)
    note->Pitch = int8_t(std::clamp(note->Pitch + t + note->Bend, 0, 127));
}

void prepare_tracks() {
  int16_t count = MIDI_GetTrackCount();
  for (int16_t i = 0; i < count; ++i) {
    Track* track = MIDI_GetTrack(i);
    track->Name1[0] = '\0';
    track->Name2[0] = '\0';
    track->LongName[0] = '\0';
    track->DanPosition = 0;
    // A staff number is 8 bits wide: tracks past the 128th are not printed.
    track->DanNo = i <= INT8_MAX ? int8_t(i) : int8_t(-1);
  }
  MIDI_InitDan(int16_t(count - 1));
}

// The byte lengths of the characters of a Shift-JIS text, one by one: the
// end of the character that starts at `at`.
size_t character_end(const char* text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  return is_sjis_lead(lead) && text[at + 1] != '\0' ? at + 2 : at + 1;
}

bool is_blank_at(const char* text, size_t at) {
  return text[at] == ' ' || (static_cast<unsigned char>(text[at]) == 0x81 && static_cast<unsigned char>(text[at + 1]) == 0x40);
}

size_t blank_length(const char* text, size_t at) { return text[at] == ' ' ? 1 : 2; }

// Where the first line of a long name ends: at the last blank that leaves it
// within a name field, else after the last whole character that fits.
size_t first_line_end(const char* text) {
  size_t last_fit = 0, last_blank = 0;
  for (size_t at = 0; text[at] != '\0';) {
    if (at > 0 && is_blank_at(text, at) && at <= NAME_LENGTH) last_blank = at;
    const size_t end = character_end(text, at);
    if (end > NAME_LENGTH) break;
    last_fit = end;
    at = end;
  }
  return last_blank > 0 ? last_blank : last_fit;
}

// Copies the whole characters of text[from, to) that fit a name field.
void copy_line(char (&field)[17], const char* text, size_t from) {
  size_t at = from;
  while (text[at] != '\0') {
    const size_t end = character_end(text, at);
    if (end - from > NAME_LENGTH) break;
    at = end;
  }
  while (at > from && text[at - 1] == ' ') --at;
  std::memcpy(field, text + from, at - from);
  field[at - from] = '\0';
}

}  // namespace

void set_long_name_on_two_lines(Track* track) {
  const char* text = track->LongName;
  if (text[0] == '\0' || std::strncmp(track->Name1, text, NAME_LENGTH) != 0) return;
  size_t end = first_line_end(text);
  char first[17];
  std::memcpy(first, text, end);
  first[end] = '\0';
  while (end > 0 && first[end - 1] == ' ') first[--end] = '\0';
  size_t second = end;
  while (text[second] != '\0' && is_blank_at(text, second)) second += blank_length(text, second);
  std::memcpy(track->Name1, first, sizeof first);
  copy_line(track->Name2, text, second);
  track->TrackFlags |= TRACK_NAME_ON_TWO_LINES;
}

int octave_transposition(const Track* track) {
  int t = 0;
  switch (track->Octave) {
    case 8:
      t = 12;
      break;
    case 15:
      t = 24;
      break;
    case -8:
      t = -12;
      break;
    case -15:
      t = -24;
      break;
    default:
      break;
  }
  if (track->TrackFlags & TRACK_GUITAR_OR_BASS) t += 12;
  return t;
}

uint32_t ReadInt68(ChunkCursor* cursor, int16_t n) {
  uint32_t value = 0;
  for (int16_t i = 0; i < n && cursor->next < cursor->end; ++i) value = (value << 8) | *cursor->next++;
  return value;
}

uint32_t ReadIntMidi(ChunkCursor* cursor) {
  uint32_t value = 0;
  while (cursor->next < cursor->end) {
    uint8_t byte = *cursor->next++;
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

namespace {

// Settles System's MidiFileName before the first read: the name as given when
// it exists (in any letter case: song.midi, SONG.MID), else the name with the
// extension "mid". The file is opened then and read from that descriptor to
// the last chunk; anything but a regular file ends the run with "Not found
// MIDI File." and exit status 1.
void resolve_midi_file_name() {
  char* name = gSystem->MidiFileName;
  if (!dos_resolve_case(name, PATH_CAPACITY)) make_fn(name, "mid", PATH_CAPACITY);
  open_midi_file(name);
}

// Copies the next chunk of the split format-0 track into the buffer.
void serve_split_chunk(ChunkBuffer* buffer) {
  const std::string& chunk = split_chunks[next_split_chunk++];
  if (chunk.size() > buffer->capacity) allocate_read_buffer(buffer, uint32_t(chunk.size()));
  std::memcpy(buffer->data, chunk.data(), chunk.size());
  buffer->size = uint32_t(chunk.size());
}

// A format-0 file: its one track chunk becomes the conductor and a track per
// channel, which the reader then takes one after the other like the chunks of
// a format-1 file.
void split_single_track() {
  MIDI_ReadNextBlock(&read_buffer);
  split_chunks = split_by_channel(read_buffer.data, read_buffer.size);
  next_split_chunk = 0;
  MIDI_AddTrack(int16_t(split_chunks.size()));
}

}  // namespace

int16_t MIDI_ReadNextBlock(ChunkBuffer* buffer) {
  if (next_split_chunk < split_chunks.size()) {
    serve_split_chunk(buffer);
    return 0;
  }
  if (file_position + CHUNK_HEADER_SIZE > INT32_MAX || !read_at(file_position, buffer->data, CHUNK_HEADER_SIZE))
    qexit_status(NOT_FOUND, 1);
  uint32_t length = endian::read32be(buffer->data + 4);
  int64_t body_start = file_position + CHUNK_HEADER_SIZE;
  // A chunk that runs past the end of the file is taken as far as it goes.
  int64_t in_file = std::max<int64_t>(0, midi_file_size() - body_start);
  uint32_t body = uint32_t(std::min<int64_t>(length, in_file));
  if (CHUNK_HEADER_SIZE + body > buffer->capacity) {
    uint8_t header[CHUNK_HEADER_SIZE];
    std::memcpy(header, buffer->data, CHUNK_HEADER_SIZE);
    allocate_read_buffer(buffer, CHUNK_HEADER_SIZE + body);
    std::memcpy(buffer->data, header, CHUNK_HEADER_SIZE);
  }
  if (body > 0 && !read_at(body_start, buffer->data + CHUNK_HEADER_SIZE, body)) body = 0;
  buffer->size = CHUNK_HEADER_SIZE + body;
  file_position = body_start + length;
  return 0;
}

void CheckHeaderBlock(const ChunkBuffer* buffer) {
  if (std::memcmp(buffer->data, "MThd", 4) != 0) qexit(NOT_STANDARD);
  if (buffer->size < CHUNK_HEADER_SIZE + HEADER_BODY_SIZE) qexit(NOT_STANDARD);
  const uint8_t* body = buffer->data + CHUNK_HEADER_SIZE;
  Song* song = gSystem->Song;
  song->Format = int16_t(endian::read16be(body));
  if (song->Format != 0 && song->Format != 1) {
    std::snprintf(format_message, sizeof format_message, "This standard MIDI file is NOT format1 BUT format%d.\n",
                  song->Format);
    qexit(format_message);
  }
  int16_t announced = int16_t(endian::read16be(body + 2));
  // A format-0 file's tracks are made when its one track is split.
  if (song->Format == 1) MIDI_AddTrack(announced);
  int16_t division = int16_t(endian::read16be(body + 4));
  // Time-code divisions are negative; too few ticks leave the 96th note none,
  // too many overflow the 16-bit tick arithmetic.
  if (division < MIN_DIVISION || division > MAX_DIVISION) qexit(UNSUPPORTED_DIVISION);
  song->Division = division;
  if (announced < 1 || (song->Format == 1 && MIDI_GetTrackCount() < 1)) qexit(NOT_STANDARD);
}

int32_t CheckTrackBlock(const ChunkBuffer* buffer, Track* track) {
  if (buffer->size < CHUNK_HEADER_SIZE || std::memcmp(buffer->data, "MTrk", 4) != 0) return 0;
  TrackParse parse{};
  parse.track = track;
  parse.moment = 1;
  ChunkCursor cursor{buffer->data + CHUNK_HEADER_SIZE, buffer->data + buffer->size};
  while (cursor.next < cursor.end) {
    uint32_t delta = ReadIntMidi(&cursor);
    // An event past the last tick a time can hold ends the track, as any
    // other bad data does: every later step counts ticks in 32 signed bits.
    if (uint64_t(parse.time) + delta > uint64_t(INT32_MAX)) break;
    parse.time += delta;
    if (delta != 0) ++parse.moment;
    if (cursor.next >= cursor.end) break;
    const uint8_t* event = cursor.next;
    if (*event == META_EVENT) {
      ++cursor.next;
      parse.running_status = 0;
      if (!meta_event(&parse, &cursor, event)) break;
      continue;
    }
    if (*event & STATUS_BIT) {
      parse.running_status = *event;
      ++cursor.next;
    } else if (parse.running_status == 0) {
      ++cursor.next;  // a data byte with no status to belong to
      continue;
    }
    reclaim_ended_slots(&parse);
    if (!channel_message(&parse, &cursor)) break;
  }
  store_sounding_bends(&parse);
  return int32_t(cursor.next - buffer->data);
}

int16_t read_midifile(int16_t track_number) {
  if (track_number == 0) {
    release_read_buffer();
    file_position = 0;
    resolve_midi_file_name();
    allocate_read_buffer(&read_buffer, READ_BUFFER_SIZE);
    MIDI_ReadNextBlock(&read_buffer);
    CheckHeaderBlock(&read_buffer);
    if (gSystem->Song->Format == 0) split_single_track();
    prepare_tracks();
  }
  MIDI_ReadNextBlock(&read_buffer);
  Track* track = MIDI_GetTrack(track_number);
  if (track != nullptr) {
    track->NoteCount = 0;
    MIDI_SetCurrentTrackNo(track_number);
    CheckTrackBlock(&read_buffer, track);
    if (track->NoteList != nullptr) {
      transpose_notes(track);
    } else {
      if (track_number == 0)
        for (Track* t = gSystem->TrackList; t != nullptr; t = t->Next)
          if (t->DanNo >= 0) t->DanNo = int8_t(t->DanNo - 1);
      track->TrackFlags |= TRACK_NO_RESTS;
    }
  }
  if (track_number >= MIDI_GetTrackCount() - 1) release_read_buffer();
  return 0;
}

void reset_midifile_state() {
  release_read_buffer();
  file_position = 0;
}
