#!/usr/bin/env python3
"""Scores MuseScore 3's MIDI import of the accuracy pieces, for comparison.

Usage: tools/musescore_accuracy.py DIR
DIR holds PIECE.mid for each note list tests/data/notation/PIECE.notes (the
accuracy test writes them there when KORVANE_ACCURACY_DIR is set). Each file
is imported with `mscore3 -o PIECE.musicxml PIECE.mid` (QT_QPA_PLATFORM=offscreen)
and its notes are scored as the test scores korvane's dump: onset and pitch
F1, the written letter of the matched notes, and their written length (tied
notes joined). MuseScore is only an outside judge here, never a dependency.
"""
import fractions
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
PIECES = os.path.join(HERE, "..", "tests", "data", "notation")
NATURAL = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def quarters(word):
    value = fractions.Fraction(0)
    if "+" in word:
        whole, word = word.split("+", 1)
        value += fractions.Fraction(whole)
    return value + fractions.Fraction(word)


def read_piece(path):
    """The written notes: (onset, length, pitch, letter), times in quarters."""
    notes = []
    for line in open(path, encoding="utf-8"):
        words = line.split()
        cut = [i for i, w in enumerate(words) if w.startswith("#")]
        words = words[: cut[0]] if cut else words
        if len(words) < 3 or words[0] in ("division", "tempo", "time", "key", "play", "track"):
            continue
        start, length = quarters(words[0]), quarters(words[1])
        for name in words[2:]:
            if name == "roll":
                continue
            key = NATURAL[name[0]] + name[1:].count("#") - name[1:].count("b")
            octave = int(name.lstrip("ABCDEFG#b"))
            notes.append((start, length, key + (octave + 1) * 12, name[0]))
    return notes


def read_musicxml(path):
    """The imported notes: (onset, length, pitch, letter), tied notes joined."""
    found = []
    root = ET.parse(path).getroot()
    for part in root.iter("part"):
        divisions = 1
        time = fractions.Fraction(0)
        last_onset = time
        open_ties = {}
        for measure in part.iter("measure"):
            for element in measure:
                if element.tag == "attributes" and element.find("divisions") is not None:
                    divisions = int(element.find("divisions").text)
                elif element.tag in ("backup", "forward"):
                    step = fractions.Fraction(int(element.find("duration").text), divisions)
                    time += step if element.tag == "forward" else -step
                elif element.tag == "note":
                    grace = element.find("grace") is not None
                    duration = element.find("duration")
                    length = fractions.Fraction(int(duration.text), divisions) if duration is not None else 0
                    onset = last_onset if element.find("chord") is not None else time
                    if element.find("chord") is None and not grace:
                        time += length
                    last_onset = onset
                    pitch = element.find("pitch")
                    if pitch is None:
                        continue
                    letter = pitch.find("step").text
                    alter = pitch.find("alter")
                    key = NATURAL[letter] + (int(float(alter.text)) if alter is not None else 0)
                    midi = key + (int(pitch.find("octave").text) + 1) * 12
                    ties = {t.get("type") for t in element.findall("tie")}
                    if "stop" in ties and midi in open_ties:
                        index = open_ties[midi]
                        o, l, p, n = found[index]
                        found[index] = (o, l + length, p, n)
                        if "start" not in ties:
                            del open_ties[midi]
                        continue
                    found.append((onset, 0 if grace else length, midi, letter))
                    if "start" in ties:
                        open_ties[midi] = len(found) - 1
    return found


def score(written, found):
    pool = {}
    for i, (onset, _, pitch, _) in enumerate(found):
        pool.setdefault((onset, pitch), []).append(i)
    matched = spelled = timed = 0
    for onset, length, pitch, letter in written:
        candidates = pool.get((onset, pitch))
        if not candidates:
            continue
        match = found[candidates.pop(0)]
        matched += 1
        spelled += match[3] == letter
        timed += match[1] == length
    return len(written), len(found), matched, spelled, timed


def figures(n_written, n_found, matched, spelled, timed):
    f1 = 2 * matched / (n_written + n_found) if n_written + n_found else 1
    return f1, spelled / matched if matched else 1, timed / matched if matched else 1


def main():
    directory = sys.argv[1]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    total = [0, 0, 0, 0, 0]
    print("%-10s %4s | MuseScore 3: match F1 sp dur" % ("piece", "n"))
    for name in sorted(f[:-4] for f in os.listdir(directory) if f.endswith(".mid")):
        notes = os.path.join(PIECES, name + ".notes")
        if not os.path.exists(notes):
            continue
        xml = os.path.join(directory, name + ".musicxml")
        subprocess.run(["mscore3", "-o", xml, os.path.join(directory, name + ".mid")], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        counts = score(read_piece(notes), read_musicxml(xml))
        total = [a + b for a, b in zip(total, counts)]
        print("%-10s %4d | %4d %5.3f %5.3f %5.3f" % ((name, counts[0], counts[2]) + figures(*counts)))
    print("%-10s %4d | %4d %5.3f %5.3f %5.3f" % (("all", total[0], total[2]) + figures(*total)))


if __name__ == "__main__":
    main()
