#include "archive_file.h"

#include "archive_layout.h"
#include "split_restore.h"

ArchiveInput open_archive(const std::string& name, const std::string& include_name) {
    ArchiveInput input;
    input.name = name;
    input.bytes = read_archive_file(name);
    input.layout = layout_of(input.bytes, name);
    if (!include_name.empty()) {
        // The include file of a split set describes this archive among others.
        const std::string text = read_text_file(include_name, "include file");
        input.include = is_set_include(text) ? include_for_archive(parse_set(text, include_name), name, include_name)
                                             : parse_include(text, include_name);
        check_include_fits(*input.include, section_sizes(input.layout), name);
    }
    return input;
}
