// The sheets the PDF and PNG pages can be made on (--paper): their names and
// sizes in points.
#pragma once

struct Paper {
  const char* name;      // --paper=NAME
  double width, height;  // points
};

// The paper of that name, or null.
const Paper* find_paper(const char* name);
// The first paper, the one used when none is named.
const Paper& default_paper();
// The names of the papers, "a4|letter".
const char* paper_names();
