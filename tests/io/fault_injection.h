// File operations that fail on request, for the tables that make each call of
// a write fail in turn: the system's own calls, except that every call named
// in failing returns injected_error instead (a write after writing half of
// its bytes, the way a disk that fills up does; a close after closing).
#pragma once

#include <map>
#include <set>
#include <string>

#include "host.h"

struct FaultPlan {
    std::set<std::string> failing;  // create, open, reserve, write, truncate, sync, close, replace, link
    int error = 0;
    // For a failing kind named here, how many of its calls work before the
    // one that fails, to fail a run half-way; the calls after it work again
    // (a passing fault). A kind not named here fails at every call.
    std::map<std::string, unsigned> pass;
};

// Sets the plan the faulty calls follow, and starts counting their calls
// afresh; the empty plan lets them all work.
void set_fault_plan(const FaultPlan& plan);

// The system's calls with fault_plan's failures.
const HostFileOps& faulty_file_ops();

// While it lives, every write that does not name its calls uses
// faulty_file_ops() with the given plan.
struct FaultyWrites {
    explicit FaultyWrites(const FaultPlan& plan);
    ~FaultyWrites();
    FaultyWrites(const FaultyWrites&) = delete;
    FaultyWrites& operator=(const FaultyWrites&) = delete;
};
