// vtx list: what an archive holds and what each part of it costs: a row per
// section, the bytes every section shares, and the totals.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive_check.h"
#include "archive_file.h"
#include "archive_layout.h"
#include "commands.h"
#include "failure.h"
#include "include_reader.h"
#include "shown_name.h"

namespace {

// Lists an archive's sections and the bytes they share, either as a text table or as one JSON
// object. run_list reads the raw bytes and refuses the archive if check_archive finds a problem;
// only then does it open the archive, with its include file if -i was given. print_table and
// json_listing compute their figures from the same helpers, saved_percent, bits_per_byte,
// unpacked_total and overhead_of, so the two forms report the same numbers. Labels appear only
// with an include file: one per section for a per-file archive, or a list of files with offsets
// under a merged archive's section.
struct ListOptions {
    std::string archive;
    std::string include;
    bool json = false;
};

// The share saved, as vortanix's summary gives it.
double saved_percent(std::size_t packed, std::size_t size) {
    // For 1000 bytes packed into 400 this gives 100 × (1 − 0.4) = 60. A size of zero returns 0
    // instead of dividing, and a stream longer than its size gives a negative percentage.
    return size == 0 ? 0.0 : 100.0 * (1.0 - static_cast<double>(packed) / static_cast<double>(size));
}

double bits_per_byte(std::size_t packed, std::size_t size) {
    // For 400 stream bytes over 1000 bytes this gives 3.2; a size of zero gives 0.
    return size == 0 ? 0.0 : 8.0 * static_cast<double>(packed) / static_cast<double>(size);
}

// The sum of every section's unpacked size, which serves as the denominator for the archive-wide
// figures.
std::size_t unpacked_total(const ArchiveLayout& layout) {
    std::size_t total = 0;
    for (const SectionEntry& section : layout.sections) total += section.size;
    return total;
}

nlohmann::json json_listing(const ListOptions& options, std::size_t length, const ArchiveLayout& layout,
                            const IncludeFile* include) {
    nlohmann::json sections = nlohmann::json::array();
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        const SectionEntry& section = layout.sections[i];
        nlohmann::json row{{"index", i},
                           {"size", section.size},
                           {"stream_offset", section.stream_start},
                           {"stream_bytes", section.stream_length},
                           {"bits_per_byte", bits_per_byte(section.stream_length, section.size)},
                           {"ratio_percent", saved_percent(section.stream_length, section.size)}};
        // For a per-file archive, entries[i] is read by section index, so each section needs its
        // own entry. shown_name keeps the names fit for a JSON string.
        if (include != nullptr && !include->merged) row["label"] = shown_name(include->entries[i].label);
        // Every include entry goes under the row, since a merged archive's files all sit in its
        // one section.
        if (include != nullptr && include->merged) {
            row["files"] = nlohmann::json::array();
            for (const IncludeEntry& entry : include->entries) {
                row["files"].push_back(
                    {{"label", shown_name(entry.label)}, {"offset", entry.value}, {"size", entry.length}});
            }
        }
        sections.push_back(row);
    }
    const Overhead overhead = overhead_of(layout);
    const std::size_t size = unpacked_total(layout);
    // The total's stream_bytes is the archive length less the shared overhead, while its ratio
    // uses the whole archive length, so the overhead counts against the ratio.
    return {{"archive", shown_name(options.archive)},
            {"archive_bytes", length},
            {"merged", include != nullptr && include->merged},
            {"sections", sections},
            {"overhead",
             {{"table", overhead.table},
              {"pad", overhead.pad},
              {"header_word", overhead.header_word},
              {"directory", overhead.directory},
              {"total", overhead.total()}}},
            {"header_word_value", layout.header_word},
            {"total", {{"size", size}, {"stream_bytes", length - overhead.total()},
                       {"ratio_percent", saved_percent(length, size)}}}};
}

void print_table(std::size_t length, const ArchiveLayout& layout, const IncludeFile* include) {
    // The column widths here match the widths in the row format below, so headings line up with
    // their values.
    std::printf("%5s  %-16s %7s %8s %9s %8s\n", "index", "label", "size", "stream", "bits/byte", "ratio");
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        const SectionEntry& section = layout.sections[i];
        std::string label = "-";
        // Without an include file the label is "-"; a merged archive shows "(merged)", and its
        // files follow on their own lines.
        if (include != nullptr) label = include->merged ? "(merged)" : include->entries[i].label;
        std::printf("%5zu  %-16s %7u %8zu %9.3f %7.2f%%\n", i, label.c_str(), section.size, section.stream_length,
                    bits_per_byte(section.stream_length, section.size),
                    saved_percent(section.stream_length, section.size));
        if (include != nullptr && include->merged) {
            for (const IncludeEntry& entry : include->entries) {
                // File rows leave the index column blank and are indented under their section.
                std::printf("%5s    %-14s %7u  at offset %u\n", "", entry.label.c_str(), entry.length, entry.value);
            }
        }
    }
    const Overhead overhead = overhead_of(layout);
    const std::size_t size = unpacked_total(layout);
    std::printf("shared: table %zu, pad %zu, header word %zu, directory %zu = %zu bytes\n", overhead.table,
                overhead.pad, overhead.header_word, overhead.directory, overhead.total());
    // As in the JSON, bits per byte and ratio use the whole archive length, shared bytes included.
    std::printf("total: %zu bytes in %zu section%s, archive %zu bytes, %.3f bits/byte, ratio %.2f%%\n", size,
                layout.sections.size(), layout.sections.size() > 1 ? "s" : "", length,
                bits_per_byte(length, size), saved_percent(length, size));
}

void run_list(const ListOptions& options) {
    // The directory of a damaged archive may still read, but its rows would
    // show cut streams as good ones; so it is refused first, with the very
    // message `vtx test' gives.
    const std::vector<uint8_t> bytes = read_archive_file(options.archive);
    const ArchiveCheck check = check_archive(bytes.data(), bytes.size());
    if (!check.ok) throw Failure(quoted(options.archive) + ": " + check.problem);
    // The file is read a second time here; input.labels() yields the include file, or null when -i
    // was not given.
    const ArchiveInput input = open_archive(options.archive, options.include);
    if (options.json) {
        // dump(2) indents the JSON object by two spaces.
        std::printf("%s\n", json_listing(options, input.bytes.size(), input.layout, input.labels()).dump(2).c_str());
    } else {
        print_table(input.bytes.size(), input.layout, input.labels());
    }
}

}  // namespace

void add_list_command(CLI::App& vtx) {
    // Shared with the callback for the same reason as in the include command.
    auto options = std::make_shared<ListOptions>();
    CLI::App* list = vtx.add_subcommand("list", "Show the sections of an archive and what each one costs");
    list->description(list->get_description() + "\n\n" +
        "Reads the structure of ARCHIVE without decoding it and prints a row per\n"
        "section: its index, its label (with -i), its size when unpacked, the\n"
        "bytes of its coded stream, the bits per byte that makes and the ratio\n"
        "(the share saved, 100% - stream/size, as vortanix's summary reports it).\n"
        "For a merged archive the files inside its one section follow it, each\n"
        "with its length and offset.\n"
        "\n"
        "Then the bytes every section shares: the packed frequency table, the pad\n"
        "byte that puts the header word on an even offset, the header word and\n"
        "the directory (4 bytes per section); and the totals over the archive.\n"
        "\n"
        "Every section is decoded first, as `vtx test' does: a damaged or cut\n"
        "archive, or one with bytes that belong to no stream, gets the message\n"
        "`vtx test' gives it, nothing on standard output and exit status 1.");
    list->add_option("ARCHIVE", options->archive, "the archive to list")->required();
    list->add_option("-i,--include", options->include, "the include file vortanix wrote, for labels")
        ->option_text("INCLUDE");
    // With --json set, the table is not printed; the same figures appear only as JSON.
    list->add_flag("--json", options->json,
                   "print the same as one JSON object, for scripts; in names, a byte that is\n"
                   "not UTF-8 shows as \\xNN and a backslash as \\\\");
    list->footer(std::string("Example: vtx list data.vtx -i data.inc\n\n") + exit_status_help);
    list->callback([options] { run_list(*options); });
}
