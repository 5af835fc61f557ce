// Fuzz target for what `vtx test' does with a file: read the structure and
// decode every section, token by token. Whatever the bytes, it must come back
// with "ok" or a reason, never crash or read outside them. The same bytes
// also go through the include-file reader, which must refuse or accept them
// with nothing worse than its one kind of failure.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive_check.h"
#include "failure.h"
#include "include_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> archive(data, data + size);  // exact size, so overreads are caught
    const ArchiveCheck check = check_archive(archive.data(), archive.size());
    if (check.ok != check.problem.empty()) std::abort();
    if (check.ok && check.sections == 0) std::abort();
    try {
        const IncludeFile include = parse_include(std::string(data, data + size), "fuzz.inc");
        if (include.entries.empty()) std::abort();
    } catch (const Failure&) {
    }
    return 0;
}
