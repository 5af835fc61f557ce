// The command line of vtx pack --split: its options, their help, and the
// check that none of them is given without --split.
#include <CLI/CLI.hpp>

#include <map>

#include "failure.h"
#include "messages.h"
#include "split_run.h"

namespace {

// These names must match the options registered below; refuse_split_options_alone rejects any of
// them given without --split.
const char* const split_only[] = {"--for", "--prefix", "--merge", "--max-archives", "--max-archive-bytes",
                                  "--together", "--effort", "--manifest", "--unpacker", "--threads"};

}  // namespace

// The options that need no conversion are stored straight into SplitOptions; --for, --merge and
// --effort are kept as text in the command line and turned into settings by run_split_command.
void add_split_options(CLI::App& pack, SplitCommandLine& line) {
    SplitOptions& o = line.options;
    pack.add_flag("--split", line.split,
                  "pack the files into as few bytes of archives as it can; -o then holds one # for the number");
    // The check accepts the language in any case, which is why run_split_command lowercases it
    // before looking it up.
    pack.add_option("--for", line.language, "with --split: the include file's language: nasm (default), fasm, tasm or c")
        ->option_text("LANG")
        ->check(CLI::IsMember({"nasm", "fasm", "tasm", "c"}, CLI::ignore_case));
    pack.add_option("--prefix", o.prefix, "with --split: put TEXT in front of every label")->option_text("TEXT");
    pack.add_option("--merge", line.merge,
                    "with --split: auto (default: one merged section per archive where smaller) or never")
        ->option_text("MODE")
        ->check(CLI::IsMember({"auto", "never"}));
    pack.add_option("--max-archives", o.max_archives, "with --split: at most N archives")
        ->option_text("N")
        ->check(CLI::Range(1, 1 << 20));
    pack.add_option("--max-archive-bytes", o.max_archive_bytes, "with --split: no archive longer than B bytes")
        ->option_text("B")
        ->check(CLI::Range(int64_t{1}, int64_t{1} << 30));
    pack.add_option("--together", o.together, "with --split: these files share an archive (repeatable)")
        ->option_text("A,B,...")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    pack.add_option("--effort", line.effort, "with --split: fast (default) or thorough (packs more candidates)")
        ->option_text("LEVEL")
        ->check(CLI::IsMember({"fast", "thorough"}));
    pack.add_option("--manifest", o.manifest, "with --split: also write the set as JSON")->option_text("FILE");
    pack.add_option("--unpacker", o.unpacker,
                    "with --split: add each section's in-place margin (_GAP) for this routine: unpack16, unpack16f, "
                    "unpack16s, unpack32 or c")
        ->option_text("ROUTINE")
        ->check(CLI::IsMember({"unpack16", "unpack16f", "unpack16s", "unpack32", "c"}));
    // Threads change nothing in the output; the tests use this to show it.
    pack.add_option("--threads", o.threads, "")->group("")->check(CLI::Range(1, 64));
}

void refuse_split_options_alone(const CLI::App& pack) {
    for (const char* name : split_only) {
        // count gives how many times the option appeared, so a single use is enough to refuse the
        // run.
        if (pack.count(name) > 0) throw Failure(std::string(name) + " goes with --split only");
    }
}

void run_split_command(SplitCommandLine& line, const std::vector<std::string>& inputs, const std::string& pattern,
                       const std::string& include, bool best) {
    SplitOptions& o = line.options;
    o.inputs = inputs;
    o.pattern = pattern;
    o.include = include;
    o.best = best;
    o.quiet = quiet();
    // Any value but "never", including no --merge at all, leaves merging on auto.
    o.merge_auto = line.merge != "never";
    o.thorough = line.effort == "thorough";
    const std::map<std::string, Language> languages{
        {"nasm", Language::nasm}, {"fasm", Language::fasm}, {"tasm", Language::tasm}, {"c", Language::c}};
    // Without --for the language is nasm; the text is lowercased so that the map lookup matches
    // whatever case the check let through.
    std::string language = line.language.empty() ? "nasm" : line.language;
    for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // at throws on an unknown name, but the IsMember check only lets the four names in the map
    // through.
    o.language = languages.at(language);
    run_split(o);
}
