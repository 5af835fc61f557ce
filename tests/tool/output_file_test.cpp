// The safe write, with each system call it makes failing in turn: whatever
// fails, an earlier file stays as it was (or, written in place, the failure
// comes before its first byte is touched), no temporary file is left, and the
// failure is reported with the step and error number that caused it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fault_injection.h"
#include "output_file.h"
#include "run_tool.h"

namespace {

const std::string EARLIER = "earlier archive";

std::string new_image() {
    std::string bytes(5000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + 3);
    }
    return bytes;
}

struct Fault {
    const char* label;
    std::set<std::string> calls;
    int error;
    bool written;    // the fault is survived and the new image is in place
    WriteStep step;  // otherwise, the step reported
};

class SafeWrite : public testing::Test {
protected:
    void TearDown() override { set_fault_plan({}); }

    // Runs the write with the fault and checks the result; returns the
    // target's contents afterwards.
    std::string write_with(const Sandbox& box, const std::string& target, const Fault& fault) {
        set_fault_plan({fault.calls, fault.error, {}});
        const std::string image = new_image();
        WriteFailure failure;
        const bool written =
            write_output_file(box.at(target).string(), image.data(), image.size(), failure, faulty_file_ops());
        set_fault_plan({});
        EXPECT_EQ(written, fault.written) << fault.label;
        if (!fault.written) {
            EXPECT_EQ(failure.step, fault.step) << fault.label;
            EXPECT_EQ(failure.error, fault.error) << fault.label;
        }
        return box.read(target);
    }
};

// A single file, or a new name: a temporary file beside it takes the bytes.
// If even that cannot be made, the file is written in place.
TEST_F(SafeWrite, ThroughATemporaryFileEveryFailureLeavesTheEarlierFile) {
    const Fault faults[] = {
        {"create", {"create"}, EACCES, true, WriteStep::write},
        {"create, then reserve in place", {"create", "reserve"}, ENOSPC, false, WriteStep::write},
        {"create, then open in place", {"create", "open"}, EACCES, false, WriteStep::create},
        {"write", {"write"}, ENOSPC, false, WriteStep::write},
        {"sync", {"sync"}, EIO, false, WriteStep::write},
        {"close", {"close"}, EDQUOT, false, WriteStep::write},
        {"replace", {"replace"}, EXDEV, false, WriteStep::write},
        {"writability check", {"open"}, EACCES, false, WriteStep::create},
    };
    for (const Fault& fault : faults) {
        for (const bool earlier : {true, false}) {
            // A new name has nothing to check.
            if (!earlier && fault.calls == std::set<std::string>{"open"}) {
                continue;
            }
            Sandbox box;
            if (earlier) {
                box.write("out.vtx", EARLIER);
            }
            const std::string after = write_with(box, "out.vtx", fault);
            if (fault.written) {
                EXPECT_EQ(after, new_image()) << fault.label;
            } else if (earlier) {
                EXPECT_EQ(after, EARLIER) << fault.label;
            }
            // A file made for a new name is removed again when the write fails.
            const bool leaves_target = earlier || fault.written;
            EXPECT_EQ(box.files(), leaves_target ? std::vector<std::string>{"out.vtx"} : std::vector<std::string>{})
                << fault.label << (earlier ? ", earlier file" : ", new name");
        }
    }
}

// A file with two hard links is written in place: a failure to open it or to
// reserve room comes before its first byte is touched; one further on is at
// least reported.
TEST_F(SafeWrite, InPlaceFailuresAreReportedAndComeBeforeTheFirstByteWhereTheyCan) {
    const Fault faults[] = {
        {"open", {"open"}, EACCES, false, WriteStep::create},
        {"reserve", {"reserve"}, ENOSPC, false, WriteStep::write},
        {"write", {"write"}, EIO, false, WriteStep::write},
        {"truncate", {"truncate"}, EIO, false, WriteStep::write},
        {"sync", {"sync"}, EIO, false, WriteStep::write},
        {"close", {"close"}, EIO, false, WriteStep::write},
    };
    for (const Fault& fault : faults) {
        Sandbox box;
        box.write("out.vtx", EARLIER);
        fs::create_hard_link(box.at("out.vtx"), box.at("twin.vtx"));
        const std::string after = write_with(box, "out.vtx", fault);
        if (fault.calls.count("open") != 0 || fault.calls.count("reserve") != 0) {
            EXPECT_EQ(after, EARLIER) << fault.label;
        }
        EXPECT_EQ(box.read("twin.vtx"), after) << fault.label;
        EXPECT_EQ(box.files(), (std::vector<std::string>{"out.vtx", "twin.vtx"})) << fault.label;
    }
}

// A file the user may write but not replace (someone else's, in a folder with
// the sticky bit) is written in place when the rename is refused; a rename
// that fails for another reason is not a refusal.
TEST_F(SafeWrite, RefusedRenameOverAWritableFileFallsBackToWritingInPlace) {
    const Fault faults[] = {
        {"rename not allowed", {"replace"}, EPERM, true, WriteStep::write},
        {"rename denied", {"replace"}, EACCES, true, WriteStep::write},
        {"rename denied, then no room", {"replace", "reserve"}, EACCES, false, WriteStep::write},
        {"rename across devices", {"replace"}, EXDEV, false, WriteStep::write},
    };
    for (const Fault& fault : faults) {
        Sandbox box;
        box.write("out.vtx", EARLIER);
        const std::string after = write_with(box, "out.vtx", fault);
        EXPECT_EQ(after, fault.written ? new_image() : EARLIER) << fault.label;
        EXPECT_EQ(box.files(), std::vector<std::string>{"out.vtx"}) << fault.label;
    }
}

TEST_F(SafeWrite, InPlaceWriteOfAShorterImageCutsTheEarlierFile) {
    Sandbox box;
    box.write("out.vtx", std::string(9000, 'x'));
    fs::create_hard_link(box.at("out.vtx"), box.at("twin.vtx"));
    EXPECT_EQ(write_with(box, "out.vtx", {"no fault", {}, 0, true, WriteStep::write}), new_image());
}

TEST(TempName, HasOneLengthAndTellsItsTargetAndProcess) {
    const std::string short_target = "a";
    const std::string long_target = "folder/" + std::string(250, 'x');
    const std::string short_temp = temp_name_for(short_target, 0x1234, 0xABCDE);
    EXPECT_EQ(short_temp, ".vortanix-" + short_temp.substr(10, 8) + "-00001234-bcde.tmp");
    const std::string long_temp = temp_name_for(long_target, 7, 1);
    EXPECT_EQ(long_temp.substr(0, 7), "folder/");
    EXPECT_EQ(long_temp.size() - 7, short_temp.size());

    std::uint32_t process = 0;
    EXPECT_TRUE(is_temp_name_of(short_temp, short_target, process));
    EXPECT_EQ(process, 0x1234u);
    EXPECT_TRUE(is_temp_name_of(long_temp.substr(7), "elsewhere/" + std::string(250, 'x'), process));
    EXPECT_EQ(process, 7u);
    EXPECT_FALSE(is_temp_name_of(short_temp, "b", process));
    EXPECT_FALSE(is_temp_name_of(short_temp + "x", short_target, process));
    std::string bad_digit = short_temp;
    bad_digit[20] = 'g';
    EXPECT_FALSE(is_temp_name_of(bad_digit, short_target, process));
}

}  // namespace
