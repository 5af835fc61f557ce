/*
 * Reads the archive and checks its layout through layout_of; only when an include name is given is
 * that file read and checked against the section sizes.
 */
#include "archive_file.h"

#include "archive_layout.h"

ArchiveInput open_archive(const std::string& name, const std::string& include_name) {
    ArchiveInput input;
    input.name = name;
    input.bytes = read_archive_file(name);
    input.layout = layout_of(input.bytes, name);
    if (!include_name.empty()) {
        input.include = read_include(include_name);
        check_include_fits(*input.include, section_sizes(input.layout), name);
    }
    return input;
}
