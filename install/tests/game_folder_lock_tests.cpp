#include <gtest/gtest.h>
#include "testing/error_message.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "install/game_folder_lock.h"
#include "install/transfer_slots.h"
#include "testing/helper_process.h"
#include "testing/linked_game.h"
#include "testing/marks.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lc::testing::Marks;
using lc::testing::TempFolder;

constexpr char kBusy[] = "Папка игры занята другим лаунчером или недоступна для записи";

using lc::testing::messageOf;

TEST(GameFolderLock, SecondHolderInTheSameProcessIsRefusedUntilTheFirstIsGone)
{
    TempFolder game;
    std::optional<lc::GameFolderLock> first(std::in_place, game.path());
    EXPECT_EQ(messageOf([&] { lc::GameFolderLock second(game.path()); }), kBusy);
    EXPECT_EQ(lc::testing::windowsCodeOf([&] { lc::GameFolderLock second(game.path()); }),
              static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
    first.reset();
    EXPECT_EQ(messageOf([&] { lc::GameFolderLock again(game.path()); }), "no error");
}

TEST(GameFolderLock, ExplicitReleaseLetsTheNextHolderIn)
{
    TempFolder game;
    lc::GameFolderLock lock(game.path());
    EXPECT_TRUE(lock.held());
    lock.release();
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(messageOf([&] { lc::GameFolderLock next(game.path()); }), "no error");
}

TEST(GameFolderLock, MissingLockFileIsCreatedHiddenAndKeptAfterwards)
{
    TempFolder game;
    const fs::path file = game / L".launcher-update.lock";
    {
        lc::GameFolderLock lock(game.path());
    }
    const DWORD attributes = GetFileAttributesW(file.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(GameFolderLock, ExistingLockFileIsReusedUnchanged)
{
    TempFolder game;
    const fs::path file = game / L".launcher-update.lock";
    lc::testing::writeFile(file, "left by an older launcher");
    {
        lc::GameFolderLock lock(game.path());
    }
    EXPECT_EQ(lc::testing::readFile(file), "left by an older launcher");
}

TEST(GameFolderLock, HolderInAnotherProcessIsRespected)
{
    TempFolder game;
    const fs::path file = game / L".launcher-update.lock";
    {
        auto other = lc::testing::holdFileOpen(file, 20000, 0);
        EXPECT_EQ(messageOf([&] { lc::GameFolderLock lock(game.path()); }), kBusy);
    }
    EXPECT_EQ(messageOf([&] { lc::GameFolderLock lock(game.path()); }), "no error");
}

TEST(GameFolderLock, AnotherProcessCannotOpenTheHeldLockFile)
{
    TempFolder game;
    lc::GameFolderLock lock(game.path());
    lc::testing::HelperProcess other(lc::testing::helperProgram(),
                                     {L"hold", (game / L".launcher-update.lock").native(), L"0", L"lc-no-event", L"7"});
    EXPECT_EQ(other.wait(20000), 3u);  // the helper's "cannot open" code
}

TEST(GameFolderLock, FolderInPlaceOfTheLockFileIsRefused)
{
    TempFolder game;
    fs::create_directories(game / L".launcher-update.lock");
    EXPECT_EQ(messageOf([&] { lc::GameFolderLock lock(game.path()); }), kBusy);
}

TEST(GameFolderLock, LockFileReplacedByAFolderLinkIsRefused)
{
    const fs::path linked = lc::testing::linkedGameFolder();
    const fs::path game = linked / L"lock-game";
    EXPECT_NE(GetFileAttributesW((game / L".launcher-update.lock").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(messageOf([&] { lc::GameFolderLock lock(game); }), kBusy);
    EXPECT_FALSE(fs::exists(linked / L"real" / L"inner" / L".launcher-update.lock"));
    EXPECT_EQ(messageOf([&] { lc::requireServiceFolder(game / L".launcher-update.lock"); }),
              "Небезопасная служебная папка лаунчера");
}

TEST(GameFolderLock, LinkAttributesMakeTheLockFileUnsafe)
{
    // Wine shows a host link to a file as a plain file, so the decision on the
    // attributes Windows reports for a link opened as itself is checked here.
    const struct {
        DWORD attributes;
        bool unsafe;
    } cases[] = {
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, false},
        {FILE_ATTRIBUTE_NORMAL, false},
        {FILE_ATTRIBUTE_REPARSE_POINT, true},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, true},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, true},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::isUnsafeLockFile(c.attributes), c.unsafe) << c.attributes;
}

TEST(ServiceFolder, AttributeDecisionTable)
{
    const struct {
        DWORD attributes;
        bool acceptable;
    } cases[] = {
        {INVALID_FILE_ATTRIBUTES, true},  // absent: created later
        {FILE_ATTRIBUTE_DIRECTORY, true},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, true},
        {FILE_ATTRIBUTE_ARCHIVE, false},                                   // a file
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, false},  // junction or folder link
        {FILE_ATTRIBUTE_REPARSE_POINT, false},                             // file link
    };
    for (const auto& c : cases) EXPECT_EQ(lc::isAcceptableServiceFolder(c.attributes), c.acceptable) << c.attributes;
}

TEST(ServiceFolder, PlainOrAbsentFolderPassesAFileIsRefused)
{
    TempFolder game;
    EXPECT_EQ(messageOf([&] { lc::requireServiceFolder(game / L".launcher-backups"); }), "no error");
    fs::create_directories(game / L".launcher-downloads");
    EXPECT_EQ(messageOf([&] { lc::requireServiceFolder(game / L".launcher-downloads"); }), "no error");
    lc::testing::writeFile(game / L".launcher-backups", "x");
    EXPECT_EQ(messageOf([&] { lc::requireServiceFolder(game / L".launcher-backups"); }),
              "Небезопасная служебная папка лаунчера");
}

TEST(ServiceFolder, LinkedFolderIsRefused)
{
    const fs::path linked = lc::testing::linkedGameFolder();
    EXPECT_EQ(messageOf([&] { lc::requireServiceFolder(linked / L"real" / L".launcher-backups"); }),
              "Небезопасная служебная папка лаунчера");
    EXPECT_EQ(messageOf([&] { lc::requireServiceFolder(linked / L"real" / L"inner"); }), "no error");
}

// The waiters below record "asking" before they ask for a slot and a mark
// once they have one (or have given up); the test acts only after "asking".
// The order of the marks then shows the waiter was held until the test let
// it go, however slowly either thread ran.

TEST(TransferSlots, NinthWaiterEndsWithinAboutFiftyMillisecondsOfCancel)
{
    lc::TransferSlots pool;
    std::atomic<bool> cancel{false}, stop{false};
    std::vector<lc::TransferSlot> held;
    for (int i = 0; i < lc::TransferSlots::kCount; ++i) held.push_back(lc::acquireTransferSlot(pool, cancel, stop));
    EXPECT_EQ(pool.available(), 0);

    Marks marks;
    std::string outcome;
    Clock::time_point endedAt;
    std::thread waiter([&] {
        marks.record("asking");
        outcome = messageOf([&] { lc::acquireTransferSlot(pool, cancel, stop); });
        endedAt = Clock::now();
        marks.record("ended");
    });
    marks.waitFor("asking");
    marks.record("cancel");
    const auto cancelledAt = Clock::now();
    cancel = true;
    waiter.join();
    EXPECT_EQ(marks.order(), (std::vector<std::string>{"asking", "cancel", "ended"}));
    EXPECT_EQ(outcome, "Interrupted");
    EXPECT_LT(endedAt - cancelledAt, std::chrono::milliseconds(500));
    EXPECT_EQ(pool.available(), 0);
}

TEST(TransferSlots, ReleasedSlotLetsAWaiterProceed)
{
    lc::TransferSlots pool;
    std::atomic<bool> cancel{false}, stop{false}, group{false};
    std::vector<lc::TransferSlot> held;
    for (int i = 0; i < lc::TransferSlots::kCount; ++i) held.push_back(lc::acquireTransferSlot(pool, cancel, stop));
    Marks marks;
    std::thread waiter([&] {
        marks.record("asking");
        lc::TransferSlot slot = lc::acquireTransferSlot(pool, cancel, stop, &group);
        marks.record("acquired");
        EXPECT_EQ(pool.available(), 0);  // the freed slot, now held here
    });
    marks.waitFor("asking");
    marks.record("released");
    held.pop_back();
    waiter.join();
    EXPECT_EQ(marks.order(), (std::vector<std::string>{"asking", "released", "acquired"}));
    EXPECT_EQ(pool.available(), 1);
    held.clear();
    EXPECT_EQ(pool.available(), lc::TransferSlots::kCount);
}

// Waits until the pool counts a waiter at rank; the waiters' threads may run
// at any pace, so the test looks at the pool, not at a clock.
void waitUntilWaiting(const lc::TransferSlots& pool, int rank)
{
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (pool.waitingAt(rank) == 0 && Clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(pool.waitingAt(rank), 1) << "rank " << rank;
}

TEST(TransferSlots, AFreedSlotGoesToTheWaiterOfTheLowestRank)
{
    // Ranks as the engine gives them: a later range of a large object waits
    // behind a first range or a whole file that asked after it. Several
    // 50 ms looks pass before the release, so the order cannot come from a
    // waiter that happened to look first.
    lc::TransferSlots pool;
    std::atomic<bool> cancel{false}, stop{false};
    std::vector<lc::TransferSlot> held;
    for (int i = 0; i < lc::TransferSlots::kCount; ++i) held.push_back(lc::acquireTransferSlot(pool, cancel, stop));
    Marks marks;
    const auto waiter = [&](int rank) {
        return std::thread([&, rank] {
            lc::TransferSlot slot = lc::acquireTransferSlot(pool, cancel, stop, nullptr, rank);
            marks.record("rank " + std::to_string(rank));
            marks.waitFor("done");
        });
    };
    std::thread late = waiter(3);
    waitUntilWaiting(pool, 3);
    std::thread first = waiter(0);
    waitUntilWaiting(pool, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // both have looked more than once

    marks.record("one freed");
    held.pop_back();
    marks.waitFor("rank 0");
    EXPECT_EQ(pool.waitingAt(3), 1) << "the later range still waits";
    marks.record("another freed");
    held.pop_back();
    marks.waitFor("rank 3");
    marks.record("done");
    first.join();
    late.join();
    EXPECT_EQ(marks.order(), (std::vector<std::string>{"one freed", "rank 0", "another freed", "rank 3", "done"}));
    held.clear();
    EXPECT_EQ(pool.available(), lc::TransferSlots::kCount);
}

TEST(TransferSlots, AHeldPlaceKeepsAFreeSlotFromHigherRanksUntilItIsUsedOrGivenUp)
{
    // A large object takes its ranges' places before their threads run;
    // a later range of another object must not slip into a free slot
    // meanwhile, and a place given up unused must not block anyone.
    for (const bool used : {true, false}) {
        lc::TransferSlots pool;
        std::atomic<bool> cancel{false}, stop{false};
        std::vector<lc::TransferSlot> held;
        for (int i = 1; i < lc::TransferSlots::kCount; ++i) held.push_back(lc::acquireTransferSlot(pool, cancel, stop));
        std::optional<lc::SlotPlace> place(std::in_place, pool, 1);
        Marks marks;
        std::thread later([&] {
            lc::TransferSlot slot = lc::acquireTransferSlot(pool, cancel, stop, nullptr, 2);
            marks.record("later range has a slot");
        });
        waitUntilWaiting(pool, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));  // it has looked more than once
        EXPECT_EQ(pool.available(), 1) << used;
        marks.record("place ends");
        if (used) {
            lc::TransferSlot mine = place->acquire(cancel, stop);
            EXPECT_EQ(pool.available(), 0);
        }
        place.reset();
        later.join();
        EXPECT_EQ(marks.order(), (std::vector<std::string>{"place ends", "later range has a slot"})) << used;
        held.clear();
        EXPECT_EQ(pool.available(), lc::TransferSlots::kCount) << used;
        EXPECT_EQ(pool.waitingAt(1), 0) << used;
    }
}

TEST(TransferSlots, AnySetFlagInterruptsAndLeavesTheCountUnchanged)
{
    for (int which = 0; which < 3; ++which) {
        lc::TransferSlots pool;
        std::atomic<bool> flags[3] = {false, false, false};
        flags[which] = true;
        EXPECT_EQ(messageOf([&] { lc::acquireTransferSlot(pool, flags[0], flags[1], &flags[2]); }), "Interrupted");
        EXPECT_EQ(pool.available(), lc::TransferSlots::kCount) << which;
    }
}

TEST(TransferSlots, FlagSetWhileWaitingGivesTheSlotBack)
{
    // The group flag goes up while all slots are busy, then a slot frees:
    // the waiter must not keep it.
    lc::TransferSlots pool;
    std::atomic<bool> cancel{false}, stop{false}, group{false};
    std::vector<lc::TransferSlot> held;
    for (int i = 0; i < lc::TransferSlots::kCount; ++i) held.push_back(lc::acquireTransferSlot(pool, cancel, stop));
    Marks marks;
    std::string outcome;
    std::thread waiter([&] {
        marks.record("asking");
        outcome = messageOf([&] { lc::acquireTransferSlot(pool, cancel, stop, &group); });
        marks.record("ended");
    });
    marks.waitFor("asking");
    marks.record("group stop and release");
    group = true;
    held.pop_back();
    waiter.join();
    EXPECT_EQ(marks.order(), (std::vector<std::string>{"asking", "group stop and release", "ended"}));
    EXPECT_EQ(outcome, "Interrupted");
    EXPECT_EQ(pool.available(), 1);
}

}  // namespace
