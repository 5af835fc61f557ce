// vtx margins: how far past the end of its output buffer each section's
// stream must end for an unpacker to unpack it in place, as assembler
// equates.
#include "cmd_margins.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "archive_file.h"
#include "archive_layout.h"
#include "commands.h"
#include "equates.h"
#include "failure.h"
#include "include_reader.h"
#include "vx_margin.h"

namespace {

// Works out, for each section, how far past the end of its output buffer the stream must end for
// in-place unpacking, and writes each result as a LABEL_GAP equate. run_margins opens the archive,
// with its include file if one is given, and builds labels in section_labels through the same
// LabelMaker and file_labels path that vtx include uses. It then passes the raw bytes to
// margins_text, which computes every gap with vx_inplace_margin. margins_text is outside the
// anonymous namespace, so other code can call it without the command line. The read-ahead value is
// limited to −1..16 when the option is parsed.
struct MarginsOptions {
    std::string archive;
    std::string include;
    std::string output;
    int read_ahead = 0;
    Language language = Language::nasm;
    std::string prefix;
};

// Labels from the include file where it names one file per section, made
// as `vtx include' makes them; a merged archive's one section, or any archive
// without an include file, gets SECTION<n>, made after the files' labels so
// that it equals none of them.
std::vector<std::string> section_labels(const MarginsOptions& options, const IncludeFile* include,
                                        std::size_t sections) {
    LabelMaker maker(options.language, options.prefix);
    // For a merged archive the file labels are made and then dropped, but they have already been
    // made in maker before any SECTION label.
    if (include != nullptr) {
        std::vector<std::string> labels = file_labels(maker, *include);
        if (!include->merged) return labels;
    }
    std::vector<std::string> labels;
    // Each SECTION label is made with GAP_SUFFIX in its suffix list, the same suffix margins_text
    // appends to it.
    for (std::size_t i = 0; i < sections; ++i) labels.push_back(maker.make("SECTION" + std::to_string(i), {GAP_SUFFIX}));
    return labels;
}

void run_margins(const MarginsOptions& options) {
    refuse_clashing_outputs({options.archive, options.include}, {options.output});
    const ArchiveInput input = open_archive(options.archive, options.include);
    // The number of labels sets how many sections margins_text measures: one per include entry for
    // a per-file archive, otherwise the number of sections in the layout.
    write_output_file(options.output, margins_text(input.bytes, options.archive,
                                                   section_labels(options, input.labels(), input.layout.sections.size()),
                                                   options.read_ahead, options.language));
}

}  // namespace

std::string margins_text(const std::vector<uint8_t>& archive, const std::string& archive_name,
                         const std::vector<std::string>& labels, int read_ahead, Language language) {
    const std::string rule = language == Language::c ? "/*" + std::string(73, '=') + "*/" : ";" + std::string(77, '=');
    std::string text = rule + LINE_END;
    text += comment_line(language, "In-place margins written by vtx for archive " + quoted(archive_name));
    text += comment_line(language, "Place a section's stream so that it ends LABEL_GAP bytes past the end");
    // −1 selects the text for re-reading unpackers; any other count is spelled out, with "byte"
    // only for 1, so 0 reads "0 bytes".
    text += comment_line(language, read_ahead < 0
                                       ? "of its output buffer; for unpackers that read a byte again until its bits are used."
                                       : "of its output buffer; for unpackers that read " + std::to_string(read_ahead) +
                                             " byte" + (read_ahead == 1 ? "" : "s") + " ahead.");
    text += comment_line(language, "That archive consists of " + std::to_string(labels.size()) + " section" +
                                       (labels.size() > 1 ? "s" : "") + ".");
    text += rule + LINE_END + LINE_END;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The section index is passed as unsigned; read_ahead is passed through unchanged, −1
        // included.
        const std::optional<VxMargin> margin =
            vx_inplace_margin(archive.data(), archive.size(), static_cast<unsigned>(i), read_ahead);
        // An empty result counts as a damaged section. Since the text is returned only at the end,
        // nothing is written for any section.
        if (!margin) {
            throw Failure(quoted(archive_name) + ": section " + std::to_string(i) + " of " +
                          std::to_string(labels.size()) + " is damaged");
        }
        // The end offset is stream_start plus stream_length, so a stream starting at 120 with 500
        // bytes ends at 620.
        text += equate_line(language, labels[i] + GAP_SUFFIX, margin->gap,
                            "margin of section " + std::to_string(i) + "; its stream ends at archive offset " +
                                std::to_string(margin->stream_start + margin->stream_length));
    }
    return text;
}

void add_margins_command(CLI::App& vtx) {
    auto options = std::make_shared<MarginsOptions>();
    CLI::App* margins = vtx.add_subcommand("margins", "Write the margin each section needs to be unpacked in place");
    margins->description(margins->get_description() + "\n\n" +
        "An unpacker can unpack a section over its own packed bytes: load the\n"
        "archive so that the section's stream ends GAP bytes past the end of the\n"
        "output buffer, and call the unpacker with the output at the buffer's start.\n"
        "It writes the output from the bottom up while it reads the stream from the\n"
        "bottom up; GAP is the smallest distance that never lets it write over a\n"
        "stream byte it has not read. The table and the directory are read before\n"
        "the first byte is written, so they may be overwritten.\n"
        "\n"
        "Writes one equate per section, LABEL_GAP, for the language of --for (NASM\n"
        "by default) in the form `vtx include' writes for it, with the label of the\n"
        "include file vortanix wrote (-i; without it, or for a merged archive,\n"
        "SECTION0, SECTION1, ...), made valid as `vtx include' makes it: given the\n"
        "same -i, --for and --prefix, the two commands write the same labels and\n"
        "their files can be included together. The comment gives the archive\n"
        "offset where the stream ends. Lines end in CR LF.\n"
        "\n"
        "The margin depends on how an unpacker reads the stream: --read-ahead 0 (the\n"
        "default) for unpack16, unpack16s, unpack32 and the C unpacker, which take\n"
        "each byte once, when they need its first bit; N for one that always holds\n"
        "N bytes more; -1 for unpack16f and unpack32f, which read the byte holding\n"
        "their next bit again for every code, so they need that byte until all its\n"
        "bits are used.");
    margins->add_option("ARCHIVE", options->archive, "the archive")->required();
    margins->add_option("-i,--include", options->include, "the include file vortanix wrote, for the labels")
        ->option_text("INCLUDE");
    margins->add_option("-o,--output", options->output, "the file to write (default: standard output)")
        ->option_text("FILE");
    margins->add_option("--for", options->language, "the language: nasm (the default), fasm, tasm or c")
        ->option_text("LANG")
        ->transform(CLI::CheckedTransformer(LANGUAGE_WORDS, CLI::ignore_case));
    margins->add_option("--prefix", options->prefix, "put TEXT in front of every label")->option_text("TEXT");
    // CLI::Range rejects values outside −1..16 at parse time, so margins_text receives only values
    // in that range from this command.
    margins->add_option("--read-ahead", options->read_ahead, "bytes the unpacker reads ahead, -1..16 (default 0)")
        ->option_text("N")
        ->check(CLI::Range(-1, 16));
    margins->footer("Examples:\n"
                    "  vtx margins data.vtx -i data.inc -o margins.inc\n"
                    "  vtx include data.vtx -i data.inc --for fasm -o data.fas\n"
                    "  vtx margins data.vtx -i data.inc --for fasm -o margins.fas");
    // run_margins runs only after parsing succeeds; a Failure it throws leaves through this
    // callback.
    margins->callback([options] { run_margins(*options); });
}
