/*
 * Checks that a fetch's result or exception reaches the caller, and that a raised cancel flag ends
 * the wait with "Cancelled" even while the fetch is blocked. The fetches are plain lambdas, so no
 * network is needed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "core/detached_fetch.h"
#include "testing/error_message.h"

namespace {

using lc::testing::messageOf;

TEST(DetachedFetch, TheAnswerOrTheFetchsOwnErrorArrives)
{
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(lc::fetchCancellable([] { return std::string("body"); }, cancel), "body");
    EXPECT_EQ(messageOf([&] {
                  lc::fetchCancellable([]() -> std::string { throw std::runtime_error("Server refused"); }, cancel);
              }),
              "Server refused");
}

TEST(DetachedFetch, ACancelledCallerStopsWaitingWhileTheFetchStillRuns)
{
    // The fetch blocks until the test lets it go, as a stalled request does.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> cancel{false};
    // The shared future is captured by value, so the fetch keeps its own hold on the state it
    // waits for.
    std::future<std::string> answer = lc::startDetachedFetch([released] {
        released.wait();
        return std::string("late");
    });
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    cancel = true;
    EXPECT_EQ(messageOf([&] { lc::awaitFetch(answer, cancel); }), "Cancelled");
    // Released only after awaitFetch has returned: had it waited for the answer, the test would
    // never get here.
    release.set_value();
    // A flag set before the start makes no request at all.
    bool called = false;
    EXPECT_EQ(messageOf([&] {
                  lc::fetchCancellable(
                      [&called] {
                          called = true;
                          return std::string();
                      },
                      cancel);
              }),
              "Cancelled");
    EXPECT_FALSE(called);
}

}  // namespace
