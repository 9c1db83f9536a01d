#!/usr/bin/env python3
"""Writes the MIDI files that tools/bench.sh times.

Usage: python3 tools/make_bench_piece.py KIND BARS OUT.mid
KIND:
  long      a format-1 piece of BARS bars in 4/4 at 480 ticks per quarter, with
            a tempo track and six parts: melody in eighths, a counter-line in
            quarters, three-note chords in halves, an arpeggio in sixteenths, a
            bass in quarters and a drum part (bass drum, snare, hi-hat). The
            lines move with the bar number so that systems differ.
  quarters  BARS bars of six parts in plain quarter notes, for the memory a
            piece takes when no track is busy.
  eighths   BARS bars of six parts in eighth notes, thirds on every other
            note of the second and fourth part, without names or key: the
            piece the PDF and PNG pages are measured on.
  sawtooth  BARS bars of eight notes held a whole bar each on one channel,
            under a pitch-bend sawtooth that climbs the whole wheel in four
            steps of a 96th note: every step crosses semitones and continues
            all eight notes in linked notes.
"""
import struct
import sys

DIV = 480
Q, E, S, H, W = DIV, DIV // 2, DIV // 4, DIV * 2, DIV * 4


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(events):
    """events: (tick, order, bytes); note-offs (order 0) before note-ons at a tick."""
    body = bytearray()
    now = 0
    for tick, _, data in sorted(events, key=lambda e: (e[0], e[1])):
        body += vlq(tick - now) + data
        now = tick
    body += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def name(text):
    raw = text.encode("ascii")
    return (0, 0, b"\xff\x03" + vlq(len(raw)) + raw)


def note(events, channel, pitch, start, length, velocity=90):
    events.append((start, 1, bytes([0x90 | (channel - 1), pitch, velocity])))
    events.append((start + length, 0, bytes([0x80 | (channel - 1), pitch, 0])))


def conductor():
    return [name("Tempo"), (0, 0, b"\xff\x51\x03" + struct.pack(">I", 500000)[1:]),
            (0, 0, b"\xff\x58\x04\x04\x02\x18\x08"), (0, 0, b"\xff\x59\x02\x00\x00")]


SCALE = [0, 2, 4, 5, 7, 9, 11]


def degree(d):
    return 12 * (d // 7) + SCALE[d % 7]


def long_piece(bars):
    parts = {k: [name(k)] for k in ("Melody", "Counter", "Chords", "Arpeggio", "Bass", "Drums")}
    for bar in range(bars):
        t0 = bar * W
        root = (bar * 3) % 7
        for i in range(8):
            note(parts["Melody"], 1, 72 + degree((root + i * (bar % 3 + 1)) % 9), t0 + i * E, E)
        for i in range(4):
            note(parts["Counter"], 2, 64 + degree((root + 4 - i) % 7), t0 + i * Q, Q)
        for half in range(2):
            for third in (0, 2, 4):
                note(parts["Chords"], 3, 55 + degree(root + half * 3 + third), t0 + half * H, H)
        for i in range(16):
            note(parts["Arpeggio"], 4, 60 + degree(root + (0, 2, 4, 7)[i % 4]), t0 + i * S, S)
        for i in range(4):
            note(parts["Bass"], 5, 36 + degree(root + (0, 4, 2, 4)[i]), t0 + i * Q, Q)
        for i in range(8):
            note(parts["Drums"], 10, 42, t0 + i * E, S)
        for i in range(4):
            note(parts["Drums"], 10, 36 if i % 2 == 0 else 38, t0 + i * Q, S)
    return [conductor()] + list(parts.values())


def quarters(bars):
    parts = []
    for part in range(6):
        events = [name("Part%d" % (part + 1))]
        for bar in range(bars):
            for i in range(4):
                note(events, part + 1, 48 + 5 * part + degree((bar + i) % 7), bar * W + i * Q, Q)
        parts.append(events)
    return [conductor()] + parts


def eighths(bars):
    tempo = [(0, 0, b"\xff\x51\x03\x07\xa1\x20"), (0, 0, b"\xff\x58\x04\x04\x02\x18\x08")]
    parts = []
    for part in range(6):
        events = []
        for i in range(bars * 8):
            keys = [36 + 8 * part + (i * (part + 3)) % 12]
            if part in (1, 3) and i % 2 == 0:
                keys.append(keys[0] + 4)
            for key in keys:
                note(events, part + 1, key, i * E, E)
        parts.append(events)
    return [tempo] + parts


def sawtooth(bars, step=W // 96, ramp=W // 24):
    events = [name("Bend")]
    for bar in range(bars):
        t0 = bar * W
        for p in (48, 52, 55, 60, 64, 67, 72, 76):
            note(events, 1, p, t0, W)
        for t in range(0, W, step):
            value = (t % ramp) * 16383 // (ramp - step)
            events.append((t0 + t, 2, bytes([0xE0, value & 0x7F, value >> 7])))
    return [conductor(), events]


def main():
    kinds = {"long": long_piece, "quarters": quarters, "eighths": eighths, "sawtooth": sawtooth}
    if len(sys.argv) != 4 or sys.argv[1] not in kinds:
        sys.exit(__doc__)
    bars = int(sys.argv[2])
    chunks = [track(e) for e in kinds[sys.argv[1]](bars)]
    with open(sys.argv[3], "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), DIV) + b"".join(chunks))


if __name__ == "__main__":
    main()
