// What the vtx tests share: running vtx and vortanix in a sandbox, the
// example files, and an archive small enough to check every number by hand.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_tool.h"

inline RunResult run_vtx(const Sandbox& box, const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(VTX_EXE, box, args, options);
}

inline std::string example_bytes(const std::string& name) {
    std::ifstream file(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The example files, copied into the sandbox under their own names.
inline const std::vector<std::string> example_names{"font8x8.fnt", "game.pal", "title.pic", "intro.txt"};

// Packs the examples in the sandbox into archive (and include), as the README
// does; merged with -m.
inline void pack_examples(const Sandbox& box, const std::string& archive, const std::string& include,
                          bool merged = false) {
    std::vector<std::string> args;
    for (const std::string& name : example_names) {
        if (!box.exists(name)) box.write(name, example_bytes(name));
        args.push_back(name);
    }
    args.push_back("-o" + archive);
    args.push_back("-i" + include);
    if (merged) args.push_back("-m");
    const RunResult packed = run_vortanix(box, args);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
}

// The archive the packer makes of the 12 bytes abcabcabcabc: a 29-byte table,
// a pad byte, header word 00 16, one directory entry (stream at 4, 12 bytes)
// and a 3-byte stream. Its tokens, in bits: a (code 00), b (01), c (110), a
// copy of 3 from position 0 (code 111 + 4-bit source) and a copy of 6 (code
// 10 + 4-bit source): 2 + 2 + 3 + 7 + 6 = 20 bits.
inline std::string hand_made_archive() {
    const unsigned char bytes[] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xE2, 0xFF, 0xFF, 0x00, 0xFF, 0x00,
                                   0xFF, 0x00, 0xFF, 0x00, 0xFC, 0x00, 0xE0, 0xFF, 0x00, 0x00, 0xE0, 0xFF, 0xFF,
                                   0x00, 0xFB, 0x00, /* pad */ 0x00, /* header word */ 0x00, 0x16,
                                   /* offset, size */ 0x00, 0x04, 0x00, 0x0C, /* stream */ 0xB8, 0x43, 0x00};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}
