// VORTANIX: packs files into one archive of independently decodable sections
// and, on request, writes an include file through which an assembler program
// finds each of them.
#include <cstdio>
#include <string>
#include <vector>

#include "build_job.h"
#include "include_file.h"
#include "options.h"
#include "wildcards.h"

int main(int argc, char** argv) {
    print_banner();

    const std::vector<std::string> args = expand_wildcards(argc, argv);
    read_arguments(args);
    check_options();

    build_archive();

    if (!include_name.empty()) {
        std::printf("Creating include file `%s'...\n", include_name.c_str());
        write_include_file();
    }
    return 0;
}
