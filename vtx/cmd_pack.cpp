// vtx pack: packs files into an archive as vortanix does, or with --best
// searches harder for a smaller archive in the same format. Every archive is
// decoded with the checked decoder and compared with its files before it is
// written; the include file is the one vortanix writes.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "archive_file.h"
#include "build_job.h"
#include "commands.h"
#include "failure.h"
#include "messages.h"
#include "include_file.h"
#include "options.h"
#include "split_run.h"
#include "vortanix.h"
#include "vortanix_best.h"

namespace {

// Filled in by CLI11 from the command line and shared through a shared_ptr, so the callback that
// runs after add_pack_command has returned still reads it; split is used only when its split
// member is set.
struct PackOptions {
    std::vector<std::string> inputs;
    std::string archive;
    std::string include;
    bool best = false;
    bool merge = false;
    SplitCommandLine split;
};

// The sections to pack: one per file, or with -m all files back to back.
struct Sections {
    // The bytes of each input file as read, in command-line order; the summary total and the
    // include file's per-file sizes come from here even with -m.
    std::vector<std::vector<uint8_t>> files;
    // Without -m a copy of files, one section per file; with -m a single buffer holding every file
    // back to back.
    std::vector<std::vector<uint8_t>> buffers;  // what the engine packs
    // Filled only with -m: files of 10 and 20 bytes give offsets 0 and 10.
    std::vector<int32_t> offsets;               // of each file in the merged section
};

Sections read_sections(const PackOptions& options) {
    // The count is checked before any file is read, so too many names fail without touching the
    // disk.
    if (options.inputs.size() > static_cast<size_t>(MAX_SECTIONS)) {
        throw Failure("too many files (" + std::to_string(options.inputs.size()) + "); an archive holds at most " +
                      std::to_string(MAX_SECTIONS));
    }
    Sections sections;
    for (const std::string& name : options.inputs) {
        const std::string bytes = read_text_file(name, "file");
        // Each file is refused as soon as it is read, before the rest are read.
        if (bytes.size() > static_cast<size_t>(MAX_SECTION_SIZE)) {
            throw Failure("file " + quoted(name) + " is too long (more than " + std::to_string(MAX_SECTION_SIZE) +
                          " bytes)");
        }
        sections.files.emplace_back(bytes.begin(), bytes.end());
    }
    if (!options.merge) {
        sections.buffers = sections.files;
        return sections;
    }
    std::vector<uint8_t> merged;
    for (const std::vector<uint8_t>& file : sections.files) {
        // The offset is taken before the file is appended, so it is where that file starts in the
        // merged buffer.
        sections.offsets.push_back(static_cast<int32_t>(merged.size()));
        merged.insert(merged.end(), file.begin(), file.end());
    }
    // Each file can pass the per-file check while their sum does not, so the merged total is
    // checked again here.
    if (merged.size() > static_cast<size_t>(MAX_SECTION_SIZE)) {
        throw Failure("the merged files are too long (" + std::to_string(merged.size()) + " bytes, at most " +
                      std::to_string(MAX_SECTION_SIZE) + " in one section)");
    }
    sections.buffers.push_back(std::move(merged));
    return sections;
}

// The best mode's progress on standard error, one line that rewrites itself;
// only on a terminal, where it is read rather than kept.
bool progress_line_open = false;

// permille runs up to 1000; the leading carriage return sends the cursor back so each call
// overwrites the last, and 537 shows as 53%. At 1000 the line is finished with a newline, which is
// why progress_line_open is cleared then.
void show_progress(int32_t permille) {
    progress_line_open = permille < 1000;
    if (permille >= 1000) {
        std::fprintf(stderr, "\rvtx: searching for the smallest archive... done\n");
    } else {
        std::fprintf(stderr, "\rvtx: searching for the smallest archive... %d%%", permille / 10);
    }
    std::fflush(stderr);
}

std::vector<uint8_t> pack(const Sections& sections, bool best) {
    // data holds raw pointers into sections.buffers, so those buffers must outlive the engine
    // call.
    std::vector<const uint8_t*> data;
    std::vector<int32_t> sizes;
    for (const std::vector<uint8_t>& buffer : sections.buffers) {
        data.push_back(buffer.data());
        sizes.push_back(static_cast<int32_t>(buffer.size()));
    }
    engine_progress = nullptr;
    std::vector<uint8_t> archive;
    const int32_t count = static_cast<int32_t>(data.size());
    BestSettings settings;
    // Only the best engine takes settings, so the progress line can appear only with --best.
    if (progress_wanted()) settings.progress = show_progress;
    // A negative length means the engine failed and engine_error says why.
    const int32_t length = best ? engine_compress_best(data.data(), sizes.data(), count, archive, settings)
                                : engine_compress(data.data(), sizes.data(), count, archive);
    // If the search stopped before 1000 permille the progress line was left open mid-line.
    if (progress_line_open) std::fputc('\n', stderr);  // so that an error starts a line of its own
    if (length < 0) {
        // ERR_BAD_SECTION gets wording of its own here; every other code goes through
        // compress_message.
        const char* message = engine_error == ERR_BAD_SECTION ? "the packed archive did not decode to its files"
                                                               : compress_message(engine_error);
        throw Failure(std::string("cannot pack: ") + message);
    }
    return archive;
}

// Every section decoded with the checked decoder and compared with its bytes.
void check_packed(const std::vector<uint8_t>& archive, const Sections& sections) {
    // One decode buffer is reused for every section.
    std::vector<uint8_t> decoded;
    for (size_t i = 0; i < sections.buffers.size(); ++i) {
        const int32_t n =
            engine_decompress_checked(archive.data(), archive.size(), static_cast<int32_t>(i), decoded);
        // The comparison is with buffers, not files, so with -m the single merged section is
        // compared whole; a negative n means the checked decoder refused the section. Throwing
        // here comes before any output is committed.
        if (n < 0 || decoded != sections.buffers[i]) {
            throw Failure("section " + std::to_string(i) + " of the packed archive does not decode to its file; "
                          "nothing was written");
        }
    }
}

// The include file vortanix would write for the same run.
std::string include_text(const PackOptions& options, const Sections& sections) {
    // The Options and BuildResult are filled as a vortanix run would fill them, so
    // include_file_text yields the same text.
    Options run;
    run.input_names = options.inputs;
    run.output_name = options.archive;
    run.include_name = options.include;
    run.merge = options.merge;
    BuildResult result;
    result.section_count = static_cast<int32_t>(sections.buffers.size());
    // file_sizes and merge_offsets are indexed by file and section_sizes by section; with -m there
    // are many files but one section.
    for (size_t i = 0; i < sections.files.size(); ++i) {
        result.file_sizes[i] = static_cast<int32_t>(sections.files[i].size());
        result.merge_offsets[i] = options.merge ? sections.offsets[i] : 0;
    }
    for (size_t i = 0; i < sections.buffers.size(); ++i) {
        result.section_sizes[i] = static_cast<int32_t>(sections.buffers[i].size());
    }
    // If localtime fails, local stays zeroed and that time is what the include file gets.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (const std::tm* converted = std::localtime(&now)) local = *converted;
    return include_file_text(run, result, local);
}

// Clashing names are refused before anything is read, and the archive is packed and checked before
// either output is committed.
void run_pack(const PackOptions& options) {
    refuse_clashing_outputs(options.inputs, {options.archive, options.include});
    const Sections sections = read_sections(options);
    const std::vector<uint8_t> archive = pack(sections, options.best);
    check_packed(archive, sections);
    // Both files or neither: an include file must never describe another archive.
    OutputSet outputs;
    // Both outputs go into one OutputSet and are written only by commit_outputs.
    add_output(outputs, options.archive, std::string(archive.begin(), archive.end()));
    if (!options.include.empty()) add_output(outputs, options.include, include_text(options, sections));
    commit_outputs(outputs);
    // With - the archive bytes are on standard output, so the summary is left out there.
    if (options.archive == "-") return;  // standard output holds the archive
    size_t total = 0;
    for (const std::vector<uint8_t>& file : sections.files) total += file.size();
    // Two files of 100 and 200 bytes packed into 180 give "data.vtx: 2 files, 300 bytes packed
    // into 180 bytes"; the plural s appears only for more than one file.
    say(options.archive + ": " + std::to_string(sections.files.size()) + " file" +
        (sections.files.size() > 1 ? "s" : "") + ", " + std::to_string(total) + " bytes packed into " +
        std::to_string(archive.size()) + " bytes" + (options.best ? " (best mode)" : ""));
    std::fflush(stdout);
}

}  // namespace

void add_pack_command(CLI::App& vtx) {
    // The options are shared with the callback, which CLI11 calls during parsing, after this
    // function has returned.
    auto options = std::make_shared<PackOptions>();
    CLI::App* pack = vtx.add_subcommand("pack", "Pack files into an archive, with --best a smaller one");
    pack->description(pack->get_description() + "\n\n" +
        "Packs each FILE into its own section of ARCHIVE (with -m, all of them back to\n"
        "back into one section), as vortanix does. With --best it searches much\n"
        "longer for a smaller archive of the same format: every parse considers all\n"
        "copy and run lengths, and the stored weight table is searched, each candidate\n"
        "scored by the exact archive length it gives. Every unpacker reads the result.\n"
        "The search costs about a second of CPU per 64 KiB; the archive is never\n"
        "larger than the one vortanix writes, and usually a little smaller (most for\n"
        "small files, where the table is a large part of the archive).\n"
        "\n"
        "Before anything is written, every section is decoded with the checked\n"
        "decoder and compared with its file. -i writes the include file of EQU lines\n"
        "exactly as vortanix writes it. With --best, when standard error is a\n"
        "terminal, a progress line shows how far the search is (not with -q).");
    pack->add_option("FILE", options->inputs, "files to pack, at most 256, each at most 65535 bytes")->required();
    pack->add_option("-o,--output", options->archive, "the archive to write (- for standard output)")->required();
    pack->add_option("-i,--include", options->include, "also write this include file");
    pack->add_flag("--best", options->best, "search for the smallest archive (slow)");
    pack->add_flag("-m", options->merge, "pack all files into one section");
    add_split_options(*pack, options->split);
    pack->footer("Exit status: 0 when the archive (and include file) were written, 1 otherwise.\n"
                 "Example: vtx pack --best font.fnt title.pic -o data.vtx -i data.inc");
    // With --split the whole job goes to run_split_command, and -m is refused because the split
    // options carry their own merge choice.
    pack->callback([options, pack] {
        if (options->split.split) {
            if (options->merge) throw Failure("-m goes without --split; with it, use --merge auto or never");
            run_split_command(options->split, options->inputs, options->archive, options->include, options->best);
            return;
        }
        // Without --split, refuse_split_options_alone checks the split options before the plain
        // pack runs.
        refuse_split_options_alone(*pack);
        run_pack(*options);
    });
}
