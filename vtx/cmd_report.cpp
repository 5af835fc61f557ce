// vtx report: one HTML file that shows where the bits of an archive go: each
// byte of each section coloured by what its token cost, the token mix, the
// code lengths, and pictures of sections whose size suggests a bitmap.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive_file.h"
#include "archive_layout.h"
#include "commands.h"
#include "failure.h"
#include "include_reader.h"
#include "report_page.h"
#include "archive_check.h"

namespace {

struct ReportOptions {
    std::string archive;
    std::string include;
    std::string output;
    unsigned width = 0;
};

// Costs travel in sixteenths of a bit, two bytes each.
constexpr double COST_SCALE = 16.0;

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = static_cast<uint32_t>(bytes[i]) << 16 |
                           (i + 1 < bytes.size() ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += digits[n >> 18 & 63];
        text += digits[n >> 12 & 63];
        text += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return text;
}

uint32_t bits_of(const Token& token) {
    return static_cast<uint32_t>(token.code_length + token.extra_bits);
}

// The bytes a token made, as indexes into its section.
std::size_t first_byte(const Token& token) {
    return static_cast<std::size_t>(token.output_start);
}
std::size_t end_byte(const Token& token, std::size_t size) {
    return std::min(size, static_cast<std::size_t>(token.output_start) + static_cast<std::size_t>(token.output_length));
}

// A token's bits spread evenly over the bytes it made.
std::vector<uint8_t> byte_costs(const DecodedSection& section) {
    std::vector<uint8_t> costs(2 * section.bytes.size());
    for (const Token& token : section.tokens) {
        const double each = static_cast<double>(bits_of(token)) / token.output_length;
        const auto scaled = static_cast<uint32_t>(std::lround(each * COST_SCALE));
        for (std::size_t i = first_byte(token); i < end_byte(token, section.bytes.size()); ++i) {
            costs[2 * i] = static_cast<uint8_t>(scaled & 0xFF);
            costs[2 * i + 1] = static_cast<uint8_t>(scaled >> 8);
        }
    }
    return costs;
}

// Per byte: the kind of token that made it, plus 4 where a token begins.
std::vector<uint8_t> byte_kinds(const DecodedSection& section) {
    std::vector<uint8_t> kinds(section.bytes.size());
    for (const Token& token : section.tokens) {
        for (std::size_t i = first_byte(token); i < end_byte(token, kinds.size()); ++i) {
            kinds[i] = static_cast<uint8_t>(token.kind | (i == first_byte(token) ? 4 : 0));
        }
    }
    return kinds;
}

nlohmann::json token_mix(const DecodedSection& section) {
    struct Sum {
        uint64_t count = 0, bytes = 0, bits = 0;
    } sums[3];
    for (const Token& token : section.tokens) {
        Sum& sum = sums[token.kind];
        ++sum.count;
        sum.bytes += static_cast<uint64_t>(token.output_length);
        sum.bits += bits_of(token);
    }
    auto json_of = [](const Sum& s) { return nlohmann::json{{"count", s.count}, {"bytes", s.bytes}, {"bits", s.bits}}; };
    return {{"literals", json_of(sums[0])}, {"runs", json_of(sums[1])}, {"copies", json_of(sums[2])}};
}

nlohmann::json report_data(const ReportOptions& options, std::size_t length, const ArchiveLayout& layout,
                           const std::vector<DecodedSection>& decoded, const IncludeFile* include) {
    nlohmann::json sections = nlohmann::json::array();
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        const SectionEntry& entry = layout.sections[i];
        const DecodedSection& section = decoded[i];
        std::string label;
        if (include != nullptr) label = include->merged ? "(merged)" : include->entries[i].label;
        sections.push_back({{"index", i},
                            {"label", label},
                            {"size", entry.size},
                            {"stream_at", entry.stream_start},
                            {"stream_bytes", entry.stream_length},
                            {"mix", token_mix(section)},
                            {"bytes_base64", base64(section.bytes)},
                            {"cost_base64", base64(byte_costs(section))},
                            {"kind_base64", base64(byte_kinds(section))}});
    }
    nlohmann::json files = nlohmann::json::array();
    if (include != nullptr && include->merged) {
        for (const IncludeEntry& entry : include->entries) {
            files.push_back({{"label", entry.label}, {"offset", entry.value}, {"size", entry.length}});
        }
    }
    const Overhead overhead = overhead_of(layout);
    return {{"archive", options.archive},
            {"archive_bytes", length},
            {"width", options.width},
            {"overhead",
             {{"table", overhead.table},
              {"pad", overhead.pad},
              {"header_word", overhead.header_word},
              {"directory", overhead.directory},
              {"total", overhead.total()}}},
            {"code_lengths", layout.code_lengths},
            {"merged_files", files},
            {"sections", sections}};
}

void run_report(const ReportOptions& options) {
    refuse_clashing_outputs({options.archive, options.include}, {options.output});
    const ArchiveInput input = open_archive(options.archive, options.include);
    const std::vector<DecodedSection> decoded = decode_all_sections(input.bytes, input.layout, input.name);
    const nlohmann::json data = report_data(options, input.bytes.size(), input.layout, decoded, input.labels());
    write_output_file(options.output, report_page("vtx report: " + options.archive, data.dump()));
}

}  // namespace

void add_report_command(CLI::App& vtx) {
    auto options = std::make_shared<ReportOptions>();
    CLI::App* report = vtx.add_subcommand("report", "Write an HTML page that shows where the bits of an archive go");
    report->description(report->get_description() + "\n\n" +
        "Decodes every section of ARCHIVE token by token and writes REPORT.html, one\n"
        "self-contained file (its style, script and data inside; it loads nothing\n"
        "from the network) that any browser opens offline. It shows:\n"
        "\n"
        "  - the archive's shared bytes (table, pad, header word, directory) and a\n"
        "    row per section, as `vtx list' prints them;\n"
        "  - the code length of every symbol of the shared code: literal bytes,\n"
        "    the run symbol and the copies of 3 to 66 bytes;\n"
        "  - per section: the token mix (literals, runs, copies: how many, the\n"
        "    bytes they made and the bits they cost), a map of all its bytes\n"
        "    coloured by the bits each cost, and a hex and text dump in the same\n"
        "    colours. A literal's bits fall on its byte; a run's or copy's bits\n"
        "    are spread evenly over the bytes it made;\n"
        "  - a picture beside its cost map for a section whose size suggests a\n"
        "    bitmap: 64000 bytes as 320 x 200, 16000 as 160 x 100, one byte per\n"
        "    pixel, coloured by a 768-byte VGA palette section when the archive\n"
        "    holds one; 4000 bytes as an 80 x 25 text screen. --width W draws\n"
        "    every section as a picture W pixels wide instead;\n"
        "  - with -i, the labels, and for a merged archive the bits each file\n"
        "    inside the section cost.\n"
        "\n"
        "A damaged archive is refused as `vtx test' would refuse it.");
    report->add_option("ARCHIVE", options->archive, "the archive to examine")->required();
    report->add_option("-o,--output", options->output, "the HTML file to write (required)")->option_text("REPORT.html")->required();
    report->add_option("-i,--include", options->include, "the include file vortanix wrote, for labels")
        ->option_text("INCLUDE");
    report->add_option("--width", options->width, "draw every section as a picture this many pixels wide")
        ->option_text("PIXELS")
        ->check(CLI::Range(1u, 65535u));
    report->footer(std::string("Example: vtx report data.vtx -i data.inc -o data.html\n\n") + exit_status_help);
    report->callback([options] { run_report(*options); });
}
