#include "extract_file.h"

#include <cctype>

namespace {

// On DOS and Windows these names, with any extension, are devices in every
// folder: writing to NUL.BIN or CON would not make a file in the folder.
bool is_device_name(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CLOCK$"}) {
        if (stem == device) return true;
    }
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string unsafe_name_reason(const std::string& name) {
    if (name.empty()) return "it is empty";
    if (is_device_name(name)) return "it names a DOS device";
    if (name == "." || name == "..") return "it names a folder";
    for (unsigned char c : name) {
        if (c == '/' || c == '\\') return "it holds a folder separator";
        if (c == ':') return "it holds a drive letter or a colon";
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
    }
    return {};
}
