/*
 * Reads a split set back into the original files, and turns what the set records of one archive
 * into the shape of an archive's own include file. restore_set parses the set text and opens each
 * archive it names, either at the recorded path or beside the set file. It rejects any archive
 * whose byte count or section count differs from the record, and decodes all sections of the rest.
 * It then cuts each file out of its section by offset and length, after checking that the file
 * fits. include_for_archive finds the archive by last name component, ignoring case, and lists its
 * files in the order the include format expects.
 */
#include "split_restore.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "archive_check.h"
#include "file_io.h"
#include "archive_layout.h"
#include "failure.h"

namespace fs = std::filesystem;

namespace {

// Names of different lengths never match. Each byte goes through unsigned char, so toupper gets a
// value in range even for bytes above 127.
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

std::string archive_path(const std::string& recorded, const std::string& set_name) {
    std::error_code error;
    // The recorded path wins when it exists. Otherwise only its last component is tried in the set
    // file's folder, so a set moved together with its archives still opens. The error_code
    // overload makes an unreadable path count as missing instead of throwing.
    if (fs::exists(recorded, error)) return recorded;
    return (fs::path(set_name).parent_path() / base_name(recorded)).string();
}

}  // namespace

IncludeFile include_for_archive(const SplitSet& set, const std::string& archive_name, const std::string& set_name) {
    for (size_t a = 0; a < set.archives.size(); ++a) {
        if (!same_name(base_name(set.archives[a].name), base_name(archive_name))) continue;
        IncludeFile include;
        include.name = set_name;
        include.merged = set.archives[a].merged;
        for (const SetFile& file : set.files) {
            if (file.archive != a) continue;
            // The entry's value is the byte offset inside the single section when the archive is
            // merged, and the file's section number when each file has its own section.
            include.entries.push_back({base_name(file.name), include.merged ? file.offset : file.section, file.length, 0});
        }
        // The sort is stable, so entries with equal values keep the order the set lists them in.
        std::stable_sort(include.entries.begin(), include.entries.end(),
                         [](const IncludeEntry& x, const IncludeEntry& y) { return x.value < y.value; });
        return include;
    }
    throw Failure("split set " + quoted(set_name) + " has no archive " + quoted(base_name(archive_name)));
}

std::vector<RestoredFile> restore_set(const std::string& set_name) {
    const SplitSet set = parse_set(read_text_file(set_name, "split set file"), set_name);
    std::vector<std::vector<DecodedSection>> decoded;
    for (const SetArchive& archive : set.archives) {
        const std::string path = archive_path(archive.name, set_name);
        const std::vector<uint8_t> bytes = read_archive_file(path);
        const ArchiveLayout layout = layout_of(bytes, path);
        if (bytes.size() != archive.bytes || layout.sections.size() != archive.sections) {
            throw Failure("archive " + quoted(path) + " is not the one " + quoted(set_name) + " describes (" +
                          std::to_string(bytes.size()) + " bytes in " + std::to_string(layout.sections.size()) +
                          " sections, expected " + std::to_string(archive.bytes) + " in " +
                          std::to_string(archive.sections) + ")");
        }
        decoded.push_back(decode_all_sections(bytes, layout, path));
    }
    std::vector<RestoredFile> files;
    for (const SetFile& file : set.files) {
        const std::vector<DecodedSection>& sections = decoded[file.archive];
        // Example: offset 100 and length 50 need a decoded section of at least 150 bytes; widening
        // to uint64_t keeps that sum from wrapping. In an archive that is not merged, the file
        // must fill its section exactly.
        const bool fits = file.section < sections.size() &&
                          uint64_t{file.offset} + file.length <= sections[file.section].bytes.size() &&
                          (set.archives[file.archive].merged || file.length == sections[file.section].bytes.size());
        if (!fits) {
            throw Failure("split set " + quoted(set_name) + ": file " + quoted(file.name) +
                          " does not fit the section it names in " + quoted(set.archives[file.archive].name));
        }
        const auto start = sections[file.section].bytes.begin() + file.offset;
        files.push_back({base_name(file.name), std::vector<uint8_t>(start, start + file.length)});
    }
    return files;
}
