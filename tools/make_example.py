#!/usr/bin/env python3
"""Writes the shipped example examples/demo.mid and its option file demo.txt.

Regenerate with: python3 tools/make_example.py
The piece: eight bars in G major at 480 ticks per quarter, with a tempo track,
a melody with eighths, sixteenths, a triplet and a tie, a bass line, a guitar
part shown with tablature, and a drum part (bass drum, snare, closed hi-hat).
"""
import os
import struct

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
    """events: list of (tick, bytes); returns an MTrk chunk."""
    events = sorted(events, key=lambda e: (e[0], e[2] if len(e) > 2 else 0))
    body = b""
    now = 0
    for ev in events:
        tick, data = ev[0], ev[1]
        body += vlq(tick - now) + data
        now = tick
    body += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def name(text):
    raw = text.encode("ascii")
    return b"\xff\x03" + vlq(len(raw)) + raw


def notes(channel, seq, start=0):
    """seq: list of (pitches or None for silence, length). Note-offs sort first."""
    events = []
    t = start
    for pitches, length in seq:
        if pitches is not None:
            for p in pitches if isinstance(pitches, (list, tuple)) else [pitches]:
                events.append((t, bytes([0x90 | (channel - 1), p, 96]), 1))
                events.append((t + length, bytes([0x80 | (channel - 1), p, 0]), 0))
        t += length
    return events


tempo = [(0, name("Tempo")), (0, b"\xff\x51\x03" + struct.pack(">I", 500000)[1:]),
         (0, b"\xff\x58\x04\x04\x02\x18\x08"), (0, b"\xff\x59\x02\x01\x00")]

T = DIV // 3  # eighth-note triplet
melody = [
    (67, Q), (71, E), (74, E), (72, Q), (71, Q),
    (69, E), (71, S), (72, S), (74, H), (None, Q),
    (76, T), (74, T), (72, T), (71, Q), ([67, 71, 74], H),
    (69, H + Q), (None, Q),
    (71, E), (72, E), (74, E), (76, E), (78, Q), (79, Q),
    (78, E), (76, E), (74, Q), (72, E), (71, E), (69, Q),
    (67, Q), (69, Q), (71, H + Q),  # tied over the bar line
    (None, Q), ([62, 67, 71], H),
]
bass = [
    ([43], H), ([50], H), ([45], H), ([50], H), ([48], H), ([43], H), ([50], W),
    ([43], H), ([47], H), ([48], H), ([50], H), ([43], H), ([50], H), ([43], W),
]
guitar = [
    ([55, 59, 62], Q), (None, Q), ([55, 59, 62], Q), (None, Q),
    ([57, 60, 64], Q), (None, Q), ([54, 57, 62], Q), (None, Q),
    ([52, 55, 59], H), ([48, 52, 55], H), ([50, 54, 57], W),
    ([55, 59, 62], E), ([55, 59, 62], E), (None, Q), ([52, 55, 59], H),
    ([48, 52, 55], H), ([50, 54, 57], H), ([55, 59, 62], W), ([55, 59, 62], W),
]
# Guitar strings are told apart by channel: string 1 on channel 11 and so on,
# so the same notes feed the tablature; each pitch takes the highest free string
# whose open pitch lies at or below it.
OPEN_STRINGS = [64, 59, 55, 50, 45, 40]  # E4 B3 G3 D3 A2 E2
guitar_events = []
t = 0
for pitches, length in guitar:
    if pitches is not None:
        free = list(range(6))
        for p in sorted(pitches, reverse=True):
            string = next(s for s in free if OPEN_STRINGS[s] <= p)
            free.remove(string)
            ch = 11 + string
            guitar_events.append((t, bytes([0x90 | (ch - 1), p, 90]), 1))
            guitar_events.append((t + length, bytes([0x80 | (ch - 1), p, 0]), 0))
    t += length

drums = []
for bar in range(8):
    base = bar * W
    for beat in range(4):
        hat = base + beat * Q
        drums += notes(10, [(42, S)], hat) + notes(10, [(42, S)], hat + E)
        drums += notes(10, [(36 if beat % 2 == 0 else 38, S)], hat)

chunks = [track(tempo),
          track([(0, name("Melody"))] + notes(1, melody)),
          track([(0, name("Bass"))] + notes(2, bass)),
          track([(0, name("Guitar"))] + guitar_events),
          track([(0, name("Drums"))] + drums)]
header = b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), DIV)

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
os.makedirs(here, exist_ok=True)
with open(os.path.join(here, "demo.mid"), "wb") as f:
    f.write(header + b"".join(chunks))

option_text = """\
Title[Evening in G]
Credit1[Music: korvane example]
Credit2[Arranged for voice, piano, guitar and drums]
Key 1小節目 G
Track 1 2ndName[Voice] 1段目
Track 2 1stName[Piano] 2ndName[left hand] 2段目
Track 3 3段目 GUITAR TAB 6/11 SlurOn
Track 4 4段目
ChordName 1段目 1[G] 2[D7] 3[Em] 4[D] 5[G] 6[C] 7[G] 8[G]
Words 1段目 1[Eve-] 2[ning] 3[falls] 4[slow] \\
 5[stars] 6[come] 7[out] 8[now]
"""
with open(os.path.join(here, "demo.txt"), "w", encoding="utf-8") as f:
    f.write(option_text)
