// vtx include: the equates of vortanix's include file written again for
// NASM, FASM, TASM or C, with labels each of them accepts.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive_file.h"
#include "commands.h"
#include "failure.h"
#include "include_reader.h"
#include "equates.h"

namespace {

// Turns the include file vortanix wrote for an archive into equates for NASM, FASM, TASM or C.
// run_include opens the archive together with that include file and makes labels with a LabelMaker
// for the language and prefix. equates_of pairs each entry with its label, and either
// assembler_text or c_text renders the result, both starting from header_lines.
// add_include_command registers run_include as the subcommand's callback over a shared
// IncludeOptions that CLI11 fills during parsing. The whole text is built in memory and handed to
// write_output_file only once every check has passed.
struct IncludeOptions {
    std::string archive;
    std::string include;
    Language language = Language::nasm;
    std::string output;
    std::string prefix;
    bool c_enum = false;
};

// Enum constants are ints, and int is 16 bits in the DOS compilers.
constexpr uint32_t MAX_16_BIT_INT = 32767;

// One line from a pattern of three %s: label, value, comment.
std::string format(const char* pattern, const std::string& label, const std::string& value, const char* comment) {
    // The first snprintf, given a null buffer, only measures; the length it returns leaves out the
    // terminating NUL, so the string gets one byte more, and pop_back drops that NUL after the
    // second call has written it.
    const int length = std::snprintf(nullptr, 0, pattern, label.c_str(), value.c_str(), comment);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, label.c_str(), value.c_str(), comment);
    text.pop_back();
    return text + LINE_END;
}

// comment points at string literals in every equate made here, so the Equate need not own it.
struct Equate {
    std::string label;
    uint32_t value;
    const char* comment;
};

// labels is indexed in step with include.entries, so it needs one label per entry in the same
// order. Each entry yields two equates, the value and then the length, so three files give six
// equates.
std::vector<Equate> equates_of(const IncludeFile& include, const std::vector<std::string>& labels) {
    std::vector<Equate> equates;
    for (std::size_t i = 0; i < include.entries.size(); ++i) {
        const IncludeEntry& entry = include.entries[i];
        equates.push_back({labels[i], entry.value,
                           include.merged ? "offset of file in archive section #0" : "index of archive section"});
        equates.push_back({labels[i] + LENGTH_SUFFIX, entry.length, "length of file"});
    }
    return equates;
}

// Writes two comment lines and a blank line, with comment_start and comment_end wrapping each line
// for the language. The plural test is files > 1, so one file reads "1 file" and no files reads "0
// file". A merged archive with 3 files in 1 section gives "3 files in 1 section: offsets in the
// one merged section".
std::string header_lines(const IncludeOptions& options, const IncludeFile& include, std::size_t sections,
                         const char* comment_start, const char* comment_end) {
    const std::size_t files = include.entries.size();
    std::string text;
    text += std::string(comment_start) + "Equates for archive " + quoted(options.archive) + ", written by vtx from " +
            quoted(options.include) + comment_end + LINE_END;
    text += std::string(comment_start) + std::to_string(files) + " file" + (files > 1 ? "s" : "") + " in " +
            std::to_string(sections) + " section" + (sections > 1 ? "s" : "") +
            (include.merged ? ": offsets in the one merged section" : ": section indexes") + comment_end + LINE_END;
    return text + LINE_END;
}

std::string assembler_text(const IncludeOptions& options, const IncludeFile& include, std::size_t sections,
                           const std::vector<Equate>& equates) {
    // Assembler comments open with "; " and need nothing to close them.
    std::string text = header_lines(options, include, sections, "; ", "");
    for (const Equate& equate : equates) text += equate_line(options.language, equate.label, equate.value, equate.comment);
    return text;
}

// The guard is made valid for C before it is upper-cased, so valid_label sees the mixed-case name;
// with prefix GFX_ and archive data.vtx that name is VTX_GFX_data.vtx_H.
std::string guard_name(const IncludeOptions& options) {
    std::string guard = valid_label("VTX_" + options.prefix + options.archive + "_H", Language::c, "");
    for (char& c : guard) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return guard;
}

std::string c_text(const IncludeOptions& options, const IncludeFile& include, std::size_t sections,
                   const std::vector<Equate>& equates) {
    std::string text = header_lines(options, include, sections, "/* ", " */");
    const std::string guard = guard_name(options);
    text += "#ifndef " + guard + LINE_END + "#define " + guard + LINE_END + LINE_END;
    // Without --enum each equate becomes one line in C form from equate_line, the same helper the
    // assemblers use.
    if (!options.c_enum) {
        for (const Equate& equate : equates) text += equate_line(Language::c, equate.label, equate.value, equate.comment);
    } else {
        text += std::string("enum {") + LINE_END;
        for (std::size_t i = 0; i < equates.size(); ++i) {
            const Equate& equate = equates[i];
            // Each value is checked before its line is added, and nothing has been written yet, so
            // one value such as 40000 stops the command with no output at all.
            if (equate.value > MAX_16_BIT_INT) {
                throw Failure(equate.label + " = " + std::to_string(equate.value) +
                              " does not fit an enum constant where int has 16 bits; leave out --enum");
            }
            // Only the last constant omits its comma; a space stands in its place so the comments
            // stay in one column. The label is left-justified in 16 characters and the value
            // right-justified in 5.
            text += format(i + 1 < equates.size() ? "    %-16s = %5s,  /* %s */" : "    %-16s = %5s   /* %s */",
                           equate.label, std::to_string(equate.value), equate.comment);
        }
        text += std::string("};") + LINE_END;
    }
    return text + LINE_END + "#endif" + LINE_END;
}

void run_include(const IncludeOptions& options) {
    // This runs before the archive is opened and before any output exists.
    refuse_clashing_outputs({options.archive, options.include}, {options.output});
    const ArchiveInput input = open_archive(options.archive, options.include);
    // A reference into input, which lives until the end of this function; -i is required for this
    // command.
    const IncludeFile& include = *input.include;
    // This is checked after open_archive, so a problem with the archive or include file is
    // reported ahead of a misplaced --enum.
    if (options.c_enum && options.language != Language::c) throw Failure("--enum goes with --for c only");

    LabelMaker labels(options.language, options.prefix);
    const std::vector<Equate> equates = equates_of(include, file_labels(labels, include));
    // Used only for the section count in the header comment.
    const std::size_t sections = input.layout.sections.size();
    write_output_file(options.output, options.language == Language::c ? c_text(options, include, sections, equates)
                                                                 : assembler_text(options, include, sections, equates));
}

}  // namespace

void add_include_command(CLI::App& vtx) {
    // Shared so that the callback lambda keeps the options alive after this function returns;
    // CLI11 writes the parsed values into its fields.
    auto options = std::make_shared<IncludeOptions>();
    CLI::App* include = vtx.add_subcommand("include", "Write the include file's equates for NASM, FASM, TASM or C");
    include->description(include->get_description() + "\n\n" +
        "Reads the include file vortanix wrote for ARCHIVE, checks that it belongs\n"
        "to the archive, and writes the same equates for another language: each\n"
        "file's section index (or, for a merged archive, its offset in section 0)\n"
        "and its length, as LABEL and LABEL_LEN.\n"
        "\n"
        "vortanix takes labels from file names as they are; here each is made valid\n"
        "for the language: a character it does not allow becomes _ (NASM keeps\n"
        ". ? @ # $ ~, FASM . ? @, TASM ? @ $, C none), a label that would start\n"
        "with a digit or other character it cannot start with gets F_ in front,\n"
        "a name the language reserves (an instruction, register or directive of\n"
        "the assembler, a keyword or standard macro of C) gets _ after it, and a\n"
        "label equal to an earlier one (or to its _LEN or _GAP) gets _2, _3...\n"
        "after it. `vtx margins' makes the same labels, so that both files can be\n"
        "included together.\n"
        "\n"
        "NASM and TASM get `LABEL EQU value', FASM `LABEL = value', C a #define\n"
        "with an unsigned constant (or an enum with --enum, which fails for a\n"
        "value above 32767, since int has 16 bits in Turbo C and Watcom's 16-bit\n"
        "compilers). Lines end in CR LF.");
    include->add_option("ARCHIVE", options->archive, "the archive the include file belongs to")->required();
    include->add_option("-i,--include", options->include, "the include file vortanix wrote (required)")
        ->option_text("INCLUDE")
        ->required();
    // CheckedTransformer maps a word from LANGUAGE_WORDS, in any letter case, to its Language
    // value and rejects any other word.
    include->add_option("--for", options->language, "the language: nasm, fasm, tasm or c (required)")
        ->option_text("LANG")
        ->required()
        ->transform(CLI::CheckedTransformer(LANGUAGE_WORDS, CLI::ignore_case));
    include->add_option("-o,--output", options->output, "the file to write (default: standard output)")
        ->option_text("FILE");
    include->add_option("--prefix", options->prefix, "put TEXT in front of every label")->option_text("TEXT");
    include->add_flag("--enum", options->c_enum, "with --for c: an enum instead of #define lines");
    include->footer("Examples:\n"
                    "  vtx include data.vtx -i data.inc --for nasm -o data.nas\n"
                    "  vtx include data.vtx -i data.inc --for c --prefix GFX_ -o data.h\n\n" +
                    std::string(exit_status_help));
    // A Failure thrown by run_include leaves through this callback to whatever runs the parse.
    include->callback([options] { run_include(*options); });
}
