/*
 * Wraps the engine's layout reader and fault codes for vtx. fault_text turns a DecodeFault into
 * the end of a sentence, and layout_of throws a Failure built from that text. section_sizes and
 * overhead_of derive figures from a layout already read.
 */
#include "archive_layout.h"

#include "failure.h"

std::string fault_text(DecodeFault fault) {
    switch (fault) {
        case FAULT_NONE: return "no fault";
        case FAULT_TABLE_TRUNCATED: return "the archive ends inside its frequency table";
        case FAULT_TABLE_OVERFLOW: return "its frequency table has more than 321 entries";
        case FAULT_DIRECTORY_TRUNCATED: return "the archive ends inside its header word or directory";
        case FAULT_NO_SECTIONS: return "its directory's first offset leaves room for no section";
        case FAULT_INDEX: return "there is no such section";
        case FAULT_NO_CODE: return "it has bytes but the frequency table has no symbol";
        case FAULT_STREAM_ENDED: return "its stream runs past the end of the archive";
        case FAULT_RUN_FIRST: return "a run comes before any byte it could repeat";
        case FAULT_COPY_SOURCE: return "a copy reads bytes not produced yet";
        case FAULT_SIZE: return "its tokens run past its stored size";
        case FAULT_MEMORY: return "not enough memory to decode it";
    }
    // This is reached for a value outside the listed enumerators, such as one cast from an
    // integer, and printing the number still says which fault it was.
    return "unknown fault " + std::to_string(static_cast<int>(fault));
}

ArchiveLayout layout_of(const std::vector<uint8_t>& archive, const std::string& name) {
    ArchiveLayout layout;
    DecodeFault fault = FAULT_NONE;
    if (engine_read_layout(archive.data(), archive.size(), layout, &fault) < 0) {
        throw Failure(quoted(name) + " is not a valid archive: " + fault_text(fault));
    }
    return layout;
}

std::vector<uint32_t> section_sizes(const ArchiveLayout& layout) {
    std::vector<uint32_t> sizes;
    for (const SectionEntry& section : layout.sections) sizes.push_back(section.size);
    return sizes;
}

Overhead overhead_of(const ArchiveLayout& layout) {
    // The pad counts one byte only when has_pad is set, and the directory takes
    // DIRECTORY_ENTRY_BYTES per section, so three sections take three times that.
    return {layout.table_length, layout.has_pad ? 1u : 0u, static_cast<std::size_t>(HEADER_WORD_BYTES),
            static_cast<std::size_t>(DIRECTORY_ENTRY_BYTES) * layout.sections.size()};
}
