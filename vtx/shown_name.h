// Names as vtx shows them in JSON and HTML, which must be UTF-8. A file name
// or a label is bytes: on DOS often a code page's, such as 0x9A for a capital
// U with diaeresis in CP437. Valid UTF-8 passes unchanged; every other byte
// becomes the four characters \xNN (two capital hex digits), and a backslash
// becomes \\, so that the bytes can be told back from the text.
#pragma once

#include <string>

std::string shown_name(const std::string& bytes);
