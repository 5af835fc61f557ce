/*
 * Looks up one key per name up front, so key indices match name indices, then checks each output
 * against every input and then against every earlier output, reporting the first matching pair.
 */
#include "output_clash.h"

namespace {

bool is_a_file(const std::string& name) {
    return !name.empty() && name != "-";
}

std::vector<FileKey> keys_of(const std::vector<std::string>& names) {
    std::vector<FileKey> keys;
    for (const std::string& name : names) {
        // Empty names and "-" still get a default key to keep that alignment; the loops skip them
        // by name before comparing keys.
        keys.push_back(is_a_file(name) ? host_file_key(name) : FileKey{});
    }
    return keys;
}

}  // namespace

bool one_file(const FileKey& a, const FileKey& b) {
    // Equal keys of a special file, such as a device, never count as one file.
    return a == b && !a.special;
}

std::optional<NameClash> find_name_clash(const std::vector<std::string>& inputs,
                                         const std::vector<std::string>& outputs) {
    const std::vector<FileKey> input_keys = keys_of(inputs);
    const std::vector<FileKey> output_keys = keys_of(outputs);
    for (std::size_t out = 0; out < outputs.size(); ++out) {
        if (!is_a_file(outputs[out])) {
            continue;
        }
        for (std::size_t in = 0; in < inputs.size(); ++in) {
            if (is_a_file(inputs[in]) && one_file(output_keys[out], input_keys[in])) {
                return NameClash{out, in, true};
            }
        }
        for (std::size_t earlier = 0; earlier < out; ++earlier) {
            if (is_a_file(outputs[earlier]) && one_file(output_keys[out], output_keys[earlier])) {
                return NameClash{out, earlier, false};
            }
        }
    }
    return std::nullopt;
}
