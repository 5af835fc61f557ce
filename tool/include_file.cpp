/*
 * Builds the assembler include file that goes with an archive: a ruled header with the creation
 * time, the archive name and the file and section counts, then two EQU lines for each input file.
 * Each label is the input's base name in upper case; with merging, its first value is the file's
 * offset inside section 0, otherwise its section index, and a second label ending in _LEN gives
 * the file's length. include_file_text assembles the text with line feeds and turns them into CR
 * LF only at the end. write_include_file supplies the local time, writes the text and stops the
 * run on a create or write failure.
 */
#include "include_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output_file.h"

namespace {

const char* const weekday_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// printf into a string of any length (labels can be as long as a file name).
void append_format(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The first vsnprintf only measures and runs on a va_copy, because it uses up the arguments. The
// buffer has one extra byte for the terminator, which is not appended. A zero or negative length
// appends nothing.
void append_format(std::string& text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.append(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
}

const char* plural(int32_t count) {
    return count > 1 ? "s" : "";
}

// Assemblers on DOS expect CR LF, and the file must read the same whichever
// host made it, so every line feed is written as CR LF here rather than left
// to a text-mode stream.
std::string with_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

const char* name_of(const char* const* names, int count, int index) {
    return index >= 0 && index < count ? names[index] : "???";
}

}  // namespace

// Only one kind of separator is used: '/' if present, else '\\', else ':'. For example,
// "C:\\DATA\\font8x8.fnt" becomes "FONT8X8.FNT". Only ASCII a to z are raised; dots and digits
// stay.
std::string include_label(const std::string& input_name) {
    std::size_t cut = input_name.rfind('/');
    if (cut == std::string::npos) {
        cut = input_name.rfind('\\');
    }
    if (cut == std::string::npos) {
        cut = input_name.rfind(':');
    }
    std::string label = cut == std::string::npos ? input_name : input_name.substr(cut + 1);
    for (char& c : label) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return label;
}

// The layout is that of the C asctime line: day and month names cut to three letters, the day of
// the month padded to three columns, and the year counted from 1900.
std::string format_time_line(const std::tm& time) {
    std::string line;
    append_format(line, "%.3s %.3s%3d %02d:%02d:%02d %d\n", name_of(weekday_names, 7, time.tm_wday),
                  name_of(month_names, 12, time.tm_mon), time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec,
                  1900 + time.tm_year);
    return line;
}

std::string include_file_text(const Options& options, const BuildResult& layout, const std::tm& time) {
    const int32_t input_count = options.input_count();
    // The rule is a semicolon followed by 77 equals signs, 78 characters in all.
    const std::string rule = ";" + std::string(77, '=');
    std::string text = rule + "\n";
    text += "; Include file automatically created by VORTANIX   " + format_time_line(time);
    append_format(text, "; Purpose: access of archive `%s'\n", options.output_name.c_str());
    append_format(text, "; That archive consists of %i file%s in %i section%s.\n", input_count, plural(input_count),
                  layout.section_count, plural(layout.section_count));
    text += rule + "\n\n";

    // %-16s pads each label to 16 columns; a longer label pushes the rest of its line right, and
    // %5 right-aligns numbers up to five digits.
    for (int32_t i = 0; i < input_count; ++i) {
        const std::string label = include_label(options.input_names[i]);
        if (options.merge) {
            append_format(text, "%-16s   EQU   %5li  ; offset of file in archive section #0\n", label.c_str(),
                          static_cast<long>(layout.merge_offsets[i]));
        } else {
            append_format(text, "%-16s   EQU   %5i  ; index of archive section\n", label.c_str(), i);
        }
        append_format(text, "%-16s   EQU   %5li  ; length of file\n", (label + "_LEN").c_str(),
                      static_cast<long>(layout.file_sizes[i]));
    }
    return with_crlf(text);
}

void write_include_file(const Options& options, const BuildResult& layout) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If localtime fails, the zeroed tm is used and the header shows day 0 of January 1900.
    if (const std::tm* converted = std::localtime(&now)) {
        local = *converted;
    }
    const std::string text = include_file_text(options, layout, local);

    // A full disk must not leave a cut-off include file behind a run that
    // reports success.
    WriteFailure failure;
    const std::string& include_name = options.include_name;
    if (write_output_file(include_name, text.data(), text.size(), failure)) {
        return;
    }
    // The message says whether the file could not be created or could not be written to.
    if (failure.step == WriteStep::create) {
        fatal_error("Can't create include-file `%s': %s", include_name.c_str(), std::strerror(failure.error));
    }
    fatal_error("Can't write to include-file `%s': %s", include_name.c_str(), std::strerror(failure.error));
}
