// vtx extract: writes sections, or with the include file of a merged archive
// the original files, into a folder. Every section is decoded and every name
// checked before the first file is written, so a damaged archive or a bad
// name leaves the folder as it was.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive_check.h"
#include "archive_file.h"
#include "archive_layout.h"
#include "commands.h"
#include "extract_file.h"
#include "failure.h"
#include "file_io.h"
#include "messages.h"
#include "include_reader.h"
#include "split_restore.h"

namespace fs = std::filesystem;

namespace {

// CLI11 fills this through the shared pointer made in add_extract_command, and run_extract reads
// it when the callback fires.
struct ExtractOptions {
    std::string archive;
    std::string include;
    bool set = false;  // ARCHIVE is the include file or manifest of a split set
    std::string dir = ".";
    // Besides letting check_targets accept existing files, this switches write_all from
    // Placement::new_name to Placement::replace_name.
    bool force = false;
    // The SECTION words in command-line order; empty means everything.
    std::vector<std::string> selection;
};

// One file to write: the name it gets inside the folder and its bytes, copied out of the decoded
// sections.
struct OutputItem {
    std::string name;
    std::vector<uint8_t> bytes;
};

// What the archive holds, each with the name it is written under.
struct Contents {
    std::vector<OutputItem> sections;  // one per section
    std::vector<OutputItem> files;     // with a merged include file: one per file
};

// Pads the index to at least three digits: 7 gives section_007.bin, and 1234 stays
// section_1234.bin.
std::string section_file_name(std::size_t index) {
    std::string digits = std::to_string(index);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return "section_" + digits + ".bin";
}

Contents contents_of(const ExtractOptions& options) {
    // A split set yields files only, with no sections, so a number in the selection makes pick
    // report that the archive has 0 sections.
    if (options.set) {
        if (!options.include.empty()) throw Failure("--set goes without -i: the set's file names every archive");
        Contents contents;
        for (RestoredFile& file : restore_set(options.archive)) contents.files.push_back({file.name, std::move(file.bytes)});
        return contents;
    }
    const ArchiveInput input = open_archive(options.archive, options.include);
    // Every section is decoded before any name is looked at, so a damaged section throws here and
    // nothing gets written.
    const std::vector<DecodedSection> decoded = decode_all_sections(input.bytes, input.layout, input.name);
    const IncludeFile* include = input.labels();
    Contents contents;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        // With a non-merged include file, entry i labels section i; without one, or with a merged
        // one, sections keep their numbered names.
        const bool labelled = include != nullptr && !include->merged;
        contents.sections.push_back({labelled ? include->entries[i].label : section_file_name(i), decoded[i].bytes});
    }
    // A merged archive holds the files back to back in section 0, where value is an entry's offset
    // and length its size. An entry with value 100 and length 20 yields bytes 100 to 119.
    if (include != nullptr && include->merged) {
        for (const IncludeEntry& entry : include->entries) {
            const auto start = decoded[0].bytes.begin() + entry.value;
            contents.files.push_back({entry.label, std::vector<uint8_t>(start, start + entry.length)});
        }
    }
    return contents;
}

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

// A number picks a section; any other word picks the file or section that has
// it as label.
const OutputItem& pick(const Contents& contents, const std::string& word, bool labelled) {
    if (!word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // A word of more than five digits is taken as out of range without calling stoul, so a
        // long number cannot throw there, while "007" still picks section 7.
        const std::size_t index = word.size() > 5 ? contents.sections.size() : std::stoul(word);
        if (index >= contents.sections.size()) {
            throw Failure("no section " + word + ": the archive has " + std::to_string(contents.sections.size()));
        }
        return contents.sections[index];
    }
    // Files are searched before sections, so a word that labels both picks the file.
    for (const auto* items : {&contents.files, &contents.sections}) {
        for (const OutputItem& item : *items) {
            if (same_name(item.name, word)) return item;
        }
    }
    // labelled only tells whether -i was given, which chooses the message.
    if (!labelled) throw Failure("no section " + quoted(word) + ": without -i, sections are picked by number");
    throw Failure("no section or file labelled " + quoted(word));
}

std::vector<const OutputItem*> chosen_items(const Contents& contents, const ExtractOptions& options) {
    const std::vector<std::string>& selection = options.selection;
    std::vector<const OutputItem*> chosen;
    // With no selection, the files of a merged include are written if there are any; otherwise
    // every section is.
    if (selection.empty()) {
        for (const OutputItem& item : contents.files.empty() ? contents.sections : contents.files) {
            chosen.push_back(&item);
        }
        return chosen;
    }
    for (const std::string& word : selection) {
        const OutputItem* item = &pick(contents, word, !options.include.empty());
        // An item picked twice, say by "0" and by its label, is found by address and written once.
        if (std::find(chosen.begin(), chosen.end(), item) == chosen.end()) chosen.push_back(item);
    }
    return chosen;
}

// Names that could leave the folder, two items that would land on one file
// (on DOS and Windows case does not tell names apart), and files already there.
void check_targets(const std::vector<const OutputItem*>& items, const ExtractOptions& options) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& name = items[i]->name;
        if (const std::string reason = unsafe_name_reason(name); !reason.empty()) {
            throw Failure("refusing to extract " + quoted(name) + " from " + quoted(options.include) + ": " + reason);
        }
        // Only earlier items are compared, so each pair is checked once and the later name of a
        // matching pair is the one reported.
        for (std::size_t j = 0; j < i; ++j) {
            if (same_name(items[j]->name, name)) {
                throw Failure("two files would be written as " + quoted(name) +
                              "; pick them by section number into different folders (-d)");
            }
        }
        const fs::path target = fs::path(options.dir) / name;
        std::error_code error;
        // symlink_status does not follow links, so a dangling symbolic link at the target still
        // counts as existing.
        if (!options.force && fs::exists(fs::symlink_status(target, error))) {
            throw Failure(quoted(target.string()) + " exists; use -f to overwrite it");
        }
    }
}

// Every file is staged under a temporary name of fixed length beside its
// target, then all are put in place together: a failure anywhere (a full
// disk, a file that appeared meanwhile) leaves the folder as it was.
void write_all(const std::vector<const OutputItem*>& items, const std::vector<std::string>& targets, bool force) {
    OutputSet set;
    WriteFailure failure;
    const Placement placement = force ? Placement::replace_name : Placement::new_name;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::vector<uint8_t>& bytes = items[i]->bytes;
        // add stops at the first failure, leaving set.size() short of items.size(), which skips
        // commit below.
        if (!set.add(targets[i], bytes.data(), bytes.size(), placement, failure)) break;
    }
    if (set.size() == items.size() && set.commit(failure)) return;
    // A file that appeared since check_targets gets the same -f advice. Any other error goes
    // through errno to fail_errno, worded by the step that failed.
    if (failure.error == EEXIST) throw Failure(quoted(set.failed_name()) + " exists; use -f to overwrite it");
    errno = failure.error;
    fail_errno(failure.step == WriteStep::create ? "cannot create" : "cannot write", set.failed_name());
}

void run_extract(const ExtractOptions& options) {
    const Contents contents = contents_of(options);
    const std::vector<const OutputItem*> items = chosen_items(contents, options);
    check_targets(items, options);
    std::vector<std::string> targets;
    // Targets are built in the order of items, and write_all pairs them by index.
    for (const OutputItem* item : items) targets.push_back((fs::path(options.dir) / item->name).string());
    // This runs before the folder is created, so if it ends the run nothing is left behind.
    refuse_clashing_outputs({options.archive, options.include}, targets);
    std::error_code error;
    // Recorded before create_directories, so that a failed write removes only a folder this run
    // made.
    const bool had_folder = fs::is_directory(options.dir, error);
    fs::create_directories(options.dir, error);
    if (error) throw Failure("cannot create folder " + quoted(options.dir) + ": " + error.message());
    try {
        write_all(items, targets, options.force);
    } catch (const Failure&) {
        if (!had_folder) fs::remove(options.dir, error);  // only when still empty
        throw;
    }
    // The lines are printed only after every file is in place, so a failed run prints none of
    // them.
    for (std::size_t i = 0; i < items.size(); ++i) {
        say(targets[i] + "  " + std::to_string(items[i]->bytes.size()) + " bytes");
    }
}

}  // namespace

void add_extract_command(CLI::App& vtx) {
    // Shared with the callback, which outlives this function, so the options cannot live on its
    // stack.
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* extract = vtx.add_subcommand("extract", "Write sections or the original files into a folder");
    extract->description(extract->get_description() + "\n\n" +
        "Decodes every section of ARCHIVE and writes the ones asked for into DIR\n"
        "(the current folder by default; it is created if need be).\n"
        "\n"
        "Names: without -i, section I is written as section_III.bin (three digits).\n"
        "With the include file vortanix wrote for the archive, each section is\n"
        "written under its label (TITLE.PIC); for a merged archive (-m) the original\n"
        "files are cut out of the one section at their offsets and written under\n"
        "their labels.\n"
        "\n"
        "SECTION picks what to write: a number is a section index, from 0; a word\n"
        "is a label from the include file, in any case. Without SECTION, everything\n"
        "is written: every section, or every file of a merged archive.\n"
        "\n"
        "Safety: nothing is written unless every section decodes and every name is\n"
        "good. A label with a folder separator (/ or \\), a colon or drive letter,\n"
        "a control character, that is . or .., or that names a DOS device (CON,\n"
        "NUL.BIN...) is refused, so a name from an include file never lands\n"
        "outside DIR. An existing file is never replaced without -f, and with -f\n"
        "a symbolic link there is replaced, not followed. Every file is written\n"
        "under a temporary name in DIR first and all are renamed together once\n"
        "complete: a failure leaves DIR as it was, with no file half-written and\n"
        "none of the run's files written.\n"
        "\n"
        "Prints one line per file written: its path and length.");
    extract->add_option("ARCHIVE", options->archive, "the archive to read (with --set, the split set's file)")->required();
    extract->add_option("SECTION", options->selection, "section indexes or labels to write (default: all)");
    extract->add_option("-i,--include", options->include, "the include file vortanix wrote for ARCHIVE")
        ->option_text("INCLUDE");
    extract->add_flag("--set", options->set,
                      "ARCHIVE is the include file or manifest of a split set: write every file of the set");
    extract->add_option("-d,--dir", options->dir, "the folder to write into (default: .)")->option_text("DIR");
    extract->add_flag("-f,--force", options->force, "replace files that already exist");
    extract->footer("Examples:\n"
                    "  vtx extract data.vtx -d out                 section_000.bin, section_001.bin...\n"
                    "  vtx extract data.vtx -i data.inc title.pic  TITLE.PIC only\n"
                    "  vtx extract merged.vtx -i merged.inc -d out -f\n"
                    "  vtx extract --set game.inc -d out          every file of a split set\n\n" +
                    std::string(exit_status_help));
    // CLI11 calls this after parsing the command line, by which point options holds every value.
    extract->callback([options] { run_extract(*options); });
}
