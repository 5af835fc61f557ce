/*
 * Compares the file identity of every input name with that of the archive and of the include file,
 * then compares the include file with the archive. It stops at the first clash through
 * fatal_error. host_file_key and one_file decide identity, so two spellings of one file still
 * clash.
 */
#include "name_clash.h"

#include "output_clash.h"

// The checks of find_name_clash, in vortanix's own order (which decides the
// message of a run with several clashes).
void refuse_clashing_names(const Options& options) {
    const std::string& archive = options.output_name;
    const std::string& include = options.include_name;
    const FileKey archive_key = host_file_key(archive);
    const bool has_include = !include.empty();
    // Without an include name this key stays default-built and is never compared, because every
    // use of it is guarded by has_include.
    const FileKey include_key = has_include ? host_file_key(include) : FileKey{};
    for (const std::string& input : options.input_names) {
        const FileKey input_key = host_file_key(input);
        if (one_file(input_key, archive_key)) {
            fatal_error("Archive `%s' would overwrite input file `%s'.", archive.c_str(), input.c_str());
        }
        if (has_include && one_file(input_key, include_key)) {
            fatal_error("Include-file `%s' would overwrite input file `%s'.", include.c_str(), input.c_str());
        }
    }
    if (has_include && one_file(include_key, archive_key)) {
        fatal_error("Include-file `%s' would overwrite archive `%s'.", include.c_str(), archive.c_str());
    }
}
