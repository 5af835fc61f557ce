#include "split_set.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "failure.h"
#include "include_reader.h"

namespace {

// DOS tools read CR LF; every other tool takes it too.
constexpr const char* LINE_END = "\r\n";
// Written into the header's second line; is_set_include looks for it only in the first 400
// characters, so the header must keep it near the top.
const char* const SET_MARK = "split set written by vtx pack --split";

// What each equate means, as the comment after it says; the reader goes by these.
enum class Field { archive_number, archive_bytes, archive_sections, archive_merged,
                   file_archive, file_section, file_offset, file_length, file_gap };
// suffix is appended to the record's label (empty for the main equate), and comment is written
// after the value and compared exactly when reading back, so changing a comment string makes older
// include files unreadable.
struct FieldText {
    Field field;
    const char* suffix;
    const char* comment;
};
// Entry k is paired with values[k] in set_include_text, so this order and that array's order must
// stay the same.
constexpr FieldText archive_fields[] = {
    {Field::archive_number, "", "number of archive"},
    {Field::archive_bytes, "_LEN", "length of archive"},
    {Field::archive_sections, "_SECS", "sections in archive"},
    {Field::archive_merged, "_MERGED", "1: its files share one merged section"},
};
// file_gap must stay last: when an archive has no gaps, the writer emits only the first four
// entries.
constexpr FieldText file_fields[] = {
    {Field::file_archive, "_ARC", "archive of file"},
    {Field::file_section, "", "section of file"},
    {Field::file_offset, "_OFS", "offset of file in its section"},
    {Field::file_length, "_LEN", "length of file"},
    {Field::file_gap, "_GAP", "in-place margin of its section"},
};

std::string upper(std::string text) {
    // Each byte is cast to unsigned char before toupper, because a negative char value is outside
    // toupper's domain.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Labels from the shared label maker: valid in the language, and none equal
// to another or to another's suffixed twin.
std::vector<std::string> unique_labels(const std::vector<std::string>& names, const FieldText* fields, size_t count,
                                       LabelMaker& maker) {
    // The empty suffix of the main equate is left out; the maker gets only real suffixes such as
    // _LEN or _OFS.
    std::vector<std::string> suffixes;
    for (size_t k = 0; k < count; ++k)
        if (fields[k].suffix[0] != '\0') suffixes.push_back(fields[k].suffix);
    std::vector<std::string> labels;
    // One label per name, in name order, so labels[k] belongs to names[k].
    for (const std::string& name : names) labels.push_back(maker.make(upper(name), suffixes));
    return labels;
}

struct Syntax {
    Language language;
    std::string comment(const std::string& text) const {
        return language == Language::c ? "/* " + text + " */" : "; " + text;
    }
    // Example: NASM, label FOO, value 1234 gives FOO padded to 20 columns, then "  EQU  ", then "
    // 1234" right-aligned in 6, then "  ; comment" and CR LF. For C the same equate reads "#define
    // FOO..." with " 1234u" right-aligned in 7.
    std::string equate(const std::string& label, uint32_t value, const char* comment) const {
        const std::string number = std::to_string(value);
        std::string text;
        if (language == Language::c) {
            // The u suffix keeps values above 32767 unsigned where int has 16 bits.
            text = "#define " + pad(label) + " " + right(number + "u", 7);
        } else {
            // FASM's EQU substitutes text; = defines a numeric constant.
            text = pad(label) + (language == Language::fasm ? "  =    " : "  EQU  ") + right(number, 6);
        }
        return text + "  " + this->comment(comment) + LINE_END;
    }
    static std::string pad(const std::string& label) {
        // A label of 20 or more characters is not cut, so only that line's columns shift.
        return label.size() >= 20 ? label : label + std::string(20 - label.size(), ' ');
    }
    static std::string right(const std::string& text, size_t width) {
        return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
    }
};

// Upper-case digits, used by escape_comment_name; json_name lowercases them.
const char* hex = "0123456789ABCDEF";

}  // namespace

std::string base_name(const std::string& name) {
    // The colon counts too, so "A:FILE.BIN" gives "FILE.BIN"; a name ending in a separator gives
    // an empty string.
    const size_t cut = name.find_last_of("/\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string escape_comment_name(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c > 0x7E || c == '\\' || c == '*') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescape_comment_name(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by x and two hex digits is decoded; any other backslash is
        // copied as it is. Example: "a\x2Ab" gives "a*b".
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && std::isxdigit((unsigned char)text[i + 2]) &&
            std::isxdigit((unsigned char)text[i + 3])) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string set_include_text(const SplitSet& set, Language language, const std::string& prefix,
                             const std::string& gap_routine) {
    const Syntax syntax{language};
    // One maker serves both the archive and the file labels below.
    LabelMaker maker(language, prefix);
    std::vector<std::string> archive_names, file_names;
    for (const SetArchive& archive : set.archives) archive_names.push_back(base_name(archive.name));
    for (const SetFile& file : set.files) file_names.push_back(base_name(file.name));
    // 4 and 5 are the sizes of the two field tables.
    const std::vector<std::string> archive_labels = unique_labels(archive_names, archive_fields, 4, maker);
    const std::vector<std::string> file_labels = unique_labels(file_names, file_fields, 5, maker);

    const std::string rule(language == Language::c ? 71 : 73, '=');
    std::string text = syntax.comment(rule) + LINE_END;
    text += syntax.comment(std::string(SET_MARK) + ": " + std::to_string(set.files.size()) + " files in " +
                           std::to_string(set.archives.size()) + " archives") + LINE_END;
    text += syntax.comment("A file is section LABEL of archive LABEL_ARC, at LABEL_OFS in that section") + LINE_END;
    // gap_routine only names the unpacker in the header; whether _GAP equates appear depends on
    // each archive's gaps being non-empty.
    if (!gap_routine.empty())
        text += syntax.comment("LABEL_GAP: the section's in-place margin for " + gap_routine) + LINE_END;
    text += syntax.comment(rule) + LINE_END;
    if (language == Language::c) {
        // The guard is built from the prefix and the first archive's base name, so the C form
        // needs at least one archive.
        const std::string guard = valid_label("VTX_" + upper(prefix + base_name(set.archives.front().name)) + "_SET_H",
                                              Language::c, "");
        text += "#ifndef " + guard + LINE_END + "#define " + guard + LINE_END;
    }
    for (size_t a = 0; a < set.archives.size(); ++a) {
        const SetArchive& archive = set.archives[a];
        // Same order as archive_fields; the archive's number is simply its index a.
        const uint32_t values[] = {static_cast<uint32_t>(a), archive.bytes, archive.sections, archive.merged ? 1u : 0u};
        // The reader treats this line as the start of archive a only when a equals the number of
        // archives it has read so far.
        text += std::string(LINE_END) + syntax.comment("archive " + std::to_string(a) + ": " +
                                                       escape_comment_name(archive.name)) + LINE_END;
        for (size_t k = 0; k < 4; ++k)
            text += syntax.equate(archive_labels[a] + archive_fields[k].suffix, values[k], archive_fields[k].comment);
    }
    for (size_t i = 0; i < set.files.size(); ++i) {
        const SetFile& file = set.files[i];
        // Requires file.archive to be below set.archives.size(), and, where gaps is non-empty, an
        // entry for file.section.
        const SetArchive& archive = set.archives[file.archive];
        text += std::string(LINE_END) + syntax.comment("file " + std::to_string(i) + ": " +
                                                       escape_comment_name(file.name)) + LINE_END;
        const uint32_t values[] = {file.archive, file.section, file.offset, file.length,
                                   archive.gaps.empty() ? 0u : archive.gaps[file.section]};
        // With no gaps, only the first four values are written and the gap value is left unused.
        const size_t fields = archive.gaps.empty() ? 4 : 5;
        for (size_t k = 0; k < fields; ++k)
            text += syntax.equate(file_labels[i] + file_fields[k].suffix, values[k], file_fields[k].comment);
    }
    if (language == Language::c) text += std::string(LINE_END) + "#endif" + LINE_END;
    return text;
}

// JSON text of a name: valid UTF-8 as it is, any other byte as \udcHH.
std::string json_name(const std::string& name) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
        // 4. A continuation byte or 0xF8 and above gives 0 and is escaped alone.
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) valid = (p[i + k] & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            uint32_t code = c & (0x7F >> length);
            for (size_t k = 1; k < length; ++k) code = code << 6 | (p[i + k] & 0x3F);
            const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        // Only one byte is consumed here, so the rest of a broken sequence is checked again from
        // its next byte, and each stray byte gets its own escape.
        if (!valid) {
            // This prefix must stay lower case, because parse_manifest matches "udc" exactly.
            out += "\\udc";
            out += static_cast<char>(std::tolower(hex[c >> 4]));
            out += static_cast<char>(std::tolower(hex[c & 15]));
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out.append(name, i, length);
        }
        i += length;
    }
    return out + "\"";
}

std::string set_manifest_text(const SplitSet& set) {
    // The JSON is built by hand with LF line ends and one archive or file per line. gaps and label
    // are not written, so a manifest read back has neither.
    std::string text = "{\n  \"archives\": [";
    for (size_t a = 0; a < set.archives.size(); ++a) {
        const SetArchive& archive = set.archives[a];
        text += std::string(a ? "," : "") + "\n    {\"name\": " + json_name(archive.name) +
                ", \"bytes\": " + std::to_string(archive.bytes) + ", \"merged\": " + (archive.merged ? "true" : "false") +
                ", \"sections\": " + std::to_string(archive.sections) + "}";
    }
    text += "\n  ],\n  \"files\": [";
    for (size_t i = 0; i < set.files.size(); ++i) {
        const SetFile& file = set.files[i];
        text += std::string(i ? "," : "") + "\n    {\"file\": " + json_name(file.name) +
                ", \"archive\": " + std::to_string(file.archive) + ", \"section\": " + std::to_string(file.section) +
                ", \"offset\": " + std::to_string(file.offset) + ", \"length\": " + std::to_string(file.length) + "}";
    }
    return text + "\n  ]\n}\n";
}

bool is_set_include(const std::string& text) {
    // substr clamps on a text shorter than 400 characters.
    return text.substr(0, 400).find(SET_MARK) != std::string::npos;
}

namespace {

// The text of a comment line ("; text" or "/* text */"), or nullopt.
std::optional<std::string> comment_of(const std::string& line) {
    // rfind(x, 0) == 0 is a prefix test.
    if (line.rfind("; ", 0) == 0) return line.substr(2);
    if (line.rfind("/* ", 0) == 0 && line.size() >= 6 && line.compare(line.size() - 3, 3, " */") == 0)
        return line.substr(3, line.size() - 6);
    return std::nullopt;
}

struct EquateLine {
    std::string label;
    uint32_t value = 0;
    std::string comment;
};

// "LABEL EQU n ; c", "LABEL = n ; c" or "#define LABEL nu /* c */".
std::optional<EquateLine> equate_of(const std::string& line) {
    // Example: "FOO_LEN  EQU    1234  ; length of file" gives the comment "length of file", the
    // body "FOO_LEN  EQU    1234", the value 1234 and the label FOO_LEN.
    std::string body = line, comment;
    // The last "; " is taken as the comment start, so a field comment that itself held "; " would
    // be cut short.
    size_t cut = line.rfind("; ");
    if (line.rfind("#define ", 0) == 0) {
        cut = line.rfind(" /* ");
        if (cut == std::string::npos || line.size() < 3 || line.compare(line.size() - 3, 3, " */") != 0)
            return std::nullopt;
        comment = line.substr(cut + 4, line.size() - cut - 7);
        body = line.substr(8, cut - 8);
    } else {
        if (cut == std::string::npos) return std::nullopt;
        comment = line.substr(cut + 2);
        body = line.substr(0, cut);
    }
    while (!body.empty() && body.back() == ' ') body.pop_back();
    // This removes the C form's u suffix.
    if (!body.empty() && body.back() == 'u') body.pop_back();
    size_t digits = body.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(body[digits - 1]))) --digits;
    // Rejects a body with no trailing digits, or with more than 10, so stoull cannot overflow; 10
    // digits can still exceed 32 bits, hence the next check.
    if (digits == body.size() || body.size() - digits > 10) return std::nullopt;
    EquateLine equate;
    const uint64_t value = std::stoull(body.substr(digits));
    if (value > 0xFFFFFFFFu) return std::nullopt;
    equate.value = static_cast<uint32_t>(value);
    std::string label = body.substr(0, digits);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    // The assembler forms must end the label with EQU or =; a #define needs neither.
    if (label.size() >= 4 && label.compare(label.size() - 4, 4, " EQU") == 0) label.resize(label.size() - 4);
    else if (label.size() >= 2 && label.compare(label.size() - 2, 2, " =") == 0) label.resize(label.size() - 2);
    else if (line.rfind("#define ", 0) != 0) return std::nullopt;
    while (!label.empty() && label.back() == ' ') label.pop_back();
    if (label.empty()) return std::nullopt;
    equate.label = label;
    equate.comment = comment;
    return equate;
}

Failure bad_line(const std::string& name, size_t line, const std::string& what) {
    // Line numbers count from 1.
    return Failure("include file " + quoted(name) + ", line " + std::to_string(line) + ": " + what);
}

// "archive N: NAME" or "file N: NAME": the record it opens, checked to come in order.
bool record_start(const std::string& comment, const char* kind, size_t expected, std::string& name) {
    // expected is the count read so far, so a record head out of order is not recognised, is
    // skipped as a plain comment, and the equates after it go to the previous record.
    const std::string head = std::string(kind) + " " + std::to_string(expected) + ": ";
    if (comment.rfind(head, 0) != 0) return false;
    name = unescape_comment_name(comment.substr(head.size()));
    return true;
}

SplitSet parse_include_set(const std::string& text, const std::string& name) {
    SplitSet set;
    enum class Open { none, archive, file } open = Open::none;
    const std::vector<std::string> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string record;
        // Every comment line is consumed here, including the rules and the header; only record
        // heads change which record is open.
        if (const std::optional<std::string> comment = comment_of(line)) {
            if (record_start(*comment, "archive", set.archives.size(), record)) {
                set.archives.push_back({record, 0, 0, false, {}});
                open = Open::archive;
            } else if (record_start(*comment, "file", set.files.size(), record)) {
                set.files.push_back({record, 0, 0, 0, 0, ""});
                open = Open::file;
            }
            continue;
        }
        // Skips blank lines and the C guard lines; "#define GUARD" has no space after its name,
        // unlike an equate.
        if (line.empty() || line.rfind("#ifndef ", 0) == 0 || line == "#endif" ||
            (line.rfind("#define ", 0) == 0 && line.find(' ', 8) == std::string::npos))
            continue;
        const std::optional<EquateLine> equate = equate_of(line);
        if (!equate) throw bad_line(name, i + 1, "not an equate of a split set");
        // archive_number and file_gap equates are accepted but not stored, so a read-back archive
        // has empty gaps.
        bool known = false;
        if (open == Open::archive) {
            SetArchive& archive = set.archives.back();
            for (const FieldText& f : archive_fields) {
                if (equate->comment != f.comment) continue;
                known = true;
                if (f.field == Field::archive_bytes) archive.bytes = equate->value;
                if (f.field == Field::archive_sections) archive.sections = equate->value;
                if (f.field == Field::archive_merged) archive.merged = equate->value != 0;
            }
        } else if (open == Open::file) {
            SetFile& file = set.files.back();
            for (const FieldText& f : file_fields) {
                if (equate->comment != f.comment) continue;
                known = true;
                if (f.field == Field::file_archive) file.archive = equate->value;
                if (f.field == Field::file_section) {
                    file.section = equate->value;
                    // The main equate's label becomes the file's label.
                    file.label = equate->label;
                }
                if (f.field == Field::file_offset) file.offset = equate->value;
                if (f.field == Field::file_length) file.length = equate->value;
            }
        }
        // Also thrown for an equate before the first record, when nothing is open.
        if (!known) throw bad_line(name, i + 1, "an equate outside any archive or file of the set");
    }
    return set;
}

// The manifest's \udcHH escapes are not JSON that nlohmann takes; they are
// turned into the private code points U+F7HH for the parse and back to bytes
// after it.
constexpr uint32_t RAW_BYTE_BASE = 0xF700;

std::string raw_bytes_back(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A lead byte 0xEF with a second byte 0x9C to 0x9F is the UTF-8 form of U+F700 to U+F7FF.
        // Example: EF 9C 81 gives 0xF000 | 0x1C << 6 | 0x01 = 0xF701, which becomes byte 0x01.
        if (c == 0xEF && i + 2 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xFC) == 0x9C) {
            const uint32_t code = (c & 0x0F) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F);
            if (code >= RAW_BYTE_BASE && code < RAW_BYTE_BASE + 0x100) {
                out += static_cast<char>(code - RAW_BYTE_BASE);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

SplitSet parse_manifest(std::string text, const std::string& name) {
    for (size_t i = 0; i + 5 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text.compare(i + 1, 3, "udc") == 0) text.replace(i + 1, 3, "uf7");
        ++i;  // an escaped character is never the start of another escape
    }
    SplitSet set;
    try {
        const nlohmann::json json = nlohmann::json::parse(text);
        // A missing key makes at throw, and a wrong type makes get throw; both are nlohmann::json
        // exceptions and are caught below.
        for (const auto& a : json.at("archives")) {
            set.archives.push_back({raw_bytes_back(a.at("name").get<std::string>()), a.at("bytes").get<uint32_t>(),
                                    a.at("sections").get<uint32_t>(), a.at("merged").get<bool>(), {}});
        }
        for (const auto& f : json.at("files")) {
            set.files.push_back({raw_bytes_back(f.at("file").get<std::string>()), f.at("archive").get<uint32_t>(),
                                 f.at("section").get<uint32_t>(), f.at("offset").get<uint32_t>(),
                                 f.at("length").get<uint32_t>(), ""});
        }
    } catch (const nlohmann::json::exception& e) {
        throw Failure("manifest " + quoted(name) + " is not one that vtx pack --split writes: " + e.what());
    }
    return set;
}

}  // namespace

SplitSet parse_set(const std::string& text, const std::string& name) {
    // A manifest starts with '{' and an include file with a comment; empty text goes to the
    // include reader and ends in the throw below.
    SplitSet set = !text.empty() && text[0] == '{' ? parse_manifest(text, name) : parse_include_set(text, name);
    if (set.archives.empty() || set.files.empty())
        throw Failure(quoted(name) + " describes no split set (no archives or no files)");
    for (const SetFile& file : set.files) {
        // This keeps every later lookup of set.archives[file.archive] in range.
        if (file.archive >= set.archives.size()) {
            throw Failure(quoted(name) + ": file " + quoted(file.name) + " is in archive " +
                          std::to_string(file.archive) + ", the set has " + std::to_string(set.archives.size()));
        }
    }
    return set;
}
