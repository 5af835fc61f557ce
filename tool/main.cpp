// VORTANIX: packs files into one archive of independently decodable sections
// and, on request, writes an include file through which an assembler program
// finds each of them.
#include <cstdio>
#include <new>

#include "build_job.h"
#include "include_file.h"
#include "name_clash.h"
#include "options.h"
#include "wildcards.h"

int main(int argc, char** argv) {
    print_banner();
    try {
        const Options options = read_arguments(expand_wildcards(argc, argv));
        check_options(options);
        refuse_clashing_names(options);

        const BuildResult layout = build_archive(options);

        if (!options.include_name.empty()) {
            std::printf("Creating include file `%s'...\n", options.include_name.c_str());
            write_include_file(options, layout);
        }
    } catch (const std::bad_alloc&) {
        // The engine reports its own allocation failures; this is one of the
        // tool's, wherever it happened.
        fatal_error("Not enough memory.");
    }
    return 0;
}
