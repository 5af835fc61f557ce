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
#include "shown_name.h"
#include "archive_check.h"

namespace {

struct ReportOptions {
    std::string archive;
    std::string include;
    std::string output;
    unsigned width = 0;
};

// The page must stay a size a browser opens and draws, whatever the archive:
// a section's bytes and tokens go in whole only while the sections sent whole
// (smallest first) hold this many bytes in all. A larger one is sampled: its
// cost map at most MAP_CELLS cells, each the mean of a run of its bytes, and
// its first SAMPLED_DUMP_BYTES bytes for the dump. So the page stays within a
// few megabytes even for 256 sections of 65535 bytes.
constexpr std::size_t FULL_BYTES_BUDGET = std::size_t{1} << 20;
constexpr std::size_t MAP_CELLS = 4096;
constexpr std::size_t SAMPLED_DUMP_BYTES = 256;

// A token travels in two bytes: its kind in the low two bits and its bits
// above them (at most 25 of code and 16 of field), then the bytes it made
// (at most 66); the page spreads the bits evenly over those bytes.
constexpr int TOKEN_KIND_BITS = 2;
// A sampled cell's mean cost travels in eighths of a bit, capped at one byte.
constexpr double MAP_UNITS_PER_BIT = 8.0;
constexpr double MAP_MAX_UNITS = 255.0;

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

// The bits each byte of the section cost: a token's bits spread evenly over
// the bytes it made.
std::vector<double> byte_bits(const DecodedSection& section) {
    std::vector<double> bits(section.bytes.size());
    for (const Token& token : section.tokens) {
        const double each = static_cast<double>(bits_of(token)) / token.output_length;
        const std::size_t end = std::min(bits.size(), static_cast<std::size_t>(token.output_start + token.output_length));
        for (std::size_t i = static_cast<std::size_t>(token.output_start); i < end; ++i) bits[i] = each;
    }
    return bits;
}

// The tokens that make the first `shown' bytes, two bytes each.
std::vector<uint8_t> packed_tokens(const DecodedSection& section, std::size_t shown) {
    std::vector<uint8_t> packed;
    for (const Token& token : section.tokens) {
        if (static_cast<std::size_t>(token.output_start) >= shown) break;
        packed.push_back(static_cast<uint8_t>(bits_of(token) << TOKEN_KIND_BITS | token.kind));
        packed.push_back(static_cast<uint8_t>(token.output_length));
    }
    return packed;
}

// The mean cost of each run of `cell' bytes.
std::vector<uint8_t> sampled_map(const std::vector<double>& bits, std::size_t cell) {
    std::vector<uint8_t> map;
    for (std::size_t from = 0; from < bits.size(); from += cell) {
        const std::size_t to = std::min(bits.size(), from + cell);
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += bits[i];
        const double units = sum / static_cast<double>(to - from) * MAP_UNITS_PER_BIT;
        map.push_back(static_cast<uint8_t>(std::lround(std::min(units, MAP_MAX_UNITS))));
    }
    return map;
}

// Which sections go in whole: the smallest first, while the budget lasts, so
// that palettes and text screens are always there.
std::vector<bool> sent_whole(const ArchiveLayout& layout) {
    std::vector<std::size_t> order(layout.sections.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return layout.sections[a].size < layout.sections[b].size; });
    std::vector<bool> whole(order.size(), false);
    std::size_t spent = 0;
    for (std::size_t i : order) {
        if (spent + layout.sections[i].size > FULL_BYTES_BUDGET) break;
        spent += layout.sections[i].size;
        whole[i] = true;
    }
    return whole;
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

// What the page draws of one section: all its bytes and tokens, or a sample.
nlohmann::json section_data(std::size_t index, const SectionEntry& entry, const DecodedSection& section,
                            const std::string& label, bool whole) {
    const std::size_t shown = whole ? section.bytes.size() : std::min(section.bytes.size(), SAMPLED_DUMP_BYTES);
    nlohmann::json data{{"index", index},
                        {"label", label},
                        {"size", entry.size},
                        {"stream_at", entry.stream_start},
                        {"stream_bytes", entry.stream_length},
                        {"mix", token_mix(section)},
                        {"whole", whole},
                        {"shown", shown},
                        {"bytes_base64", base64(std::vector<uint8_t>(section.bytes.begin(), section.bytes.begin() +
                                                                         static_cast<std::ptrdiff_t>(shown)))},
                        {"tokens_base64", base64(packed_tokens(section, shown))}};
    if (!whole) {
        const std::size_t cell = (section.bytes.size() + MAP_CELLS - 1) / MAP_CELLS;
        data["cell"] = cell;
        data["map_base64"] = base64(sampled_map(byte_bits(section), cell));
    }
    return data;
}

// The bits each file of a merged archive's one section cost.
nlohmann::json merged_files(const IncludeFile& include, const DecodedSection& section) {
    const std::vector<double> bits = byte_bits(section);
    nlohmann::json files = nlohmann::json::array();
    for (const IncludeEntry& entry : include.entries) {
        double sum = 0;
        for (std::size_t i = entry.value; i < entry.value + entry.length && i < bits.size(); ++i) sum += bits[i];
        files.push_back({{"label", shown_name(entry.label)}, {"offset", entry.value}, {"size", entry.length},
                         {"bits", sum}});
    }
    return files;
}

// Every section decoded in turn and summed up, so that only one section's
// tokens are held at a time.
nlohmann::json report_data(const ReportOptions& options, const ArchiveInput& input) {
    const ArchiveLayout& layout = input.layout;
    const IncludeFile* include = input.labels();
    const std::vector<bool> whole = sent_whole(layout);
    nlohmann::json sections = nlohmann::json::array();
    nlohmann::json files = nlohmann::json::array();
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        const DecodedSection section = decode_one_section(input.bytes, layout, i, input.name);
        std::string label;
        if (include != nullptr) label = include->merged ? "(merged)" : shown_name(include->entries[i].label);
        sections.push_back(section_data(i, layout.sections[i], section, label, whole[i]));
        if (include != nullptr && include->merged) files = merged_files(*include, section);
    }
    const Overhead overhead = overhead_of(layout);
    return {{"archive", shown_name(options.archive)},
            {"archive_bytes", input.bytes.size()},
            {"width", options.width},
            {"whole_budget", FULL_BYTES_BUDGET},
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
    // Refused as `vtx test' refuses it, before anything is drawn.
    const ArchiveCheck check = check_archive(input.bytes.data(), input.bytes.size());
    if (!check.ok) throw Failure(quoted(input.name) + ": " + check.problem);
    const nlohmann::json data = report_data(options, input);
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
        "The page stays a size a browser draws: sections go in whole, the smallest\n"
        "first, up to 1 MiB of their bytes in all; each larger one as a map of at\n"
        "most 4096 cells, each the mean cost of a run of its bytes, and its first\n"
        "256 bytes in the dump.\n"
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
