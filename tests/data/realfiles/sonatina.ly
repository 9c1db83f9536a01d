\version "2.24.0"
% Two-staff piano piece with chords, a key change and eighth-note beams.
\score {
  \new PianoStaff <<
    \new Staff = "right" \relative c'' {
      \key g \major \time 4/4 \tempo 4 = 100
      g8 a b c d4 <b d g> | <a c fis>2 r4 d,8 e | fis4 g a b | g1 |
      \key bes \major
      bes8 c d es f4 <d f bes> | <c es a>2 r4 f,8 g | a4 bes c d | bes1 \bar "|."
    }
    \new Staff = "left" \relative c {
      \clef bass \key g \major \time 4/4
      g4 d' <g, b d>2 | d4 a' <d, fis a c>2 | c4 e d fis | g,1 |
      \key bes \major
      bes4 f' <bes, d f>2 | f4 c' <f, a c es>2 | es4 g f a | bes,1
    }
  >>
  \midi { }
}
