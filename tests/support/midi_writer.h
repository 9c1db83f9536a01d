// Builds Standard MIDI Files for tests: track bodies of events with delta
// times (running status optional), meta and system exclusive events, chunks
// whose length fields are computed or given, and whole files. Raw bytes and
// explicit lengths make malformed files as easily as sound ones.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A variable-length quantity: 7 bits per byte, most significant group first.
std::string midi_vlq(uint32_t value);
std::string midi_be16(uint16_t value);
std::string midi_be32(uint32_t value);

class MidiTrackWriter {
 public:
  // With running status on, a channel status byte equal to the previous one is
  // left out. Meta and system exclusive events cancel running status.
  explicit MidiTrackWriter(bool running_status = false) : running_status_(running_status) {}

  // Channels are 1..16 as the program counts them.
  MidiTrackWriter& note_on(uint32_t delta, int channel, int key, int velocity);
  MidiTrackWriter& note_off(uint32_t delta, int channel, int key, int velocity = 64);
  // value 0..16383, 8192 is the centre.
  MidiTrackWriter& bend(uint32_t delta, int channel, int value);
  // A channel message: status byte and data bytes.
  MidiTrackWriter& channel_event(uint32_t delta, uint8_t status, std::initializer_list<uint8_t> data);
  MidiTrackWriter& meta(uint32_t delta, uint8_t type, const std::string& data);
  MidiTrackWriter& sysex(uint32_t delta, uint8_t status, const std::string& data);
  MidiTrackWriter& name(uint32_t delta, const std::string& text) { return meta(delta, 0x03, text); }
  MidiTrackWriter& tempo(uint32_t delta, uint32_t microseconds_per_quarter);
  // Denominator as the exponent of 2 (2 for a quarter).
  MidiTrackWriter& time_signature(uint32_t delta, int numerator, int denominator_exponent);
  MidiTrackWriter& key_signature(uint32_t delta, int sharps_or_flats, int minor);
  MidiTrackWriter& end_of_track(uint32_t delta = 0) { return meta(delta, 0x2F, ""); }
  // Bytes appended as they are (a delta time is not added).
  MidiTrackWriter& raw(const std::string& bytes);

  const std::string& body() const { return body_; }
  // The whole "MTrk" chunk with its computed length.
  std::string chunk() const;

 private:
  void status(uint8_t status_byte);
  bool running_status_;
  uint8_t last_status_ = 0;
  std::string body_;
};

// A chunk with its length computed from the body.
std::string midi_chunk(const std::string& type, const std::string& body);
// A chunk whose length field says `length`, whatever the body holds.
std::string midi_chunk_with_length(const std::string& type, uint32_t length, const std::string& body);
// The "MThd" chunk with a 6-byte body.
std::string midi_header(uint16_t format, uint16_t tracks, uint16_t division);
// A file of the given format and division holding the tracks in order; the
// header announces as many tracks as are given.
std::string midi_file(uint16_t format, uint16_t division, const std::vector<MidiTrackWriter>& tracks);
