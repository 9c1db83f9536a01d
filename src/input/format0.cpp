/*
 * Turns one track chunk that mixes channels into separate complete chunks. The walk over the
 * source sums the delta times to absolute times, spells out running status and files events with
 * the conductor or with their channel. The chunks are built only after the walk, because whether a
 * channel has a note, and what it is called, may be known as late as the last event. Building
 * turns the absolute times back into deltas, now counted between the events of one chunk. Nothing
 * is kept between calls.
 */
#include "input/format0.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "input/midifile.h"
#include "util/endian.h"

// channel_name indexes this table without a range check, so it relies on the walk recording only
// programs below 128.
const char* const GeneralMidiPrograms[128] = {
    "Acoustic Grand Piano",     // 0
    "Bright Acoustic Piano",    // 1
    "Electric Grand Piano",     // 2
    "Honky-tonk Piano",         // 3
    "Electric Piano 1",         // 4
    "Electric Piano 2",         // 5
    "Harpsichord",              // 6
    "Clavi",                    // 7
    "Celesta",                  // 8
    "Glockenspiel",             // 9
    "Music Box",                // 10
    "Vibraphone",               // 11
    "Marimba",                  // 12
    "Xylophone",                // 13
    "Tubular Bells",            // 14
    "Dulcimer",                 // 15
    "Drawbar Organ",            // 16
    "Percussive Organ",         // 17
    "Rock Organ",               // 18
    "Church Organ",             // 19
    "Reed Organ",               // 20
    "Accordion",                // 21
    "Harmonica",                // 22
    "Tango Accordion",          // 23
    "Acoustic Guitar (nylon)",  // 24
    "Acoustic Guitar (steel)",  // 25
    "Electric Guitar (jazz)",   // 26
    "Electric Guitar (clean)",  // 27
    "Electric Guitar (muted)",  // 28
    "Overdriven Guitar",        // 29
    "Distortion Guitar",        // 30
    "Guitar harmonics",         // 31
    "Acoustic Bass",            // 32
    "Electric Bass (finger)",   // 33
    "Electric Bass (pick)",     // 34
    "Fretless Bass",            // 35
    "Slap Bass 1",              // 36
    "Slap Bass 2",              // 37
    "Synth Bass 1",             // 38
    "Synth Bass 2",             // 39
    "Violin",                   // 40
    "Viola",                    // 41
    "Cello",                    // 42
    "Contrabass",               // 43
    "Tremolo Strings",          // 44
    "Pizzicato Strings",        // 45
    "Orchestral Harp",          // 46
    "Timpani",                  // 47
    "String Ensemble 1",        // 48
    "String Ensemble 2",        // 49
    "SynthStrings 1",           // 50
    "SynthStrings 2",           // 51
    "Choir Aahs",               // 52
    "Voice Oohs",               // 53
    "Synth Voice",              // 54
    "Orchestra Hit",            // 55
    "Trumpet",                  // 56
    "Trombone",                 // 57
    "Tuba",                     // 58
    "Muted Trumpet",            // 59
    "French Horn",              // 60
    "Brass Section",            // 61
    "SynthBrass 1",             // 62
    "SynthBrass 2",             // 63
    "Soprano Sax",              // 64
    "Alto Sax",                 // 65
    "Tenor Sax",                // 66
    "Baritone Sax",             // 67
    "Oboe",                     // 68
    "English Horn",             // 69
    "Bassoon",                  // 70
    "Clarinet",                 // 71
    "Piccolo",                  // 72
    "Flute",                    // 73
    "Recorder",                 // 74
    "Pan Flute",                // 75
    "Blown Bottle",             // 76
    "Shakuhachi",               // 77
    "Whistle",                  // 78
    "Ocarina",                  // 79
    "Lead 1 (square)",          // 80
    "Lead 2 (sawtooth)",        // 81
    "Lead 3 (calliope)",        // 82
    "Lead 4 (chiff)",           // 83
    "Lead 5 (charang)",         // 84
    "Lead 6 (voice)",           // 85
    "Lead 7 (fifths)",          // 86
    "Lead 8 (bass + lead)",     // 87
    "Pad 1 (new age)",          // 88
    "Pad 2 (warm)",             // 89
    "Pad 3 (polysynth)",        // 90
    "Pad 4 (choir)",            // 91
    "Pad 5 (bowed)",            // 92
    "Pad 6 (metallic)",         // 93
    "Pad 7 (halo)",             // 94
    "Pad 8 (sweep)",            // 95
    "FX 1 (rain)",              // 96
    "FX 2 (soundtrack)",        // 97
    "FX 3 (crystal)",           // 98
    "FX 4 (atmosphere)",        // 99
    "FX 5 (brightness)",        // 100
    "FX 6 (goblins)",           // 101
    "FX 7 (echoes)",            // 102
    "FX 8 (sci-fi)",            // 103
    "Sitar",                    // 104
    "Banjo",                    // 105
    "Shamisen",                 // 106
    "Koto",                     // 107
    "Kalimba",                  // 108
    "Bag pipe",                 // 109
    "Fiddle",                   // 110
    "Shanai",                   // 111
    "Tinkle Bell",              // 112
    "Agogo",                    // 113
    "Steel Drums",              // 114
    "Woodblock",                // 115
    "Taiko Drum",               // 116
    "Melodic Tom",              // 117
    "Synth Drum",               // 118
    "Reverse Cymbal",           // 119
    "Guitar Fret Noise",        // 120
    "Breath Noise",             // 121
    "Seashore",                 // 122
    "Bird Tweet",               // 123
    "Telephone Ring",           // 124
    "Helicopter",               // 125
    "Applause",                 // 126
    "Gunshot",                  // 127
};

namespace {

constexpr int CHANNELS = 16;
constexpr int DRUM_CHANNEL = 9;  // channel 10, counted from 0
// Must equal the reader's own NAME_LENGTH, the 16 bytes its name fields hold; otherwise names
// would be divided at a different width from the one they are stored in.
constexpr size_t NAME_LENGTH = 16;

// An event without its delta: `time` counts ticks from the start of the source chunk, and `bytes`
// starts with the status or 0xFF byte. This lets an event move to another chunk without touching
// its neighbours.
struct TimedEvent {
  uint32_t time;
  std::string bytes;
};

// What the walk gathers for one channel. It is filled for silent channels too and dropped at the
// end if has_note is still false.
struct ChannelPart {
  std::vector<TimedEvent> events;
  bool has_note = false;
  int program = -1;   // the first program change, -1 before one
  bool named = false;  // a name was given for the channel
  std::string name;
};

// A variable-length quantity of the full 32 bits (five bytes at most), as the
// reader accumulates it.
std::string vlq(uint32_t value) {
  // The lowest seven bits form the last byte, with the high bit clear; higher groups go in front
  // with it set. 200 gives 0x48, then 0x81 before it: 81 48. Zero still gives one byte.
  std::string bytes(1, char(value & 0x7F));
  for (value >>= 7; value != 0; value >>= 7) bytes.insert(bytes.begin(), char(0x80 | (value & 0x7F)));
  return bytes;
}

std::string meta(uint8_t type, const std::string& data) {
  return std::string(1, char(META_EVENT)) + char(type) + vlq(uint32_t(data.size())) + data;
}

uint32_t remaining(const ChunkCursor& cursor) { return uint32_t(cursor.end - cursor.next); }

// The data of an event of `length` bytes at the cursor, as far as the chunk
// holds it; the cursor moves past the event.
std::string take(ChunkCursor* cursor, uint32_t length) {
  // `length` comes from the file and may exceed what is left, so the cursor stops at the end and
  // never passes it; remaining() would wrap to a huge count otherwise.
  uint32_t available = std::min(length, remaining(*cursor));
  std::string data(reinterpret_cast<const char*>(cursor->next), available);
  cursor->next += available;
  return data;
}

// The name events that open a channel's track: a name longer than a name
// field is cut at a blank into the first name and the second ("Acoustic
// Grand" and "Piano").
std::vector<TimedEvent> name_events(const std::string& name) {
  // The search starts at index 16, so a blank just after 16 full characters still counts.
  // "Electric Guitar (jazz)" has blanks at 8 and 15 and is cut at 15 into "Electric Guitar" and
  // "(jazz)".
  size_t blank = name.size() <= NAME_LENGTH ? std::string::npos : name.rfind(' ', NAME_LENGTH);
  // With no usable blank, or only a leading one that would leave the first name empty, the name
  // stays whole in one event and the reader shortens it.
  if (blank == std::string::npos || blank == 0) return {{0, meta(META_TRACK_NAME, name)}};
  return {{0, meta(META_TRACK_NAME, name.substr(0, blank))}, {0, meta(META_INSTRUMENT_NAME, name.substr(blank + 1))}};
}

std::string channel_name(const ChannelPart& part, int channel) {
  if (part.named) return part.name;
  if (channel == DRUM_CHANNEL) return "Drums";
  // A channel that plays without a program change is named as program 0.
  return GeneralMidiPrograms[part.program < 0 ? 0 : part.program];
}

// A complete "MTrk" chunk of the events in order, opened by `opening` at
// time 0 and closed by an end of track at `end_time`.
std::string chunk_of(const std::vector<TimedEvent>& opening, const std::vector<TimedEvent>& events,
                     uint32_t end_time) {
  std::string body;
  // Carried from the opening list into the events, so both must be in time order. Times 0, 96, 96
  // become deltas 0, 96, 0.
  uint32_t last = 0;
  for (const std::vector<TimedEvent>* list : {&opening, &events}) {
    for (const TimedEvent& event : *list) {
      body += vlq(event.time - last) + event.bytes;
      last = event.time;
    }
  }
  body += vlq(end_time - last) + meta(META_END_OF_TRACK, "");
  uint8_t length[4];
  // The length covers the end of track as well, so it can be written only once the body is
  // complete.
  endian::write32be(length, uint32_t(body.size()));
  return "MTrk" + std::string(reinterpret_cast<const char*>(length), 4) + body;
}

}  // namespace

// The result is never empty and owns copies of the bytes, so the caller can refill the buffer
// behind `chunk` while serving the parts. The length field in the header is not consulted; `size`
// bounds the walk.
std::vector<std::string> split_by_channel(const uint8_t* chunk, uint32_t size) {
  // The size is tested first, so that a shorter input is not read for its four-letter tag.
  if (size < CHUNK_HEADER_SIZE || std::string_view(reinterpret_cast<const char*>(chunk), 4) != "MTrk")
    return {std::string(reinterpret_cast<const char*>(chunk), size)};
  std::vector<TimedEvent> conductor;
  std::array<ChannelPart, CHANNELS> channels;
  ChunkCursor cursor{chunk + CHUNK_HEADER_SIZE, chunk + size};
  uint32_t time = 0;
  uint8_t running_status = 0;
  int prefix = -1;  // the channel named by a channel prefix in force
  // The same walk as the reader's: where it stops, the split stops.
  while (cursor.next < cursor.end) {
    // Added before the end test, so a last delta with no event behind it still lengthens the
    // chunks.
    time += ReadIntMidi(&cursor);
    if (cursor.next >= cursor.end) break;
    uint8_t first_byte = *cursor.next;
    if (first_byte == META_EVENT) {
      ++cursor.next;
      running_status = 0;
      uint8_t type = uint8_t(ReadInt68(&cursor, 1));
      uint32_t length = ReadIntMidi(&cursor);
      std::string data = take(&cursor, length);
      // Not stored, since chunk_of closes each chunk with an end of track of its own.
      if (type == META_END_OF_TRACK) break;
      if (type == META_CHANNEL_PREFIX && data.size() == 1 && uint8_t(data[0]) < CHANNELS) prefix = data[0];
      // The reader ignores channel prefixes, so a name meant for a channel would become the
      // conductor's if it stayed there.
      bool names_channel = (type == META_TRACK_NAME || type == META_INSTRUMENT_NAME) && prefix >= 0;
      if (names_channel) {
        ChannelPart& part = channels[size_t(prefix)];
        // The flag decides, not the text, so an empty first name also stands; later names for the
        // channel are dropped.
        if (!part.named) part.name = data;
        part.named = true;
      } else {
        conductor.push_back({time, meta(type, data)});
      }
      continue;
    }
    if (first_byte & STATUS_BIT) {
      running_status = first_byte;
      ++cursor.next;
    } else if (running_status == 0) {
      ++cursor.next;  // a data byte with no status to belong to
      continue;
    }
    uint8_t status = running_status;
    uint8_t kind = status & STATUS_KIND;
    if (kind == SYSTEM_EXCLUSIVE) {
      if (status != SYSTEM_EXCLUSIVE && status != SYSTEM_EXCLUSIVE_ESCAPE) break;
      uint32_t length = ReadIntMidi(&cursor);
      std::string data = take(&cursor, length);
      // The length is written anew from the bytes held, so an event cut off by the chunk's end
      // stays well formed.
      conductor.push_back({time, char(status) + vlq(uint32_t(data.size())) + data});
      continue;
    }
    uint32_t data_bytes = kind == PROGRAM_CHANGE || kind == CHANNEL_PRESSURE ? 1 : 2;
    if (remaining(cursor) < data_bytes) break;
    // The status is written out even under running status, so each message can be read alone: 90
    // 3C 40 3E 40, deltas left aside, is stored as 90 3C 40 and 90 3E 40.
    std::string message(1, char(status));
    message += take(&cursor, data_bytes);
    prefix = -1;  // a channel message ends the prefix
    ChannelPart& part = channels[status & STATUS_CHANNEL];
    uint8_t first = uint8_t(message[1]);
    // A note-on with velocity 0 is a note-off and does not make the channel sound.
    if (kind == NOTE_ON && data_bytes == 2 && message[2] != 0) part.has_note = true;
    if (kind == PROGRAM_CHANGE && part.program < 0 && first < 128) part.program = first;
    // Kept even before the first note, so that earlier program changes and bends reach the
    // channel's chunk.
    part.events.push_back({time, message});
  }
  // The conductor comes first even without events, and all chunks close at the same final time.
  std::vector<std::string> chunks{chunk_of({}, conductor, time)};
  for (int channel = 0; channel < CHANNELS; ++channel) {
    const ChannelPart& part = channels[size_t(channel)];
    if (part.has_note) chunks.push_back(chunk_of(name_events(channel_name(part, channel)), part.events, time));
  }
  return chunks;
}
