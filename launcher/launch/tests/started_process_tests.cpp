/*
 * Checks that lc::StartedProcess keeps a single owner for its process handle through moves,
 * assignment and destruction. Duplicates of an event stand in for process handles, so the tests
 * start no program. The raw value is kept beside the owner, and isOpen asks Windows about it after
 * the owner has moved or gone.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

#include "launcher/launch/started_process.h"

namespace {

// A handle the test can watch being closed: a duplicate of an event.
struct WatchedHandle {
    lc::UniqueHandle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE duplicate() const
    {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), event.get(), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
        return copy;
    }
};

// Windows may give a closed handle's value to a new one, so ask right after the close, before
// anything else opens a handle.
bool isOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

TEST(StartedProcess, AMoveTakesAllThreeFieldsAndLeavesTheSourceEmpty)
{
    const WatchedHandle watched;
    const HANDLE raw = watched.duplicate();
    lc::StartedProcess first(lc::UniqueHandle(raw), 42, true);

    lc::StartedProcess second(std::move(first));
    EXPECT_EQ(second.handle.get(), raw);
    EXPECT_EQ(second.processId, 42u);
    EXPECT_TRUE(second.uiStatus);
    EXPECT_FALSE(first);
    EXPECT_EQ(first.processId, 0u);
    EXPECT_FALSE(first.uiStatus);

    lc::StartedProcess third;
    third = std::move(second);
    EXPECT_EQ(third.handle.get(), raw);
    EXPECT_EQ(third.processId, 42u);
    EXPECT_TRUE(third.uiStatus);
    EXPECT_FALSE(second);
    EXPECT_EQ(second.processId, 0u);
    EXPECT_FALSE(second.uiStatus);
    EXPECT_TRUE(isOpen(raw));
}

TEST(StartedProcess, MoveAssignmentClosesTheTargetsOwnHandleAndSelfAssignmentKeepsIt)
{
    const WatchedHandle watched;
    const HANDLE old = watched.duplicate();
    // Made while old is still open, so the two values differ.
    const HANDLE taken = watched.duplicate();
    lc::StartedProcess target(lc::UniqueHandle(old), 1);
    lc::StartedProcess source(lc::UniqueHandle(taken), 2);

    target = std::move(source);
    EXPECT_FALSE(isOpen(old));
    EXPECT_TRUE(isOpen(taken));

    // Moving an object into itself must not close the handle it is about to keep.
    lc::StartedProcess& alias = target;
    target = std::move(alias);
    EXPECT_TRUE(isOpen(taken));
    EXPECT_EQ(target.processId, 2u);
}

TEST(StartedProcess, DestructionClosesTheHandle)
{
    const WatchedHandle watched;
    const HANDLE raw = watched.duplicate();
    {
        const lc::StartedProcess process(lc::UniqueHandle(raw), 7);
    }
    EXPECT_FALSE(isOpen(raw));
}

}  // namespace
