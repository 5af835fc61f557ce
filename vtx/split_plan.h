// Which files share an archive: a search over groupings priced by the token
// model of split_cost.h. It starts from the units the user tied together (or
// single files), merges greedily the pair of groups whose merging saves the
// most, and then moves single files to the group where they cost least,
// until no move saves anything. Everything is integer arithmetic with fixed
// tie-breaks, so the plan is the same on every host and for any thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "split_cost.h"

struct PlanLimits {
    int32_t max_archives = 0;       // 0: any number
    int64_t max_archive_bytes = 0;  // 0: any size
    bool merge = true;              // price a group that fits one section as merged
    int64_t max_group_input = 0;    // 0: any; else the files of a group hold at most this many bytes
};

// Groups of file indexes, each ascending, the groups ordered by their first file.
using Plan = std::vector<std::vector<int32_t>>;

// units: disjoint lists of files that must share an archive; every file is in
// exactly one (a file on its own is a unit of one). The plan may hold more
// than max_archives groups when the limits leave no way to merge further;
// the caller reports that.
Plan plan_groups(const std::vector<FileTokens>& files, const std::vector<std::vector<int32_t>>& units,
                 const PlanLimits& limits);

// Estimated bytes of a group's archive, as the search priced it.
int64_t estimated_bytes(const std::vector<FileTokens>& files, const std::vector<int32_t>& group, const PlanLimits& limits);
