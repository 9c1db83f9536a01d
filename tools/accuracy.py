#!/usr/bin/env python3
"""Scores korvane's notation against the composer's: a reference note list
(tests/data/accuracy/NAME.notes: measure, onset in quarters, pitch as spelled,
written value) against the exported MusicXML or the --dump file of a run.

Notes are matched by measure, onset and sounding pitch. Printed per file:
onset and pitch F1 over all notes, then among the matched notes the share
spelled alike (letter and alteration) and the share with the same written
value. A note continued by a tie counts once, at its first part.

Usage: accuracy.py REFERENCE.notes (SCORE.musicxml | DUMP.tsv) [--at-least F1]
Exits 1 when --at-least is given and the F1 is below it."""
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction

STEPS = "CDEFGAB"
SEMITONES = [0, 2, 4, 5, 7, 9, 11]
# The dump's written values by their names there.
DUMP_VALUES = {"1": "whole", "1/2": "half", "1/4": "quarter", "1/8": "eighth", "1/16": "16th", "1/32": "32nd"}


def midi_of(step, alter, octave):
    return (octave + 1) * 12 + SEMITONES[STEPS.index(step)] + alter


def parse_name(name):
    """'C#5' -> ('C', 1, 5)."""
    step, rest = name[0], name[1:]
    alter = 0
    while rest and rest[0] in "#b":
        alter += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return step, alter, int(rest)


def read_reference(path):
    notes = []
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        measure, onset, name, value = line.split()
        step, alter, octave = parse_name(name)
        notes.append((int(measure), Fraction(onset), midi_of(step, alter, octave), step + str(alter), value))
    return notes


def read_musicxml(path):
    notes = []
    root = ET.parse(path).getroot()
    for part in root.findall("part"):
        divisions = 1
        for measure in part.findall("measure"):
            number = int(measure.get("number"))
            cursor = 0
            last_start = 0
            for element in measure:
                if element.tag == "attributes" and element.find("divisions") is not None:
                    divisions = int(element.find("divisions").text)
                elif element.tag == "backup":
                    cursor -= int(element.find("duration").text)
                elif element.tag == "forward":
                    cursor += int(element.find("duration").text)
                elif element.tag == "note":
                    chord = element.find("chord") is not None
                    duration = element.find("duration")
                    start = last_start if chord else cursor
                    if not chord and duration is not None:
                        cursor += int(duration.text)
                    last_start = start
                    pitch = element.find("pitch")
                    ties = [t.get("type") for t in element.findall("tie")]
                    if pitch is None or element.find("grace") is not None or "stop" in ties:
                        continue
                    step = pitch.find("step").text
                    alter = int(pitch.findtext("alter", "0"))
                    octave = int(pitch.find("octave").text)
                    value = element.findtext("type", "") + "." * len(element.findall("dot"))
                    notes.append((number, Fraction(start, divisions), midi_of(step, alter, octave), step + str(alter), value))
    return notes


def spell_dump(pitch, step):
    """Letter and alteration of a dumped note from its staff step, on a treble
    or a bass staff, whichever puts the pitch within two semitones."""
    for base in (35, 23):
        diatonic = step + base
        white = (diatonic // 7) * 12 + SEMITONES[diatonic % 7]
        if abs(pitch - white) <= 2:
            return STEPS[diatonic % 7] + str(pitch - white)
    return "?"


def read_dump(path):
    lines = open(path, encoding="utf-8").read().splitlines()
    columns = lines[0].split("\t")
    rows = [dict(zip(columns, line.split("\t"))) for line in lines[1:]]
    starts = {}
    for row in rows:
        if row["beat"] == "0" and row["tick96"] == "0":
            starts.setdefault(int(row["measure"]), int(row["time"]))
    # Ticks per quarter: the smallest sounding quarter of the rows, else 480.
    division = next((int(r["sounding"]) for r in rows if r["value"] == "1/4"), 480)
    ends = {(r["track"], int(r["pitch"]), int(r["time"]) + int(r["sounding"])) for r in rows}
    notes = []
    for row in rows:
        if int(row["flags"], 16) & 0x8000 or row["value"] == "grace":
            continue
        pitch, time = int(row["pitch"]), int(row["time"])
        if row["link"] != "0" and (row["track"], pitch, time) in ends:
            continue
        measure = int(row["measure"])
        onset = Fraction(time - starts.get(measure, time), division)
        value = row["value"]
        written = DUMP_VALUES.get(value.rstrip("."), value) + ("." if value.endswith(".") else "")
        notes.append((measure + 1, onset, pitch, spell_dump(pitch, int(row["step"])), written))
    return notes


def score(reference, found):
    unmatched = list(found)
    matched = []
    for note in reference:
        for i, other in enumerate(unmatched):
            if other[:3] == note[:3]:
                matched.append((note, other))
                del unmatched[i]
                break
    precision = len(matched) / len(found) if found else 0.0
    recall = len(matched) / len(reference) if reference else 0.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    spelling = sum(a[3] == b[3] for a, b in matched) / len(matched) if matched else 0.0
    duration = sum(a[4] == b[4] for a, b in matched) / len(matched) if matched else 0.0
    return f1, spelling, duration


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    reference = read_reference(argv[1])
    found = read_musicxml(argv[2]) if argv[2].endswith((".musicxml", ".xml")) else read_dump(argv[2])
    f1, spelling, duration = score(reference, found)
    print(f"{argv[2]}: F1 {f1:.3f} spelling {spelling:.3f} duration {duration:.3f}")
    if "--at-least" in argv and f1 < float(argv[argv.index("--at-least") + 1]):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
