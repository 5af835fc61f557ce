#include "wildcards.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

bool is_pattern(const std::string& arg) {
    return !arg.empty() && arg[0] != '-' && arg.find_first_of("*?") != std::string::npos;
}

}  // namespace

std::vector<std::string> match_wildcard(const std::string& pattern) {
    const std::size_t slash = pattern.rfind('/');
    // The folder part is kept exactly as typed so that the names we hand on
    // look like the ones the shell would have produced.
    const std::string folder_prefix = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    const std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    const std::filesystem::path folder = folder_prefix.empty() ? "." : folder_prefix;

    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error) {
        return names;
    }
    for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (error) {
            break;
        }
        const std::string name = entry->path().filename().string();
        if (fnmatch(name_pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) {
            names.push_back(folder_prefix + name);
        }
    }
    // std::string compares its characters as unsigned bytes, which is the
    // order the names are promised in.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> expand_wildcards(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::vector<std::string> names;
        if (is_pattern(arg)) {
            names = match_wildcard(arg);
        }
        if (names.empty()) {
            args.push_back(arg);
        } else {
            args.insert(args.end(), names.begin(), names.end());
        }
    }
    return args;
}
