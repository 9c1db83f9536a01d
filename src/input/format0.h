// Format-0 files: the one track chunk split by channel into the track chunks
// the reader takes from a format-1 file. The MIDI reader calls it after the
// header of a format-0 file; the General MIDI program names that name the
// channels' tracks are here too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The General MIDI program names, by program number 0..127.
extern const char* const GeneralMidiPrograms[128];

// Splits a whole track chunk (its 8-byte header and body) into complete
// "MTrk" chunks: first the conductor, with every meta and system exclusive
// event, then one chunk for each channel that has a note, in channel order,
// with that channel's messages. A channel's chunk is named by the first
// track or instrument name given for it (after a channel prefix), else by its
// first General MIDI program ("Drums" for channel 10). The events keep their
// times; where the reader would stop parsing the chunk, the split stops too.
// A chunk that is not "MTrk" is returned as it is, alone.
std::vector<std::string> split_by_channel(const uint8_t* chunk, uint32_t size);
