#include "core/detached_fetch.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

namespace lc {
namespace {

// How often a waiting caller looks at its cancel flag.
constexpr std::chrono::milliseconds kCancelCheck{20};

}  // namespace

std::future<std::string> startDetachedFetch(TextFetch fetch)
{
    std::promise<std::string> promise;
    std::future<std::string> answer = promise.get_future();
    // The shared state behind the future is reference-counted: an answer
    // nobody waits for any more is dropped with the thread's promise.
    std::thread([promise = std::move(promise), fetch = std::move(fetch)]() mutable {
        try {
            promise.set_value(fetch());
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }).detach();
    return answer;
}

std::string awaitFetch(std::future<std::string>& answer, const std::atomic<bool>& cancel)
{
    while (answer.wait_for(kCancelCheck) != std::future_status::ready)
        if (cancel.load()) throw std::runtime_error("Cancelled");
    return answer.get();
}

std::string fetchCancellable(TextFetch fetch, const std::atomic<bool>& cancel)
{
    if (cancel.load()) throw std::runtime_error("Cancelled");
    std::future<std::string> answer = startDetachedFetch(std::move(fetch));
    return awaitFetch(answer, cancel);
}

}  // namespace lc
