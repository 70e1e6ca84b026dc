/*
 * Checks the two rules by which a launch is followed from one process to the next: which process
 * counts as a child of another, and how a new listing is merged into the tracked records. The
 * records are built by hand, and only one carries a handle.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "launcher/session/session_candidates.h"

namespace {

lc::GameProcess process(DWORD id, DWORD parent, std::uint64_t created, const wchar_t* name = L"gta_sa.exe")
{
    lc::GameProcess p;
    p.processId = id;
    p.parentProcessId = parent;
    p.creationTime = created;
    p.exeName = name;
    return p;
}

// The parent is id 10, created at 1000. A child created at 999 is refused, while a child time of 0
// is unknown and does not count against it. If id 10 is now listed with creation time 1500, it
// belongs to another process and the link is refused.
TEST(IsChildOf, NeedsTheParentIdATimeAfterTheParentAndAParentIdStillItsOwn)
{
    const lc::GameProcess parent = process(10, 0, 1000, L"tvlstarter.exe");
    const struct {
        const char* what;
        lc::GameProcess child;
        std::vector<lc::GameProcess> listed;
        bool isChild;
    } cases[] = {
        {"started by the parent", process(20, 10, 2000), {}, true},
        {"another parent id", process(20, 11, 2000), {}, false},
        {"no parent id at all", process(20, 0, 2000), {}, false},
        {"created before the parent", process(20, 10, 999), {}, false},
        {"an unknown creation time is no proof against", process(20, 10, 0), {}, true},
        {"the parent's id still listed as the parent", process(20, 10, 2000), {process(10, 0, 1000)}, true},
        {"the parent's id listed as a parent of unknown time", process(20, 10, 2000), {process(10, 0, 0)}, true},
        {"the parent's id reused by another process", process(20, 10, 2000), {process(10, 0, 1500)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lc::GameProcessList list;
        list.processes = c.listed;
        EXPECT_EQ(lc::isChildOf(c.child, parent, list), c.isChild);
    }
}

TEST(MergeCandidates, AddsNewProcessesAndRefreshesOnlyFromARecordWithAHandle)
{
    // An event stands in for a process handle, since the test only compares its value.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(event);
    lc::GameProcess withHandle = process(20, 10, 2000);
    withHandle.handle = lc::lease(event);
    withHandle.imagePath = L"c:\\games\\gta_sa.exe";
    withHandle.imageKnown = true;

    // The tracked record of id 20 has an unknown creation time. The listed one from 2000 must
    // still update it in place, so the list grows only by id 30.
    std::vector<lc::GameProcess> tracked = {process(10, 0, 1000, L"tvlstarter.exe"), process(20, 10, 0)};
    lc::mergeCandidates(tracked, {process(10, 0, 1000, L"tvlstarter.exe"), withHandle, process(30, 20, 3000)});
    ASSERT_EQ(tracked.size(), 3u);
    EXPECT_EQ(tracked[1].handle.get(), event) << "the record that could be opened replaces the one that could not";
    EXPECT_EQ(tracked[1].imagePath, L"c:\\games\\gta_sa.exe");
    EXPECT_EQ(tracked[2].processId, 30u);

    lc::mergeCandidates(tracked, {process(20, 10, 2000)});
    EXPECT_EQ(tracked[1].handle.get(), event) << "a record without a handle never replaces one with it";
    EXPECT_EQ(tracked.size(), 3u);
}

}  // namespace
