// Several files written as one: each call that commit makes failing in turn,
// at the first file and half-way, with and without hard links, must leave
// every name as it was and no temporary or kept file behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "output_set.h"
#include "run_tool.h"

namespace {

const std::string EARLIER_A = "earlier a";
const std::string EARLIER_C = "earlier c";

// Three targets: a and c exist (c through a symbolic link of its own for
// replace_name to replace), b is new.
struct Targets {
    Sandbox box;
    Targets() {
        box.write("a.bin", EARLIER_A);
        box.write("c.bin", EARLIER_C);
    }
    std::vector<std::string> names() const {
        return {box.at("a.bin").string(), box.at("b.bin").string(), box.at("c.bin").string()};
    }
};

std::string image(std::size_t index) {
    return "new contents of file " + std::to_string(index);
}

bool write_set(const std::vector<std::string>& names, Placement placement, WriteFailure& failure,
               std::string& failed) {
    OutputSet set;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string bytes = image(i);
        if (!set.add(names[i], bytes.data(), bytes.size(), placement, failure)) {
            failed = set.failed_name();
            return false;
        }
    }
    const bool committed = set.commit(failure);
    failed = set.failed_name();
    return committed;
}

struct Fault {
    const char* label;
    FaultPlan plan;
    WriteStep step;
    const char* failed;  // the target named by the failure
};

// Where no temporary file can be made, a followed target is written in place,
// as write_output_file writes it.
bool written_in_place(const Fault& fault, Placement placement) {
    return placement == Placement::follow && fault.plan.failing.count("create") != 0;
}

TEST(OutputSet, EveryFailureLeavesEveryNameAsItWas) {
    const Fault faults[] = {
        {"first temporary file", {{"create"}, EACCES, {}}, WriteStep::create, "a.bin"},
        {"second temporary file", {{"create"}, ENOSPC, {{"create", 1}}}, WriteStep::create, "b.bin"},
        {"write of the last file", {{"write"}, ENOSPC, {{"write", 2}}}, WriteStep::write, "c.bin"},
        {"sync", {{"sync"}, EIO, {{"sync", 1}}}, WriteStep::write, "b.bin"},
        {"close", {{"close"}, EDQUOT, {}}, WriteStep::write, "a.bin"},
        {"first rename", {{"replace"}, EXDEV, {}}, WriteStep::write, "a.bin"},
        {"last rename, two files in place", {{"replace"}, EIO, {{"replace", 2}}}, WriteStep::write, "c.bin"},
        // a moved aside and its new file put in place, then b's rename fails
        {"no hard links, rename half-way", {{"replace", "link"}, EIO, {{"replace", 2}}},
         WriteStep::write, "b.bin"},
        {"no hard links, moving the last file aside",
         {{"replace", "link"}, EIO, {{"replace", 3}}}, WriteStep::write, "c.bin"},
    };
    for (const Placement placement : {Placement::follow, Placement::replace_name}) {
        for (const Fault& fault : faults) {
            Targets targets;
            WriteFailure failure;
            std::string failed;
            bool written = false;
            {
                const FaultyWrites faulty(fault.plan);
                written = write_set(targets.names(), placement, failure, failed);
            }
            if (written_in_place(fault, placement)) {
                EXPECT_TRUE(written) << fault.label;
                EXPECT_EQ(targets.box.read("c.bin"), image(2)) << fault.label;
                continue;
            }
            EXPECT_FALSE(written) << fault.label;
            EXPECT_EQ(failure.step, fault.step) << fault.label;
            EXPECT_EQ(failure.error, fault.plan.error) << fault.label;
            EXPECT_EQ(failed, targets.box.at(fault.failed).string()) << fault.label;
            EXPECT_EQ(targets.box.read("a.bin"), EARLIER_A) << fault.label;
            EXPECT_EQ(targets.box.read("c.bin"), EARLIER_C) << fault.label;
            EXPECT_EQ(targets.box.files(), (std::vector<std::string>{"a.bin", "c.bin"})) << fault.label;
        }
    }
}

// Without hard links the earlier files are moved aside and back; with a
// fault in nothing, the set is written whole and nothing else is left.
TEST(OutputSet, CommitPutsEveryFileInPlaceWithOrWithoutHardLinks) {
    for (const bool hard_links : {true, false}) {
        Targets targets;
        WriteFailure failure;
        std::string failed;
        const FaultyWrites faulty(hard_links ? FaultPlan{} : FaultPlan{{"link"}, EPERM, {}});
        ASSERT_TRUE(write_set(targets.names(), Placement::replace_name, failure, failed)) << failed;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(targets.box.read(std::string(1, static_cast<char>('a' + i)) + ".bin"), image(i));
        }
        EXPECT_EQ(targets.box.files(), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
    }
}

// A symbolic link is replaced by replace_name and written through by follow.
TEST(OutputSet, PlacementDecidesWhetherALinkIsFollowed) {
    for (const Placement placement : {Placement::follow, Placement::replace_name}) {
        Sandbox box;
        box.write("elsewhere.bin", EARLIER_A);
        fs::create_symlink("elsewhere.bin", box.at("link.bin"));
        OutputSet set;
        WriteFailure failure;
        const std::string bytes = image(0);
        ASSERT_TRUE(set.add(box.at("link.bin").string(), bytes.data(), bytes.size(), placement, failure));
        ASSERT_TRUE(set.commit(failure));
        const bool follows = placement == Placement::follow;
        EXPECT_EQ(fs::is_symlink(box.at("link.bin")), follows);
        EXPECT_EQ(box.read("elsewhere.bin"), follows ? bytes : EARLIER_A);
        EXPECT_EQ(box.read("link.bin"), bytes);
    }
}

// new_name refuses an existing name, a dangling link included, with or
// without hard links, and then takes back what it had already placed.
TEST(OutputSet, NewNameNeverReplacesAnything) {
    for (const bool hard_links : {true, false}) {
        Sandbox box;
        fs::create_symlink("nowhere.bin", box.at("b.bin"));
        OutputSet set;
        WriteFailure failure;
        const FaultyWrites faulty(hard_links ? FaultPlan{} : FaultPlan{{"link"}, EPERM, {}});
        for (const char* name : {"a.bin", "b.bin"}) {
            ASSERT_TRUE(set.add(box.at(name).string(), name, 5, Placement::new_name, failure));
        }
        EXPECT_FALSE(set.commit(failure));
        EXPECT_EQ(failure.error, EEXIST);
        EXPECT_EQ(failure.step, WriteStep::create);
        EXPECT_EQ(set.failed_name(), box.at("b.bin").string());
        EXPECT_EQ(box.files(), std::vector<std::string>{"b.bin"});
        EXPECT_TRUE(fs::is_symlink(box.at("b.bin")));
    }
}

// A file that may be written but not replaced or linked to (someone else's in
// a folder with the sticky bit) is written in place when followed, and
// refused when its name is to be replaced; either way nothing else is left.
TEST(OutputSet, FileThatMayNotBeReplacedIsWrittenInPlaceOnlyWhenFollowed) {
    for (const Placement placement : {Placement::follow, Placement::replace_name}) {
        Targets targets;
        WriteFailure failure;
        std::string failed;
        const std::vector<std::string> names{targets.box.at("a.bin").string(), targets.box.at("c.bin").string()};
        const FaultyWrites faulty({{"link", "replace"}, EPERM, {}});
        const bool written = write_set(names, placement, failure, failed);
        EXPECT_EQ(written, placement == Placement::follow);
        EXPECT_EQ(targets.box.read("a.bin"), written ? image(0) : EARLIER_A);
        EXPECT_EQ(targets.box.read("c.bin"), written ? image(1) : EARLIER_C);
        EXPECT_EQ(targets.box.files(), (std::vector<std::string>{"a.bin", "c.bin"}));
    }
}

// A set dropped without commit leaves nothing.
TEST(OutputSet, DroppedSetRemovesItsTemporaryFiles) {
    Sandbox box;
    {
        OutputSet set;
        WriteFailure failure;
        ASSERT_TRUE(set.add(box.at("a.bin").string(), "a", 1, Placement::follow, failure));
        EXPECT_EQ(box.files().size(), 1u);
    }
    EXPECT_TRUE(box.files().empty());
}

}  // namespace
