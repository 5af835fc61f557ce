#include "split_plan.h"

#include <algorithm>
#include <limits>

namespace {

// The search keeps its estimates this far inside the format's offset limit
// and the user's archive size, since the real archive may come out a little
// larger than priced. A group that still overflows is split after packing.
constexpr int64_t STREAM_BUDGET_BYTES = 60000;
constexpr int64_t SIZE_BUDGET_PERCENT = 96;
// Rounds of single-file moves; later rounds rarely find anything.
constexpr int32_t MOVE_ROUNDS = 2;

constexpr int64_t NO_MERGE = std::numeric_limits<int64_t>::min();

struct Group {
    GroupTally tally;
    std::vector<int32_t> files;
    bool locked = false;  // tied together by the user: its files never move
    bool alive = true;
    int64_t price = 0;    // bits
};

struct Search {
    const std::vector<FileTokens>& files;
    const PlanLimits& limits;
    std::vector<Group> groups;
    std::vector<int32_t> owner;  // group of each file
};

bool mergeable(const PlanLimits& limits, int64_t files, int64_t bytes) {
    return limits.merge && files > 1 && bytes <= MAX_SECTION_SIZE;
}

bool mergeable(const PlanLimits& limits, const GroupTally& tally) { return mergeable(limits, tally.files, tally.bytes); }

int64_t group_price(const PlanLimits& limits, const GroupTally& tally) {
    if (tally.files == 0) return 0;
    const GroupPrice price = price_bits(tally);
    return mergeable(limits, tally) ? std::min(price.separate, price.merged) : price.separate;
}

// Never more than group_price of the two tallies together.
int64_t group_price_floor(const PlanLimits& limits, const GroupTally& a, const GroupTally& b) {
    if (a.files + b.files == 0) return 0;
    const GroupPrice price = price_floor(a, b);
    return mergeable(limits, a.files + b.files, a.bytes + b.bytes) ? std::min(price.separate, price.merged) : price.separate;
}

// Whether an archive of this group can be expected to keep the limits.
bool fits(const PlanLimits& limits, const GroupTally& tally, int64_t price) {
    if (tally.files > MAX_SECTIONS) return false;
    if (limits.max_group_input > 0 && tally.bytes > limits.max_group_input) return false;
    if (!mergeable(limits, tally) && price / 8 > STREAM_BUDGET_BYTES) return false;
    return limits.max_archive_bytes == 0 || price / 8 * 100 <= limits.max_archive_bytes * SIZE_BUDGET_PERCENT;
}

// Bits saved by packing groups a and b together; NO_MERGE when they may not.
int64_t merge_gain(const Search& search, int32_t a, int32_t b) {
    GroupTally both = search.groups[a].tally;
    both.add(search.groups[b].tally);
    const int64_t price = group_price(search.limits, both);
    if (!fits(search.limits, both, price)) return NO_MERGE;
    return search.groups[a].price + search.groups[b].price - price;
}

// At least what merge_gain gives.
int64_t merge_gain_bound(const Search& search, int32_t a, int32_t b) {
    return search.groups[a].price + search.groups[b].price -
           group_price_floor(search.limits, search.groups[a].tally, search.groups[b].tally);
}

void merge_into(Search& search, int32_t a, int32_t b) {
    Group& to = search.groups[a];
    Group& from = search.groups[b];
    to.tally.add(from.tally);
    to.files.insert(to.files.end(), from.files.begin(), from.files.end());
    for (int32_t f : from.files) search.owner[f] = a;
    to.locked = to.locked || from.locked;
    to.price = group_price(search.limits, to.tally);
    from = Group{};
    from.alive = false;
}

int32_t alive_count(const Search& search) {
    return static_cast<int32_t>(std::count_if(search.groups.begin(), search.groups.end(),
                                              [](const Group& g) { return g.alive; }));
}

// Greedy merging: the pair that saves most, first pair among equals. Each
// group remembers its best partner, so a merge only rescans the rows it
// touched. A pair's gain starts as a bound and is worked out exactly only
// when that bound could make it some group's best partner. Below max_archives it keeps merging only while that saves; above
// it, also at a loss.
struct PairTable {
    std::vector<int64_t> gain;   // n x n, upper triangle used
    std::vector<uint8_t> exact;  // whether gain is exact rather than a bound
    std::vector<int32_t> best;  // best partner of each group, -1 for none
    int32_t n = 0;
    size_t index(int32_t a, int32_t b) const { return a < b ? size_t(a) * n + b : size_t(b) * n + a; }
    int64_t& at(int32_t a, int32_t b) { return gain[index(a, b)]; }
    void bound(const Search& search, int32_t a, int32_t b) {
        gain[index(a, b)] = merge_gain_bound(search, a, b);
        exact[index(a, b)] = 0;
    }
    int64_t resolved(const Search& search, int32_t a, int32_t b) {
        const size_t i = index(a, b);
        if (!exact[i]) {
            gain[i] = merge_gain(search, a, b);
            exact[i] = 1;
        }
        return gain[i];
    }
};

void rescan_row(Search& search, PairTable& table, int32_t a) {
    table.best[a] = -1;
    if (!search.groups[a].alive) return;
    for (;;) {
        int64_t top = NO_MERGE;
        int32_t pick = -1;
        for (int32_t b = 0; b < table.n; ++b) {
            if (b == a || !search.groups[b].alive) continue;
            const int64_t gain = table.at(a, b);
            if (gain > top) {
                top = gain;
                pick = b;
            }
        }
        // A bound on top may hide a smaller exact gain; an exact one on top
        // beats every other pair's bound and so its exact gain too.
        if (pick < 0 || table.exact[table.index(a, pick)]) {
            table.best[a] = pick;
            return;
        }
        table.resolved(search, a, pick);
    }
}

void merge_greedily(Search& search) {
    PairTable table;
    table.n = static_cast<int32_t>(search.groups.size());
    table.gain.assign(size_t(table.n) * table.n, NO_MERGE);
    table.exact.assign(size_t(table.n) * table.n, 1);
    table.best.assign(table.n, -1);
    for (int32_t a = 0; a < table.n; ++a)
        for (int32_t b = a + 1; b < table.n; ++b) table.bound(search, a, b);
    for (int32_t a = 0; a < table.n; ++a) rescan_row(search, table, a);

    int32_t count = alive_count(search);
    for (;;) {
        int32_t a = -1;
        for (int32_t i = 0; i < table.n; ++i) {
            const int32_t j = table.best[i];
            if (j < 0) continue;
            if (a < 0 || table.at(i, j) > table.at(a, table.best[a])) a = i;
        }
        if (a < 0) return;
        int32_t b = table.best[a];
        const int64_t gain = table.at(a, b);
        const bool over = search.limits.max_archives > 0 && count > search.limits.max_archives;
        if (gain <= 0 && !over) return;
        if (b < a) std::swap(a, b);
        merge_into(search, a, b);
        --count;
        for (int32_t i = 0; i < table.n; ++i) {
            if (i == a || !search.groups[i].alive) continue;
            table.bound(search, a, i);
        }
        for (int32_t i = 0; i < table.n; ++i) {
            const int32_t partner = table.best[i];
            if (!search.groups[i].alive) {
                table.best[i] = -1;
            } else if (i == a || partner == a || partner == b || partner < 0) {
                rescan_row(search, table, i);
            } else if (table.at(i, a) > table.at(i, partner) && table.resolved(search, i, a) > table.at(i, partner)) {
                table.best[i] = a;
            }
        }
    }
}

// Moves file f to the group where the whole costs least, if that saves.
bool move_file(Search& search, int32_t f) {
    const int32_t from = search.owner[f];
    Group& source = search.groups[from];
    if (source.locked || source.files.size() == 1) return false;
    GroupTally rest = source.tally;
    rest.add(search.files[f], -1);
    const int64_t freed = source.price - group_price(search.limits, rest);
    GroupTally file;
    file.add(search.files[f]);
    int64_t best_saving = 0;
    int32_t target = -1;
    for (int32_t h = 0; h < static_cast<int32_t>(search.groups.size()); ++h) {
        const Group& group = search.groups[h];
        if (h == from || !group.alive) continue;
        if (freed - (group_price_floor(search.limits, group.tally, file) - group.price) <= best_saving) continue;
        GroupTally with = group.tally;
        with.add(file);
        const int64_t price = group_price(search.limits, with);
        if (!fits(search.limits, with, price)) continue;
        const int64_t saving = freed - (price - group.price);
        if (saving > best_saving) {
            best_saving = saving;
            target = h;
        }
    }
    if (target < 0) return false;
    source.tally = rest;
    source.files.erase(std::find(source.files.begin(), source.files.end(), f));
    source.price = group_price(search.limits, rest);
    Group& to = search.groups[target];
    to.tally.add(search.files[f]);
    to.files.push_back(f);
    to.price = group_price(search.limits, to.tally);
    search.owner[f] = target;
    return true;
}

void move_files(Search& search) {
    for (int32_t round = 0; round < MOVE_ROUNDS; ++round) {
        bool moved = false;
        for (int32_t f = 0; f < static_cast<int32_t>(search.files.size()); ++f) moved = move_file(search, f) || moved;
        if (!moved) return;
    }
}

}  // namespace

Plan plan_groups(const std::vector<FileTokens>& files, const std::vector<std::vector<int32_t>>& units,
                 const PlanLimits& limits) {
    Search search{files, limits, {}, std::vector<int32_t>(files.size(), -1)};
    for (const std::vector<int32_t>& unit : units) {
        Group group;
        group.files = unit;
        group.locked = unit.size() > 1;
        for (int32_t f : unit) {
            group.tally.add(files[f]);
            search.owner[f] = static_cast<int32_t>(search.groups.size());
        }
        group.price = group_price(limits, group.tally);
        search.groups.push_back(std::move(group));
    }
    merge_greedily(search);
    move_files(search);
    Plan plan;
    for (Group& group : search.groups) {
        if (!group.alive || group.files.empty()) continue;
        std::sort(group.files.begin(), group.files.end());
        plan.push_back(group.files);
    }
    std::sort(plan.begin(), plan.end());
    return plan;
}

int64_t estimated_bytes(const std::vector<FileTokens>& files, const std::vector<int32_t>& group,
                        const PlanLimits& limits) {
    GroupTally tally;
    for (int32_t f : group) tally.add(files[f]);
    return (group_price(limits, tally) + 7) / 8;
}
