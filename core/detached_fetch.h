#pragma once
// A network fetch that its caller can stop waiting for. A blocked WinHTTP
// call cannot be interrupted from another thread (closing its handle does not
// cancel it under Wine), so the fetch runs on a detached thread that owns
// everything it touches, and the caller waits for its answer in short steps,
// giving up as soon as a cancel flag is set. The abandoned thread ends on its
// own at the request's time-out and its answer is dropped.
#include <atomic>
#include <functional>
#include <future>
#include <string>

namespace lc {

using TextFetch = std::function<std::string()>;

// Starts fetch on a detached thread; its answer or its exception arrives
// through the future.
std::future<std::string> startDetachedFetch(TextFetch fetch);

// Waits for the answer; throws "Cancelled" once cancel is set.
std::string awaitFetch(std::future<std::string>& answer, const std::atomic<bool>& cancel);

// Both in one: the answer of fetch, or "Cancelled" once cancel is set.
std::string fetchCancellable(TextFetch fetch, const std::atomic<bool>& cancel);

}  // namespace lc
