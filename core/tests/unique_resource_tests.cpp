/*
 * Checks the owners of Windows handles by probing the raw handle with a system call during and
 * after the owner's life. One generic helper serves kernel handles, registry keys, sockets and
 * WinHTTP sessions; further tests cover moving, releasing, resetting and shared leases. A replaced
 * global operator new can fail one allocation on demand, which reaches the path where a lease
 * cannot allocate its shared state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <utility>

#include "core/unique_handle.h"
#include "core/unique_resource.h"
#include "core/winsock_start.h"

namespace {

// One allocation of this test program can be made to fail, to reach what an
// owner does when its own allocation throws.
std::atomic<bool> failNextAllocation{false};

}  // namespace

// This replaces the global allocator for the whole test program, so it must act normally whenever
// the flag is clear.
void* operator new(std::size_t size)
{
    // The exchange reads and clears the flag in one step, so a single allocation fails and those
    // after it, even on other threads, succeed.
    if (failNextAllocation.exchange(false)) throw std::bad_alloc();
    // malloc(0) may return null, but operator new must return a non-null pointer even for size 0,
    // so one byte is requested instead.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

namespace {

HANDLE newEvent()
{
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// The query fails for a closed handle. Windows may give a closed value to a new handle, so probe
// before anything else opens one.
bool kernelHandleOpen(HANDLE h)
{
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

// Whether the raw handle was open inside the owner's life and after it.
struct OpenBeforeAndAfter {
    bool before = false;
    bool after = true;
};

// The raw value is kept outside the owner so that it can still be probed once the inner scope has
// destroyed the owner. If open fails, the owner converts to false and before stays false.
template <class Owner, class Open, class Probe>
OpenBeforeAndAfter ownAndDrop(Open open, Probe isOpen)
{
    const auto raw = open();
    OpenBeforeAndAfter seen;
    {
        const Owner owner(raw);
        seen.before = static_cast<bool>(owner) && isOpen(raw);
    }
    seen.after = isOpen(raw);
    return seen;
}

TEST(UniqueResource, EachOwnerReleasesItsOwnKindOfHandle)
{
    // Winsock must be started before the socket case runs, since socket() fails without it.
    lc::startWinsock();
    struct Case {
        const char* kind;
        std::function<OpenBeforeAndAfter()> run;
    };
    // std::function hides the different owner types, so a single table and loop can run them all.
    const Case cases[] = {
        {"kernel event", [] { return ownAndDrop<lc::UniqueHandle>(newEvent, kernelHandleOpen); }},
        {"registry key",
         [] {
             return ownAndDrop<lc::UniqueRegistryKey>(
                 [] {
                     // The key stays null if the open call fails, which then shows up as before
                     // being false.
                     HKEY key = nullptr;
                     RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_QUERY_VALUE, &key);
                     return key;
                 },
                 [](HKEY key) {
                     DWORD subKeys = 0;
                     return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
                 });
         }},
        {"socket",
         [] {
             return ownAndDrop<lc::UniqueSocket>([] { return socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP); },
                                                 [](SOCKET s) {
                                                     int type = 0;
                                                     int size = sizeof type;
                                                     return getsockopt(s, SOL_SOCKET, SO_TYPE,
                                                                       reinterpret_cast<char*>(&type), &size) == 0;
                                                 });
         }},
        {"WinHTTP session",
         [] {
             return ownAndDrop<lc::WinHttpHandle>(
                 [] {
                     return WinHttpOpen(L"owner test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0);
                 },
                 [](HINTERNET session) {
                     DWORD timeout = 0;
                     DWORD size = sizeof timeout;
                     return WinHttpQueryOption(session, WINHTTP_OPTION_CONNECT_TIMEOUT, &timeout, &size) != FALSE;
                 });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const OpenBeforeAndAfter seen = c.run();
        EXPECT_TRUE(seen.before);
        EXPECT_FALSE(seen.after);
    }
}

TEST(UniqueHandle, NullAndInvalidHandleValueAreBothNoHandle)
{
    // Windows calls report failure in both ways: CreateEventW returns null, CreateFileW returns
    // INVALID_HANDLE_VALUE. The owners turn both into null, so callers need one check.
    for (const HANDLE failed : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
        const lc::UniqueHandle owner(failed);
        EXPECT_FALSE(owner);
        EXPECT_EQ(owner.get(), nullptr);
        const lc::lease shared(failed);
        EXPECT_FALSE(shared);
        EXPECT_EQ(shared.get(), nullptr);
    }
}

TEST(UniqueHandle, ClosingKeepsTheLastErrorOfTheFailedCallBeforeIt)
{
    const HANDLE raw = newEvent();
    lc::UniqueHandle owner(raw);
    // Set after newEvent, whose own system call could overwrite the value. Cleanup that runs
    // before GetLastError is read depends on reset preserving it.
    SetLastError(ERROR_SHARING_VIOLATION);
    owner.reset();
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_FALSE(kernelHandleOpen(raw));
}

TEST(UniqueHandle, MovingHandsTheHandleOnAndReleasingGivesItUpUnclosed)
{
    const HANDLE raw = newEvent();
    lc::UniqueHandle first(raw);
    lc::UniqueHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    lc::UniqueHandle third;
    third = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(third.get(), raw);

    // After release nobody owns the event, so the test must take it over again below or it would
    // leak.
    EXPECT_EQ(third.release(), raw);
    EXPECT_FALSE(third);
    EXPECT_TRUE(kernelHandleOpen(raw));
    lc::UniqueHandle adopted(raw);
    // The new event is created before reset closes the old one, so it cannot receive the same
    // handle value and make the next check misleading.
    adopted.reset(newEvent());
    EXPECT_FALSE(kernelHandleOpen(raw));
    EXPECT_TRUE(adopted);
}

TEST(Lease, TheHandleStaysOpenWhileAnyCopyLivesAndTheLastOneClosesIt)
{
    const HANDLE raw = newEvent();
    lc::lease first(raw);
    {
        const lc::lease second = first;
        // Resetting one copy gives up that copy's share alone; the event closes when second leaves
        // the scope.
        first.reset();
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        EXPECT_TRUE(kernelHandleOpen(raw));
    }
    EXPECT_FALSE(kernelHandleOpen(raw));
}

TEST(Lease, AHandleWhoseSharedOwnerCannotBeAllocatedIsClosed)
{
    for (const bool fromOwner : {false, true}) {
        SCOPED_TRACE(fromOwner ? "from an owner" : "from a raw handle");
        const HANDLE raw = newEvent();
        lc::UniqueHandle owner;
        if (fromOwner) owner.reset(raw);
        // The flag is raised inside the block, right before the lease is built, so that the
        // lease's own allocation is the one that fails.
        EXPECT_THROW(
            {
                failNextAllocation = true;
                const lc::lease shared = fromOwner ? lc::lease(std::move(owner)) : lc::lease(raw);
            },
            std::bad_alloc);
        // This proves that the failure was used up, and also clears the flag so that a later
        // allocation is not hit by it.
        EXPECT_FALSE(failNextAllocation.exchange(false)) << "the lease allocated nothing";
        // After the throw the handle may still be with owner, and this closes it. In the
        // raw-handle round owner is empty, so the lease itself must have closed the handle.
        owner.reset();
        EXPECT_FALSE(kernelHandleOpen(raw));
    }
}

}  // namespace
