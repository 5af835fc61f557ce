/*
 * Packs many input files into the fewest bytes of numbered archives and writes them with one
 * include file and an optional manifest. Each file is first packed alone, which yields its own
 * archive, the repeats it contains and its token counts; every later step reads these from the
 * shared Run. The --together lists are joined into units. Each planning variant's groups are
 * packed, using a cache keyed by file list, and a group that fits no limit is halved until every
 * group fits. Groups whose files come out smaller alone are undone, and the variant with the
 * smallest total wins. With --best, the winners are repacked; then margins, the set record and all
 * outputs are built and committed together.
 */
#include "split_run.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>

#include "file_io.h"
#include "failure.h"
#include "format.h"
#include "split_cost.h"
#include "split_jobs.h"
#include "split_plan.h"
#include "split_set.h"
#include "messages.h"
#include "vx_margin.h"

namespace {

struct InputFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// One archive of the result: its files in section order, and how they are laid out.
struct FinalArchive {
    // Indices into Run::inputs. When merged, the files' bytes are concatenated in this order into
    // a single section.
    std::vector<int32_t> files;
    bool merged = false;
    std::vector<uint8_t> image;
};

using Archives = std::vector<FinalArchive>;

// Total archive bytes of a result: the measure by which plan variants compete.
int64_t total_bytes(const Archives& archives) {
    int64_t total = 0;
    for (const FinalArchive& archive : archives) total += static_cast<int64_t>(archive.image.size());
    return total;
}

// "\r<what> <done>/<total>" on standard error while it is a terminal.
struct Progress {
    bool shown = false;
    void show(const char* what, int32_t done, int32_t total) const {
        if (!shown) return;
        // \r returns to the start of the line and \033[K clears what is left of it, so each update
        // overwrites the last and a shorter one leaves no stray characters.
        std::fprintf(stderr, "\rvtx pack --split: %s %d/%d\033[K", what, done, total);
        std::fflush(stderr);
    }
    void finish() const {
        if (!shown) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
};

// Both packings of a group, or what went wrong.
struct GroupPacking {
    PackResult separate;
    PackResult merged;  // empty when not tried
};

struct Run {
    const SplitOptions& options;
    std::vector<InputFile> inputs;
    // Indexed like inputs: tokens, alone, candidates and tied all hold one entry per input file.
    std::vector<FileTokens> tokens;
    std::vector<std::vector<uint8_t>> alone;  // each file's own archive
    std::vector<SectionCandidates> candidates;  // each file's repeats, found when it was packed alone
    std::vector<bool> tied;                   // in a --together list
    // Survives across plan variants and is reused by the per-kind yardstick, so a group that
    // recurs is packed only once.
    std::map<std::vector<int32_t>, GroupPacking> packed;  // every group packed so far
    int32_t threads = 1;
    Progress progress;
};

std::vector<InputFile> read_inputs(const SplitOptions& options) {
    std::vector<InputFile> inputs;
    for (const std::string& name : options.inputs) {
        const std::string bytes = read_text_file(name, "file");
        // A file longer than one section could never be packed in any layout, so the run stops
        // before packing anything.
        if (bytes.size() > static_cast<size_t>(MAX_SECTION_SIZE)) {
            throw Failure("file " + quoted(name) + " is too long (" + std::to_string(bytes.size()) + " bytes, at most " +
                          std::to_string(MAX_SECTION_SIZE) + " in one section)");
        }
        inputs.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    return inputs;
}

std::string archive_name(const std::string& pattern, size_t number) {
    const size_t at = pattern.find('#');
    // Example: pattern GAME#.VTX with number 3 gives GAME3.VTX. check_pattern has already ensured
    // there is exactly one #.
    return pattern.substr(0, at) + std::to_string(number) + pattern.substr(at + 1);
}

void check_pattern(const std::string& pattern) {
    if (std::count(pattern.begin(), pattern.end(), '#') != 1) {
        throw Failure("the archive name " + quoted(pattern) +
                      " needs exactly one # for the archive's number (-o GAME#.VTX gives GAME0.VTX, GAME1.VTX...)");
    }
}

// The input a --together entry names: as given, or else by its last name
// component, in any case.
int32_t find_input(const std::vector<InputFile>& inputs, const std::string& word) {
    // An exact match is tried first, so a full path is not taken for another input that has the
    // same last component.
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].name == word) return static_cast<int32_t>(i);
    auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
                   return std::toupper(x) == std::toupper(y);
               });
    };
    // When several inputs share a last component, the lowest index wins.
    for (size_t i = 0; i < inputs.size(); ++i)
        if (same(base_name(inputs[i].name), base_name(word))) return static_cast<int32_t>(i);
    throw Failure("--together names " + quoted(word) + ", which is not one of the files to pack");
}

// Every file in one unit; --together lists that share a file become one unit.
std::vector<std::vector<int32_t>> units_of(const Run& run, std::vector<bool>& tied) {
    const int32_t n = static_cast<int32_t>(run.inputs.size());
    // The inputs form a union-find forest. root halves the path, pointing each node it passes at
    // its grandparent.
    std::vector<int32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int32_t f) {
        while (parent[f] != f) f = parent[f] = parent[parent[f]];
        return f;
    };
    tied.assign(n, false);
    for (const std::string& list : run.options.together) {
        std::vector<int32_t> members;
        size_t start = 0;
        // The <= bound lets the piece after the last comma be read. Empty pieces are skipped, so
        // a,,b gives a and b.
        while (start <= list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) members.push_back(find_input(run.inputs, list.substr(start, end - start)));
            start = end + 1;
        }
        for (int32_t f : members) {
            tied[f] = true;
            // Every member is joined to the first member's tree. Lists that share a file therefore
            // end up in one unit.
            parent[root(f)] = root(members.front());
        }
    }
    std::map<int32_t, std::vector<int32_t>> by_root;
    // f runs in ascending order, so each unit's indices are ascending; after the sort, units are
    // ordered by their smallest file.
    for (int32_t f = 0; f < n; ++f) by_root[root(f)].push_back(f);
    std::vector<std::vector<int32_t>> units;
    for (auto& [r, unit] : by_root) {
        if (unit.size() > static_cast<size_t>(MAX_SECTIONS))
            throw Failure("--together ties " + std::to_string(unit.size()) + " files; an archive holds at most " +
                          std::to_string(MAX_SECTIONS));
        units.push_back(unit);
    }
    std::sort(units.begin(), units.end());
    return units;
}

// A merged job is one section holding the files' bytes end to end. A separate job has one section
// per file and passes along each file's repeats from its lone packing. While pack_alone is
// running, candidates is still empty, so no known repeats are passed.
PackJob job_for(const Run& run, const std::vector<int32_t>& files, bool merged, bool best, bool verify = true) {
    PackJob job;
    job.best = best;
    job.verify = verify;
    if (merged) {
        job.sections.emplace_back();
        for (int32_t f : files)
            job.sections[0].insert(job.sections[0].end(), run.inputs[f].bytes.begin(), run.inputs[f].bytes.end());
    } else {
        for (int32_t f : files) {
            job.sections.push_back(run.inputs[f].bytes);
            if (f < static_cast<int32_t>(run.candidates.size())) job.known.push_back(&run.candidates[f]);
        }
    }
    return job;
}

bool can_merge(const Run& run, const std::vector<int32_t>& files) {
    int64_t bytes = 0;
    for (int32_t f : files) bytes += static_cast<int64_t>(run.inputs[f].bytes.size());
    // Merging needs --merge auto, at least two files, and a combined input that fits one section.
    return run.options.merge_auto && files.size() > 1 && bytes <= MAX_SECTION_SIZE;
}

void pack_alone(Run& run) {
    std::vector<PackJob> jobs;
    // Reading each archive's tokens back decodes it with the checked decoder,
    // which checks it too.
    for (size_t f = 0; f < run.inputs.size(); ++f) {
        // verify is off because tokens_of_section below decodes the archive anyway.
        // keep_candidates saves the repeats found, for the group jobs to reuse.
        jobs.push_back(job_for(run, {static_cast<int32_t>(f)}, false, false, false));
        jobs.back().keep_candidates = true;
    }
    const int32_t count = static_cast<int32_t>(jobs.size());
    const std::vector<PackResult> results =
        pack_all(jobs, run.threads, [&](int32_t done) { run.progress.show("packing each file alone", done, count); });
    run.tokens.resize(run.inputs.size());
    for (size_t f = 0; f < results.size(); ++f) {
        if (!results[f].ok()) throw Failure("cannot pack " + quoted(run.inputs[f].name) + ": " + results[f].error);
        run.alone.push_back(results[f].archive);
        run.candidates.push_back(std::move(results[f].candidates.at(0)));
        // This fills run.tokens[f] from section 0 of the file's own archive; a false return means
        // the archive did not decode.
        if (!tokens_of_section(run.alone.back(), 0, run.inputs[f].bytes, run.tokens[f]))
            throw Failure("cannot pack " + quoted(run.inputs[f].name) + ": its archive does not decode");
    }
}

bool fits_size(const Run& run, const PackResult& result) {
    // A --max-archive-bytes of 0 accepts any size.
    return result.ok() && (run.options.max_archive_bytes == 0 ||
                           static_cast<int64_t>(result.archive.size()) <= run.options.max_archive_bytes);
}

bool is_tied(const Run& run, const std::vector<int32_t>& files) {
    return std::any_of(files.begin(), files.end(), [&](int32_t f) { return run.tied[f]; });
}

// The smaller packing that keeps the limits, or nullopt when neither does.
// Only the packing kept is checked with the checked decoder; one that fails
// the check drops out and the other one is taken.
std::optional<FinalArchive> choose(const Run& run, const std::vector<int32_t>& files, GroupPacking& packing) {
    for (;;) {
        PackResult* pick = nullptr;
        bool merged = false;
        if (fits_size(run, packing.separate)) pick = &packing.separate;
        // merged must be strictly smaller to win, so on equal sizes the separate layout is kept.
        if (fits_size(run, packing.merged) && (!pick || packing.merged.archive.size() < pick->archive.size())) {
            pick = &packing.merged;
            merged = true;
        }
        if (!pick) return std::nullopt;
        // The job is rebuilt only for its sections, which are the input the decoded archive must
        // reproduce.
        if (verify_packing(*pick, job_for(run, files, merged, false).sections))
            return FinalArchive{files, merged, pick->archive};
    }
}

// Packs every group of the plans not yet in the cache, both ways where it can.
void pack_groups(Run& run, const std::vector<std::vector<int32_t>>& groups) {
    std::map<std::vector<int32_t>, GroupPacking>& cache = run.packed;
    std::vector<PackJob> jobs;
    std::vector<std::pair<std::vector<int32_t>, bool>> owners;
    for (const std::vector<int32_t>& group : groups) {
        if (cache.count(group) != 0) continue;
        cache[group] = {};
        // A single file reuses its lone archive instead of being packed again. That archive was
        // already decoded when its tokens were read.
        if (group.size() == 1) {
            cache[group].separate.archive = run.alone[group[0]];
            cache[group].separate.verified = true;  // when its tokens were read
            continue;
        }
        jobs.push_back(job_for(run, group, false, false, false));
        // owners runs parallel to jobs. It records which group each result belongs to and whether
        // it is the merged layout.
        owners.push_back({group, false});
        if (can_merge(run, group)) {
            jobs.push_back(job_for(run, group, true, false, false));
            owners.push_back({group, true});
        }
    }
    const int32_t count = static_cast<int32_t>(jobs.size());
    std::vector<PackResult> results =
        pack_all(jobs, run.threads, [&](int32_t done) { run.progress.show("packing the groups", done, count); });
    for (size_t i = 0; i < results.size(); ++i) {
        GroupPacking& packing = cache[owners[i].first];
        (owners[i].second ? packing.merged : packing.separate) = std::move(results[i]);
    }
}

// A group that no packing fits is split in two halves; a file alone that
// does not fit, or files tied together, cannot be helped.
std::vector<std::vector<int32_t>> halves(const Run& run, const std::vector<int32_t>& group, const GroupPacking& packing) {
    const PackResult& failed = packing.separate;
    // Only the separate packing is examined. Any error other than an offset overflow is fatal; an
    // overflow, or an archive over the size limit, leads to a split.
    if (!failed.ok() && !failed.offset_overflow) throw Failure("cannot pack: " + failed.error);
    if (group.size() == 1) {
        throw Failure("file " + quoted(run.inputs[group[0]].name) + " alone packs to " +
                      std::to_string(run.alone[group[0]].size()) + " bytes, more than --max-archive-bytes " +
                      std::to_string(run.options.max_archive_bytes));
    }
    if (is_tied(run, group)) throw Failure("the files tied by --together do not fit one archive");
    // Example: a group of five files splits into its first two and its last three.
    const auto middle = group.begin() + static_cast<long>(group.size() / 2);
    return {std::vector<int32_t>(group.begin(), middle), std::vector<int32_t>(middle, group.end())};
}

// The archives of a plan: each group packed, split where the limits demand.
Archives realise(Run& run, Plan plan) {
    std::map<std::vector<int32_t>, GroupPacking>& cache = run.packed;
    for (;;) {
        // Each pass packs only groups not yet cached, then chooses again for the whole plan.
        // Halving throws on single files and otherwise yields smaller groups, so the loop ends.
        pack_groups(run, plan);
        Archives archives;
        Plan next;
        bool split = false;
        for (const std::vector<int32_t>& group : plan) {
            const std::optional<FinalArchive> chosen = choose(run, group, cache[group]);
            if (chosen) {
                archives.push_back(*chosen);
                next.push_back(group);
            } else {
                for (auto& half : halves(run, group, cache[group])) next.push_back(std::move(half));
                split = true;
            }
        }
        if (!split) return archives;
        plan = std::move(next);
    }
}

// Where a group's files packed alone come out smaller, they stay alone, as
// far as --max-archives allows; the most saving groups go first.
Archives fall_back_to_alone(const Run& run, Archives archives) {
    std::vector<std::pair<int64_t, size_t>> savings;
    for (size_t i = 0; i < archives.size(); ++i) {
        const FinalArchive& archive = archives[i];
        if (archive.files.size() < 2 || is_tied(run, archive.files)) continue;
        int64_t alone = 0;
        for (int32_t f : archive.files) alone += static_cast<int64_t>(run.alone[f].size());
        // The saving is the bytes gained if this group's files went back to their own archives.
        // Single-file groups and tied groups are never undone.
        if (alone < static_cast<int64_t>(archive.image.size()))
            savings.push_back({static_cast<int64_t>(archive.image.size()) - alone, i});
    }
    // The largest saving comes first; the stable sort keeps archive order among equal savings.
    std::stable_sort(savings.begin(), savings.end(), [](auto& a, auto& b) { return a.first > b.first; });
    size_t count = archives.size();
    std::set<size_t> undone;
    for (const auto& [saving, i] : savings) {
        const size_t more = archives[i].files.size() - 1;
        // Undoing a group of k files adds k-1 archives. Example with max 6 and count 4: a group of
        // three adds 2, giving 6, which is allowed; a following pair would add 1, giving 7, so it
        // is skipped, though a later one might still fit.
        if (run.options.max_archives > 0 && count + more > static_cast<size_t>(run.options.max_archives)) continue;
        count += more;
        undone.insert(i);
    }
    Archives result;
    for (size_t i = 0; i < archives.size(); ++i) {
        if (undone.count(i) == 0) {
            result.push_back(std::move(archives[i]));
            continue;
        }
        for (int32_t f : archives[i].files) result.push_back({{f}, false, run.alone[f]});
    }
    // The archives are ordered by their file index lists compared lexicographically, and this
    // order sets the numbers they are given.
    std::sort(result.begin(), result.end(), [](const FinalArchive& a, const FinalArchive& b) { return a.files < b.files; });
    return result;
}

// The search's variants. Fast plans, with --merge auto and no --max-archives,
// only groups that fit one merged section: copies across file boundaries gain
// more than the token model sees, so a mergeable group usually beats a larger
// one. Thorough also plans without that cap, as if no group were merged, and
// with groups of half a section, packs all of them for real and keeps the
// smallest set.
std::vector<PlanLimits> plan_variants(const SplitOptions& options) {
    PlanLimits limits;
    limits.max_archives = options.max_archives;
    limits.max_archive_bytes = options.max_archive_bytes;
    limits.merge = options.merge_auto;
    PlanLimits one_section = limits;
    one_section.max_group_input = MAX_SECTION_SIZE;
    // A cap could leave more groups than --max-archives allows.
    const bool capped = options.merge_auto && options.max_archives == 0;
    // Fast effort runs only this first variant.
    std::vector<PlanLimits> variants{capped ? one_section : limits};
    if (!options.thorough) return variants;
    if (options.merge_auto) {
        // Thorough effort also tries the other choice between the one-section cap and no cap, then
        // a plan that never merges.
        variants.push_back(capped ? limits : one_section);
        PlanLimits separate = limits;
        separate.merge = false;
        variants.push_back(separate);
    }
    PlanLimits halves_only = limits;
    halves_only.max_group_input = MAX_SECTION_SIZE / 2;
    variants.push_back(halves_only);
    return variants;
}

Archives best_archives(Run& run) {
    std::vector<bool> tied;
    const std::vector<std::vector<int32_t>> units = units_of(run, tied);
    // Stored before any planning, because realise, halves and fall_back_to_alone all consult
    // run.tied.
    run.tied = tied;
    std::optional<Archives> best;
    for (const PlanLimits& limits : plan_variants(run.options)) {
        Archives archives = fall_back_to_alone(run, realise(run, plan_groups(run.tokens, units, limits)));
        // The comparison is strict, so on equal totals the earlier variant is kept.
        if (!best || total_bytes(archives) < total_bytes(*best)) best = std::move(archives);
    }
    // Counts how many archives each input landed in; any count other than one stops the run before
    // output.
    std::vector<int32_t> placed(run.inputs.size(), 0);
    for (const FinalArchive& archive : *best)
        for (int32_t f : archive.files) ++placed[f];
    if (std::any_of(placed.begin(), placed.end(), [](int32_t n) { return n != 1; }))
        throw Failure("internal error: the plan does not hold every file once; nothing was written");
    // Checked after realising, because halving groups can push the count past what the planner
    // aimed for.
    if (run.options.max_archives > 0 && best->size() > static_cast<size_t>(run.options.max_archives)) {
        throw Failure("the files need " + std::to_string(best->size()) + " archives; --max-archives allows " +
                      std::to_string(run.options.max_archives));
    }
    return *best;
}

// With --best, every final archive packed again in best mode, laid out as chosen.
void repack_best(Run& run, Archives& archives) {
    std::vector<PackJob> jobs;
    for (const FinalArchive& archive : archives) jobs.push_back(job_for(run, archive.files, archive.merged, true));
    const int32_t count = static_cast<int32_t>(jobs.size());
    std::vector<PackResult> results =
        pack_all(jobs, run.threads, [&](int32_t done) { run.progress.show("packing in best mode", done, count); });
    for (size_t i = 0; i < archives.size(); ++i) {
        if (!results[i].ok()) throw Failure("cannot pack in best mode: " + results[i].error);
        // The best-mode result replaces the image only when it is smaller, so the final size never
        // grows.
        if (results[i].archive.size() < archives[i].image.size()) archives[i].image = std::move(results[i].archive);
    }
}

// The yardstick of the summary: one archive per kind of file (by the
// extension, in any case), split in halves where the format demands.
int64_t bytes_per_kind(Run& run) {
    std::map<std::string, std::vector<int32_t>> kinds;
    for (size_t f = 0; f < run.inputs.size(); ++f) {
        const std::string name = base_name(run.inputs[f].name);
        const size_t dot = name.rfind('.');
        std::string kind = dot == std::string::npos ? "" : name.substr(dot + 1);
        // The extension is lowercased, so A.TXT and b.txt are the same kind. A name with no dot
        // belongs to the empty kind.
        for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        kinds[kind].push_back(static_cast<int32_t>(f));
    }
    std::vector<std::vector<int32_t>> groups;
    for (auto& [kind, files] : kinds) {
        // A kind with more files than one archive holds is cut into runs of MAX_SECTIONS files.
        for (size_t at = 0; at < files.size(); at += MAX_SECTIONS) {
            groups.emplace_back(files.begin() + static_cast<long>(at),
                                files.begin() + static_cast<long>(std::min(files.size(), at + MAX_SECTIONS)));
        }
    }
    int64_t total = 0;
    groups.erase(std::remove_if(groups.begin(), groups.end(), [&](const std::vector<int32_t>& group) {
                     if (group.size() != 1) return false;
                     // Single-file groups cost their lone archive and drop out of the packing
                     // loop.
                     total += static_cast<int64_t>(run.alone[group[0]].size());
                     return true;
                 }), groups.end());
    while (!groups.empty()) {
        // A kind the plan packed as one group is packed already. Only the
        // sizes count here, and nothing of it is written.
        std::vector<PackResult> results(groups.size());
        std::vector<PackJob> jobs;
        std::vector<size_t> owners;
        for (size_t i = 0; i < groups.size(); ++i) {
            const auto known = run.packed.find(groups[i]);
            // A cached entry is reused only when its separate packing actually ran, whether it
            // succeeded or overflowed; entries that merely exist are packed again.
            if (known != run.packed.end() && (known->second.separate.ok() || known->second.separate.offset_overflow)) {
                results[i] = known->second.separate;
                continue;
            }
            jobs.push_back(job_for(run, groups[i], false, false, false));
            owners.push_back(i);
        }
        std::vector<PackResult> packed = pack_all(jobs, run.threads);
        for (size_t k = 0; k < owners.size(); ++k) results[owners[k]] = std::move(packed[k]);
        std::vector<std::vector<int32_t>> again;
        for (size_t i = 0; i < groups.size(); ++i) {
            if (results[i].ok()) {
                total += static_cast<int64_t>(results[i].archive.size());
            } else {
                // Groups that fail are halved and packed in the next round; halves throws for
                // errors it cannot split around.
                for (auto& half : halves(run, groups[i], {results[i], {}})) again.push_back(std::move(half));
            }
        }
        groups = std::move(again);
    }
    return total;
}

int read_ahead_of(const std::string& unpacker) {
    // unpack16f reads the byte holding its next bit again for every code.
    return unpacker == "unpack16f" ? -1 : 0;
}

SplitSet set_of(const Run& run, const Archives& archives) {
    SplitSet set;
    set.files.resize(run.inputs.size());
    for (size_t a = 0; a < archives.size(); ++a) {
        const FinalArchive& archive = archives[a];
        SetArchive entry{archive_name(run.options.pattern, a), static_cast<uint32_t>(archive.image.size()),
                         archive.merged ? 1u : static_cast<uint32_t>(archive.files.size()), archive.merged, {}};
        if (!run.options.unpacker.empty()) {
            for (uint32_t s = 0; s < entry.sections; ++s) {
                const std::optional<VxMargin> margin = vx_inplace_margin(
                    archive.image.data(), archive.image.size(), s, read_ahead_of(run.options.unpacker));
                if (!margin) throw Failure("archive " + quoted(entry.name) + ": section " + std::to_string(s) + " is damaged");
                entry.gaps.push_back(margin->gap);
            }
        }
        set.archives.push_back(entry);
        uint32_t offset = 0;
        for (size_t k = 0; k < archive.files.size(); ++k) {
            const int32_t f = archive.files[k];
            const uint32_t length = static_cast<uint32_t>(run.inputs[f].bytes.size());
            // Merged files all sit in section 0 at running offsets; separate files take their
            // position as section number, at offset 0. Example: merged files of 10 and 20 bytes
            // get offsets 0 and 10.
            set.files[f] = {run.inputs[f].name, static_cast<uint32_t>(a), archive.merged ? 0u : static_cast<uint32_t>(k),
                            archive.merged ? offset : 0u, length, ""};
            offset += length;
        }
    }
    return set;
}

double saving_percent(int64_t packed, int64_t against) {
    // Example: 750 packed bytes against 1000 gives 25.00%. A zero baseline yields 0 rather than a
    // division by zero.
    return against == 0 ? 0.0 : 100.0 * static_cast<double>(against - packed) / static_cast<double>(against);
}

void print_summary(const Run& run, const Archives& archives, int64_t kinds) {
    int64_t input = 0, alone = 0;
    for (size_t f = 0; f < run.inputs.size(); ++f) {
        input += static_cast<int64_t>(run.inputs[f].bytes.size());
        alone += static_cast<int64_t>(run.alone[f].size());
    }
    const int64_t total = total_bytes(archives);
    const size_t merged = static_cast<size_t>(
        std::count_if(archives.begin(), archives.end(), [](const FinalArchive& a) { return a.merged; }));
    std::printf("%s: %zu files, %lld bytes packed into %zu archives of %lld bytes in all (%zu merged)%s\n",
                run.options.pattern.c_str(), run.inputs.size(), static_cast<long long>(input), archives.size(),
                static_cast<long long>(total), merged, run.options.best ? " (best mode)" : "");
    std::printf("saving %.2f%% against one archive per file (%lld bytes), %.2f%% against one archive per kind (%lld bytes)\n",
                saving_percent(total, alone), static_cast<long long>(alone), saving_percent(total, kinds),
                static_cast<long long>(kinds));
    std::fflush(stdout);
}

}  // namespace

void run_split(const SplitOptions& options) {
    check_pattern(options.pattern);
    if (options.include.empty()) throw Failure("--split needs -i INCLUDE: the include file is how a program finds its files");
    // A --threads value of 0 or less uses the default count.
    Run run{options, read_inputs(options), {}, {}, {}, {}, {}, options.threads > 0 ? options.threads : default_thread_count(), {}};
    run.progress.shown = progress_wanted();
    pack_alone(run);
    Archives archives = best_archives(run);
    if (options.best) repack_best(run, archives);
    const SplitSet set = set_of(run, archives);

    // Every archive, the include file and the manifest go in place together or
    // not at all, and none of them over an input or over another of them.
    std::vector<std::string> names;
    std::vector<std::string> texts;
    for (size_t a = 0; a < archives.size(); ++a) {
        names.push_back(set.archives[a].name);
        texts.emplace_back(archives[a].image.begin(), archives[a].image.end());
    }
    names.push_back(options.include);
    texts.push_back(set_include_text(set, options.language, options.prefix, options.unpacker));
    if (!options.manifest.empty()) {
        names.push_back(options.manifest);
        texts.push_back(set_manifest_text(set));
    }
    // Clashes are refused before anything is written, so a clash leaves every file untouched.
    refuse_clashing_outputs(options.inputs, names);
    // With --quiet the per-kind yardstick is skipped, since it can pack further groups only to be
    // printed. It runs before finish, so its work is done before the progress line is cleared.
    const int64_t kinds = options.quiet ? 0 : bytes_per_kind(run);
    run.progress.finish();
    OutputSet outputs;
    for (size_t i = 0; i < names.size(); ++i) add_output(outputs, names[i], texts[i]);
    commit_outputs(outputs);
    if (!options.quiet) print_summary(run, archives, kinds);
}
