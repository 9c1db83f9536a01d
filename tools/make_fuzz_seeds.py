#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/.

Regenerate with: python3 tools/make_fuzz_seeds.py (after tools/make_example.py)
Small valid inputs and malformed ones for each target.
"""
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
corpus = os.path.join(root, "fuzz", "corpus")


def save(target, name, data):
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
    with open(os.path.join(corpus, target, name), "wb") as f:
        f.write(data)


def chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + body


def header(fmt=1, tracks=2, division=480):
    return chunk(b"MThd", struct.pack(">HHH", fmt, tracks, division))


def vlq(value):
    """A variable-length quantity of any 32-bit value (five bytes above 2^28)."""
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def timed_notes(*notes):
    """A track of (delta to the note-on, key, delta to its note-off) notes."""
    body = b""
    for on_delta, key, off_delta in notes:
        body += vlq(on_delta) + bytes([0x90, key, 0x60]) + vlq(off_delta) + bytes([0x80, key, 0])
    return chunk(b"MTrk", body + b"\x00\xff\x2f\x00")


tempo_track = chunk(b"MTrk", b"\x00\xff\x51\x03\x07\xa1\x20\x00\xff\x58\x04\x03\x02\x18\x08"
                    b"\x00\xff\x59\x02\xfe\x01\x00\xff\x2f\x00")
notes = (b"\x00\xff\x03\x04Lead\x00\x90\x3c\x60\x83\x60\x80\x3c\x00\x00\x90\x40\x60\x00\x43\x60"
         b"\x81\x70\xe0\x00\x50\x81\x70\x80\x40\x00\x00\x43\x00\x00\xff\x2f\x00")
note_track = chunk(b"MTrk", notes)
demo = open(os.path.join(root, "examples", "demo.mid"), "rb").read()
demo_text = open(os.path.join(root, "examples", "demo.txt"), "rb").read()

midi_seeds = {
    "small.mid": header() + tempo_track + note_track,
    "demo.mid": demo,
    "format0.mid": header(fmt=0, tracks=1) + note_track,
    # Channels 1, 3 and 10 in one track, a channel prefix naming channel 3.
    "format0-channels.mid": header(fmt=0, tracks=1) + chunk(
        b"MTrk", b"\x00\xff\x51\x03\x07\xa1\x20\x00\xc0\x18\x00\xff\x20\x01\x02\x00\xff\x03\x04Lead"
        b"\x00\x90\x3c\x60\x00\x99\x24\x50\x60\x92\x48\x40\x00\xf0\x03\x7e\x09\xf7"
        b"\x60\x80\x3c\x00\x00\x89\x24\x00\x81\x40\x82\x48\x00\x00\xff\x2f\x00"),
    "truncated-header.mid": header()[:10],
    "truncated-track.mid": header() + tempo_track + note_track[:20],
    "length-past-end.mid": header() + b"MTrk\x00\x01\x00\x00" + notes,
    "timecode.mid": header(division=0xE728) + note_track,
    "running-status.mid": header(tracks=1) + chunk(b"MTrk", b"\x00\x3c\x60\x10\x3c\x00\x00\xff\x2f\x00"),
    "long-delta.mid": header(tracks=1) + chunk(b"MTrk", b"\xff\xff\xff\xff\x7f\x90\x3c\x60\x00\xff\x2f\x00"),
}
# Times near the end of the signed 32-bit tick range: notes that reach or pass
# 2^31 - 1, a delta that would wrap the count, a note held past the end.
LAST_TICK = 0x7FFFFFFF
tick_seeds = {
    "tick-giant-deltas.mid": header() + tempo_track + timed_notes(*[(0x0FFFFFFF, 60 + i, 480) for i in range(9)]),
    "tick-at-2-31.mid": header() + tempo_track + timed_notes((0, 60, 480), (0x80000000 - 480, 62, 480)),
    "tick-last.mid": header() + tempo_track + timed_notes((0, 60, 480), (LAST_TICK - 960 - 100, 62, 100),
                                                          (0, 64, 1)),
    "tick-wrap.mid": header() + tempo_track + timed_notes((0, 60, 480), (0xFFFFFFFF, 62, 480)),
    # A note held for 0x90000000 ticks (a length the tick count wraps to a huge
    # negative one) and a note struck a tick after it that could take its start.
    "tick-held-past-the-end.mid": header() + tempo_track + chunk(
        b"MTrk", b"\x00\x90\x3c\x60\x01\x90\x3e\x60" + vlq(480) + b"\x80\x3e\x00" + vlq(0x90000000 - 481) +
        b"\x80\x3c\x00\x00\xff\x2f\x00"),
}
midi_seeds.update(tick_seeds)
for name, data in midi_seeds.items():
    save("midi_reader", name, data)

option_seeds = {
    "demo.txt": demo_text,
    "rhythm.txt": "Rhythm 3小節目 6/8拍子\nKey 2小節目 F#m\nCOUNT 1小節\n最小音符 24\n".encode("cp932"),
    "track.txt": b"Track 2 1stName[Piano] 2ndName[RH] 1\x92\x69\x96\xda\x82\xcc\x8f\xe3 SlurOn -8va TAB 4/3 CAPO 2\n",
    "unbalanced.txt": b"Title[never closed\nCredit1 no bracket]\nChordName 1\x92\x69\x96\xda 1[C \\\n 2[G]\n",
}
for name, data in option_seeds.items():
    save("option_file", name, data)


def bmp(width, height, rows):
    stride = (width + 31) // 32 * 4
    pixels = b"".join(r.ljust(stride, b"\x00")[:stride] for r in reversed(rows))
    head = b"BM" + struct.pack("<IIIIiiHHIIIIII", 62 + len(pixels), 0, 62, 40, width, height, 1, 1, 0, 0, 0, 0, 0, 0)
    return head + b"\x00\x00\x00\x00\xff\xff\xff\x00" + pixels


def ih_header(magic, width, height):
    return struct.pack("<H", magic) + struct.pack(">hhhhh", 400, width, height, 0, 0) + b"\x00" * 4


image_seeds = {
    "small.bmp": bmp(16, 2, [b"\x0f\xf0", b"\xff\x00"]),
    "raw.img": ih_header(0x6D62, 16, 2) + b"\x80\x01\xff\x00",
    "short.img": b"\x00\x00" + struct.pack("<HH", 16, 2) + b"\x80\x01\xff\x00",
    # One MH row of 16 dots: white 8 (10011), black 8 (000101), then EOL.
    "row.mh": ih_header(0x01D1, 16, 1) + bytes([0b10011000, 0b10100000, 0x00, 0x01]),
    "runs.cmp": ih_header(0x04C0, 32, 4) + b"\x00" * 4 + struct.pack("<HHHHHHHH", 1, 3, 2, 10, 20, 0, 0xFFFF, 0),
}
for name, data in image_seeds.items():
    save("image_loader", name, data)

save("conversion", "demo", demo + b"\xff\xffTXT" + demo_text)
save("conversion", "demo-best", demo + b"\xff\xffTXT" + demo_text + b"\nNotation best\n")


def played_track():
    """A held bass under swung eighths, then a rolled chord and a 32nd run."""
    events = []  # (tick, on, key)
    for bar in range(2):
        start = bar * 1920
        events += [(start, 1, 36), (start + 1900, 0, 36)]
        for k in range(8):
            at = start + k // 2 * 480 + (290 if k % 2 else 5)
            events += [(at, 1, 60 + k), (at + 170, 0, 60 + k)]
    for n, key in enumerate((55, 59, 62, 67)):
        events += [(3840 + 15 * n, 1, key), (4300, 0, key)]
    for n in range(6):
        events += [(4320 + 60 * n, 1, 72 + n), (4370 + 60 * n, 0, 72 + n)]
    events.sort(key=lambda e: (e[0], e[1]))
    body, now = b"", 0
    for tick, on, key in events:
        delta = tick - now
        now = tick
        vlq = bytes([delta & 0x7F])
        while delta > 0x7F:
            delta >>= 7
            vlq = bytes([0x80 | (delta & 0x7F)]) + vlq
        body += vlq + bytes([0x90 if on else 0x80, key, 0x50 if on else 0])
    return chunk(b"MTrk", body + b"\x00\xff\x2f\x00")


save("conversion", "played-best", header() + tempo_track + played_track() + b"\xff\xffTXT" + b"Notation best\n")


def track_of(name, events):
    """A track chunk named `name` of (tick, on, channel, key) events."""
    events = sorted(events, key=lambda e: (e[0], e[1]))
    body, now = b"\x00\xff\x03" + bytes([len(name)]) + name, 0
    for tick, on, channel, key in events:
        delta = tick - now
        now = tick
        vlq = bytes([delta & 0x7F])
        while delta > 0x7F:
            delta >>= 7
            vlq = bytes([0x80 | (delta & 0x7F)]) + vlq
        body += vlq + bytes([(0x90 if on else 0x80) | (channel - 1), key, 0x50 if on else 0])
    return chunk(b"MTrk", body + b"\x00\xff\x2f\x00")


def engraving_tracks():
    """A bass climbing five octaves in eighths under a long name, and drums in
    two voices: clef changes, octave marks, rests of two voices, names on two lines."""
    bass = []
    for n, key in enumerate(list(range(26, 100, 5)) + list(range(100, 26, -7))):
        bass += [(240 * n, 1, 2, key), (240 * n + 200, 0, 2, key)]
    drums = []
    for beat in range(16):
        drums += [(480 * beat, 1, 10, 36 if beat % 2 == 0 else 38), (480 * beat + 230, 0, 10, 36 if beat % 2 == 0 else 38)]
        drums += [(480 * beat + 240, 1, 10, 42), (480 * beat + 470, 0, 10, 42)]
    return track_of(b"Left hand of the piano part", bass) + track_of(b"Drums", drums)


save("conversion", "engraving-best", header(tracks=3) + tempo_track + engraving_tracks() + b"\xff\xffTXT" +
     b"Notation best\n")
save("conversion", "small", header() + tempo_track + note_track)
# The shapes that end their track at the end of the tick range; a note that
# stays within it makes a piece of the most measures, too slow to fuzz.
for name in ("tick-at-2-31.mid", "tick-wrap.mid", "tick-held-past-the-end.mid"):
    save("conversion", name.replace(".mid", ""), tick_seeds[name])
save("conversion", "small-options", header() + tempo_track + note_track + b"\xff\xffTXT" +
     "Title[t]\nTrack 1 TAB 6/1\nWords 1段目 1[la]\n".encode("cp932"))
