/*
 * Lets tests make chosen host file calls fail with a planned error while every other call goes to
 * the real host operations. set_fault_plan stores the plan and clears the per-kind call counts.
 * FaultyWrites installs the wrapped table in test_file_ops for its lifetime, then removes it and
 * empties the plan. Each wrapper asks injected() before or after its real call. copy_access and
 * remove are passed straight through and never fail.
 */
#include "fault_injection.h"

#include <map>

#include "output_file.h"

namespace {

FaultPlan fault_plan;
std::map<std::string, unsigned> calls_made;

// Returns 0 for kinds not in failing, and those calls are not counted. With no pass entry, every
// call fails. Otherwise only the call whose zero-based count equals the entry fails: pass
// {"create", 1} lets the first create work, fails the second, and lets the third work.
int injected(const char* call) {
    if (fault_plan.failing.count(call) == 0) {
        return 0;
    }
    const auto pass = fault_plan.pass.find(call);
    const unsigned made = calls_made[call]++;
    if (pass == fault_plan.pass.end()) {
        return fault_plan.error;
    }
    return made == pass->second ? fault_plan.error : 0;
}

const HostFileOps& real() {
    return host_file_ops();
}

int create_new(const std::string& name, HostFile& file) {
    if (const int error = injected("create")) {
        return error;
    }
    return real().create_new(name, file);
}

int open_in_place(const std::string& name, HostFile& file) {
    if (const int error = injected("open")) {
        return error;
    }
    return real().open_in_place(name, file);
}

int reserve(HostFile file, std::uint64_t size) {
    if (const int error = injected("reserve")) {
        return error;
    }
    return real().reserve(file, size);
}

int write(HostFile file, const void* data, std::size_t size) {
    if (const int error = injected("write")) {
        // Half the bytes really reach the file, so 10 requested leaves 5 written before the error;
        // the real result is ignored.
        real().write(file, data, size / 2);
        return error;
    }
    return real().write(file, data, size);
}

int truncate(HostFile file, std::uint64_t size) {
    if (const int error = injected("truncate")) {
        return error;
    }
    return real().truncate(file, size);
}

int sync(HostFile file) {
    if (const int error = injected("sync")) {
        return error;
    }
    return real().sync(file);
}

int close(HostFile file) {
    // The real close runs first, so the handle is released even when an error is injected.
    const int result = real().close(file);
    if (const int error = injected("close")) {
        return error;
    }
    return result;
}

int replace(const std::string& from, const std::string& to) {
    if (const int error = injected("replace")) {
        return error;
    }
    return real().replace(from, to);
}

int link(const std::string& existing, const std::string& new_name) {
    if (const int error = injected("link")) {
        return error;
    }
    return real().link(existing, new_name);
}

}  // namespace

const HostFileOps& faulty_file_ops() {
    static const HostFileOps ops{create_new, open_in_place, reserve, write, truncate, sync, close,
                                 real().copy_access, replace, real().remove, link};
    return ops;
}

void set_fault_plan(const FaultPlan& plan) {
    fault_plan = plan;
    calls_made.clear();
}

// The plan and its counts are set before the table is installed, so no call reaches the wrappers
// under an earlier plan.
FaultyWrites::FaultyWrites(const FaultPlan& plan) {
    set_fault_plan(plan);
    test_file_ops = &faulty_file_ops();
}

FaultyWrites::~FaultyWrites() {
    test_file_ops = nullptr;
    set_fault_plan({});
}
