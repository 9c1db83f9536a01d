\version "2.24.0"
% A guitar line whose voices lie on separate MIDI channels, one per string.
\score {
  \new Staff \with { midiChannelMapping = #'voice } <<
    \new Voice = "s1" \relative c' { \time 4/4 \tempo 4 = 90 e4 r g r | r2 e2 }
    \new Voice = "s2" \relative c' { r4 c r d | c1 }
    \new Voice = "s3" \relative c' { g2 a | r1 }
  >>
  \midi { }
}
