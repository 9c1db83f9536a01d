/*
 * Assembles Standard MIDI Files as byte strings. The event methods of MidiTrackWriter append to
 * one body and return the writer for chaining; chunk wraps that body, and midi_file puts the
 * header in front of the chunks. The end-of-track event is not added automatically, so the caller
 * decides whether a track has one.
 */
#include "support/midi_writer.h"

std::string midi_vlq(uint32_t value) {
  // The last byte has its top bit clear and each byte put before it has it set: 480 becomes 83 60,
  // and 0 is the single byte 00.
  std::string groups(1, char(value & 0x7F));
  while ((value >>= 7) != 0) groups.insert(groups.begin(), char(0x80 | (value & 0x7F)));
  return groups;
}

std::string midi_be16(uint16_t value) { return {char(value >> 8), char(value & 0xFF)}; }

std::string midi_be32(uint32_t value) {
  return {char(value >> 24), char((value >> 16) & 0xFF), char((value >> 8) & 0xFF), char(value & 0xFF)};
}

void MidiTrackWriter::status(uint8_t status_byte) {
  // last_status_ starts at 0, which no channel status byte equals, so the first event always
  // writes its status.
  if (!running_status_ || status_byte != last_status_) body_ += char(status_byte);
  last_status_ = status_byte;
}

MidiTrackWriter& MidiTrackWriter::channel_event(uint32_t delta, uint8_t status_byte,
                                                std::initializer_list<uint8_t> data) {
  body_ += midi_vlq(delta);
  status(status_byte);
  for (uint8_t byte : data) body_ += char(byte);
  return *this;
}

MidiTrackWriter& MidiTrackWriter::note_on(uint32_t delta, int channel, int key, int velocity) {
  // Channel 10 gives status byte 0x99, since the low four bits count from 0.
  return channel_event(delta, uint8_t(0x90 | (channel - 1)), {uint8_t(key), uint8_t(velocity)});
}

MidiTrackWriter& MidiTrackWriter::note_off(uint32_t delta, int channel, int key, int velocity) {
  return channel_event(delta, uint8_t(0x80 | (channel - 1)), {uint8_t(key), uint8_t(velocity)});
}

MidiTrackWriter& MidiTrackWriter::bend(uint32_t delta, int channel, int value) {
  // The low seven bits go first: the centre, 8192, is sent as 00 40.
  return channel_event(delta, uint8_t(0xE0 | (channel - 1)), {uint8_t(value & 0x7F), uint8_t((value >> 7) & 0x7F)});
}

MidiTrackWriter& MidiTrackWriter::meta(uint32_t delta, uint8_t type, const std::string& data) {
  body_ += midi_vlq(delta);
  body_ += char(0xFF);
  body_ += char(type);
  body_ += midi_vlq(uint32_t(data.size()));
  body_ += data;
  // Forgetting the status makes the next channel event write its own again, even if it is the
  // same.
  last_status_ = 0;
  return *this;
}

MidiTrackWriter& MidiTrackWriter::sysex(uint32_t delta, uint8_t status_byte, const std::string& data) {
  body_ += midi_vlq(delta);
  body_ += char(status_byte);
  body_ += midi_vlq(uint32_t(data.size()));
  body_ += data;
  last_status_ = 0;
  return *this;
}

MidiTrackWriter& MidiTrackWriter::tempo(uint32_t delta, uint32_t microseconds_per_quarter) {
  // The tempo field has three bytes, so the top one is dropped: 600000 becomes 09 27 C0.
  return meta(delta, 0x51, midi_be32(microseconds_per_quarter).substr(1));
}

MidiTrackWriter& MidiTrackWriter::time_signature(uint32_t delta, int numerator, int denominator_exponent) {
  return meta(delta, 0x58, {char(numerator), char(denominator_exponent), char(24), char(8)});
}

MidiTrackWriter& MidiTrackWriter::key_signature(uint32_t delta, int sharps_or_flats, int minor) {
  return meta(delta, 0x59, {char(int8_t(sharps_or_flats)), char(minor)});
}

MidiTrackWriter& MidiTrackWriter::raw(const std::string& bytes) {
  // last_status_ stays as it was, so with running status on, the next event may still leave out
  // its status byte.
  body_ += bytes;
  return *this;
}

std::string MidiTrackWriter::chunk() const { return midi_chunk("MTrk", body_); }

std::string midi_chunk(const std::string& type, const std::string& body) {
  return midi_chunk_with_length(type, uint32_t(body.size()), body);
}

std::string midi_chunk_with_length(const std::string& type, uint32_t length, const std::string& body) {
  return type + midi_be32(length) + body;
}

std::string midi_header(uint16_t format, uint16_t tracks, uint16_t division) {
  return midi_chunk("MThd", midi_be16(format) + midi_be16(tracks) + midi_be16(division));
}

std::string midi_file(uint16_t format, uint16_t division, const std::vector<MidiTrackWriter>& tracks) {
  std::string file = midi_header(format, uint16_t(tracks.size()), division);
  for (const MidiTrackWriter& track : tracks) file += track.chunk();
  return file;
}
