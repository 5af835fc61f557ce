/*
 * Parses the equate lines vortanix writes into an IncludeFile and checks it against an archive's
 * section sizes. parse_equate splits each line from the right: first a known trailing comment,
 * then a decimal value of at most 65535, then "EQU" with a blank before it, leaving the label.
 * parse_include pairs each index or offset equate with the _LEN equate that must follow it. It
 * uses that second equate to settle trailing blanks in the label, and it refuses a file that mixes
 * indexes with offsets. check_include_fits then compares the entries with the section sizes,
 * either one entry per section or back to back in one merged section.
 */
#include "include_reader.h"

#include <cctype>
#include <optional>

#include "file_io.h"
#include "failure.h"

namespace {

// Set from whichever comment ended the line; it decides whether the value is an index, an offset
// or a length.
enum class EquateKind { index, offset, length };

struct Equate {
    std::string label;
    uint32_t value = 0;
    EquateKind kind = EquateKind::index;
};

// The comments that say what each equate means.
struct KnownComment {
    const char* text;
    EquateKind kind;
};
// Tried against the line's end in this order; the first match wins.
constexpr KnownComment known_comments[] = {
    {"; index of archive section", EquateKind::index},
    {"; offset of file in archive section #0", EquateKind::offset},
    {"; length of file", EquateKind::length},
};

// Values above this are refused; five digits allow up to 99999, so the digit-count check alone
// does not bound them.
constexpr uint32_t MAX_VALUE = 65535;

const std::string LENGTH_TAIL = "_LEN";

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string trim_right(std::string text) {
    while (!text.empty() && is_blank(text.back())) text.pop_back();
    return text;
}

// "LABEL   EQU   <value>  ; <comment>", read from the right because a label
// is a file name and may hold blanks, semicolons or even "EQU" itself.
// Blanks between the fields may be of any width, for a file edited by hand.
std::optional<Equate> parse_equate(std::string rest) {
    Equate equate;
    bool known = false;
    rest = trim_right(rest);
    for (const KnownComment& comment : known_comments) {
        if (ends_with(rest, comment.text)) {
            // Strips the comment and the blanks before it: "A EQU 12 ; length of file" leaves "A
            // EQU 12".
            rest = trim_right(rest.substr(0, rest.size() - std::string(comment.text).size()));
            equate.kind = comment.kind;
            known = true;
            break;
        }
    }
    if (!known) return std::nullopt;
    std::size_t digits = rest.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(rest[digits - 1]))) --digits;
    const std::string number = rest.substr(digits);
    // A missing number fails here, and at most five digits keeps stoul far from overflow.
    if (number.empty() || number.size() > 5) return std::nullopt;
    equate.value = static_cast<uint32_t>(std::stoul(number));
    if (equate.value > MAX_VALUE) return std::nullopt;
    rest = trim_right(rest.substr(0, digits));
    // The text must end in "EQU" with a blank just before it, so "XEQU 5" is refused; the size
    // check guards the index rest.size() - 4.
    if (!ends_with(rest, "EQU") || rest.size() < 4 || !is_blank(rest[rest.size() - 4])) return std::nullopt;
    // The padding after a label cannot be told from blanks that end it; the
    // _LEN equate that follows says where the label ends (see parse_include).
    equate.label = rest.substr(0, rest.size() - 4);
    // Only a _LEN label is trimmed here; an index or offset label keeps its trailing blanks until
    // its _LEN equate arrives. Example: "AB  EQU 3" gives the label "AB " with one blank, because
    // only the blank just before EQU is dropped.
    if (equate.kind == EquateKind::length) equate.label = trim_right(equate.label);
    if (equate.label.empty()) return std::nullopt;
    return equate;
}

Failure bad_line(const std::string& name, int line, const std::string& what) {
    return Failure("include file " + quoted(name) + ", line " + std::to_string(line) + ": " + what);
}

}  // namespace

IncludeFile parse_include(const std::string& text, const std::string& name) {
    IncludeFile include;
    include.name = name;
    const std::vector<std::string> lines = split_lines(text);
    std::optional<IncludeEntry> open;  // a file whose _LEN equate is still to come
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const std::string& line = lines[i];
        // A line holding only blanks is not empty, so it reaches parse_equate and fails there.
        if (line.empty() || line[0] == ';') continue;
        const std::optional<Equate> equate = parse_equate(line);
        if (!equate) throw bad_line(name, number, "not an equate that vortanix writes");
        if (equate->kind == EquateKind::length) {
            // A label may end in blanks, which only the _LEN equate shows:
            // there they stand before "_LEN" rather than after the label.
            const bool tail = ends_with(equate->label, LENGTH_TAIL);
            // Removes "_LEN" when present; when it is absent, the check below refuses the line
            // anyway.
            const std::string label = equate->label.substr(0, equate->label.size() - (tail ? LENGTH_TAIL.size() : 0));
            // The open label must begin with the _LEN stem and equal it once both are trimmed, so
            // the stem fixes how many blanks belong to the label. Example: the open label "AB  "
            // with "AB _LEN" gives the label "AB ".
            if (!open || !tail || open->label.compare(0, label.size(), label) != 0 ||
                trim_right(open->label) != trim_right(label)) {
                throw bad_line(name, number, quoted(equate->label) + " does not follow the equate it belongs to");
            }
            // The stem replaces the open label, dropping blanks that came only from column
            // padding.
            open->label = label;
            open->length = equate->value;
            include.entries.push_back(*open);
            open.reset();
            continue;
        }
        // Any equate other than _LEN while one is open means its length line is missing.
        if (open) throw bad_line(name, number, "expected " + quoted(trim_right(open->label) + LENGTH_TAIL));
        const bool merged = equate->kind == EquateKind::offset;
        // The first complete entry fixes merged, and every later equate must agree with it.
        if (!include.entries.empty() && merged != include.merged) {
            throw bad_line(name, number, "mixes section indexes and merged offsets");
        }
        include.merged = merged;
        // The length stays 0 until the _LEN equate fills it; number keeps the first line for
        // messages.
        open = IncludeEntry{equate->label, equate->value, 0, number};
    }
    if (open) {
        // The last line's number is reported, since the text ends with the entry still open.
        throw bad_line(name, static_cast<int>(lines.size()), "ends before " + quoted(trim_right(open->label) + LENGTH_TAIL));
    }
    // A file of only comments or empty lines is refused here.
    if (include.entries.empty()) throw Failure("include file " + quoted(name) + " holds no equates");
    return include;
}

IncludeFile read_include(const std::string& name) {
    return parse_include(read_text_file(name, "include file"), name);
}

void check_include_fits(const IncludeFile& include, const std::vector<uint32_t>& section_sizes,
                        const std::string& archive_name) {
    const std::string context = "include file " + quoted(include.name) + " does not belong to archive " +
                                quoted(archive_name) + ": ";
    if (include.merged) {
        if (section_sizes.size() != 1) {
            throw Failure(context + "it describes one merged section, the archive has " +
                          std::to_string(section_sizes.size()));
        }
        // Each file must start where the previous one ended. Example: lengths 10 and 20 require
        // offsets 0 and 10 and a section of 30 bytes.
        uint32_t offset = 0;
        for (const IncludeEntry& entry : include.entries) {
            if (entry.value != offset) {
                throw Failure(context + "line " + std::to_string(entry.line) + ": " + entry.label + " at offset " +
                              std::to_string(entry.value) + ", expected " + std::to_string(offset));
            }
            offset += entry.length;
        }
        if (offset != section_sizes[0]) {
            throw Failure(context + "its files fill " + std::to_string(offset) + " bytes, section 0 holds " +
                          std::to_string(section_sizes[0]));
        }
        return;
    }
    if (include.entries.size() != section_sizes.size()) {
        throw Failure(context + "it names " + std::to_string(include.entries.size()) + " files, the archive has " +
                      std::to_string(section_sizes.size()) + " sections");
    }
    for (std::size_t i = 0; i < include.entries.size(); ++i) {
        const IncludeEntry& entry = include.entries[i];
        // Entries must be in section order: the i-th entry names section i with that section's
        // exact size.
        if (entry.value != i || entry.length != section_sizes[i]) {
            throw Failure(context + "line " + std::to_string(entry.line) + ": " + entry.label + " is section " +
                          std::to_string(entry.value) + " of " + std::to_string(entry.length) + " bytes, section " +
                          std::to_string(i) + " holds " + std::to_string(section_sizes[i]));
        }
    }
}

// Empty text gives no lines, and a final LF adds no empty line. "a\n\nb" gives three lines, the
// middle one empty, and a CR just before an LF is dropped.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
