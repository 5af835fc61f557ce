// The FASM builds of the assembler unpackers (the build converts the NASM
// sources with depack/fasm/nasm2fasm.py and assembles them with fasm): each
// must be the NASM build byte for byte, and unpacks every section of the
// corpus in the emulator as the NASM build does.
#include "routines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The FASM build of a row is NAME-fasm.bin beside its NASM build NAME.bin.
const Bytes& fasm_build(const AsmRoutine& routine)
{
    return binary(std::string(DEPACK_BIN_DIR "/") + routine.name + "-fasm.bin");
}

// Every FASM build the build made (X-fasm.bin), against its NASM build X.bin.
TEST(FasmBuilds, AreTheNasmBuildsByteForByte)
{
    size_t compared = 0;
    for (const auto& file : std::filesystem::directory_iterator(DEPACK_BIN_DIR)) {
        std::string name = file.path().filename().string();
        const std::string suffix = "-fasm.bin";
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string stem = name.substr(0, name.size() - suffix.size());
        Bytes fasm = read_file(file.path().string());
        Bytes nasm = read_file(std::string(DEPACK_BIN_DIR "/") + stem + ".bin");
        ASSERT_EQ(fasm.size(), nasm.size()) << stem;
        for (size_t i = 0; i < nasm.size(); ++i)
            ASSERT_EQ(fasm[i], nasm[i]) << stem << " differs at offset " << i;
        ++compared;
    }
    EXPECT_GE(compared, 6u);  // unpack16, unpack16f (each also compact), unpack16s, unpack32
}

TEST(FasmBuilds, UnpackEverySectionOfTheCorpus)
{
    constexpr Layout16 usual{0x1100, 0xFFF3, 0x5000, 0x1000, 0x1235};
    for (const AsmRoutine& routine : asm_routines()) {
        if (!std::filesystem::exists(std::string(DEPACK_BIN_DIR "/") + routine.name + "-fasm.bin")) continue;
        const Bytes& code = fasm_build(routine);
        for (const CorpusArchive& entry : corpus()) {
            for (size_t i = 0; i < entry.sections.size(); ++i) {
                const Bytes& expected = entry.sections[i];
                uint32_t size = static_cast<uint32_t>(expected.size());
                UnpackRun run = routine.caller == Caller::Asm16
                                    ? run_unpack16(code, entry.archive, static_cast<uint16_t>(i), usual, size, false,
                                                   false, routine.work, routine.stack)
                                    : run_unpack32(code, entry.archive, static_cast<uint32_t>(i), size, PAD_ANY, false,
                                                   false, routine.work, routine.stack);
                SCOPED_TRACE(std::string(routine.name) + "-fasm " + entry.name + " section " + std::to_string(i));
                ASSERT_EQ(run.failure, "");
                ASSERT_EQ(run.stray_writes, std::vector<std::string>{});
                ASSERT_FALSE(run.carry);
                ASSERT_EQ(run.result, size);
                ASSERT_EQ(run.output, expected);
                ASSERT_LE(run.stack_bytes, routine.stack);
            }
        }
    }
}

}  // namespace
