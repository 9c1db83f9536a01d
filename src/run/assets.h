// The files shipped with the program (the font image, the Japanese glyphs),
// found beside the running program or in ../share/korvane/ of an installed
// layout.
#pragma once
#include <string>

// Path of an asset file, its name looked up in any letter case; the path
// beside the program when it is found nowhere.
std::string find_program_asset(const char* name);
