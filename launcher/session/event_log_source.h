#pragma once
// The Windows event log calls the crash evidence makes, as one narrow seam:
// the real calls by default, recorded events in tests (this machine's event
// log holds nothing, and under Wine the query gives no handle while the
// render calls are unimplemented and end the process when reached).
#include <windows.h>
#include <winevt.h>

#include <cstdint>
#include <functional>

namespace lc {

struct EventLogSource {
    // EvtQuery on the local machine; null when the log cannot be queried.
    std::function<EVT_HANDLE(const wchar_t* channel, const wchar_t* query, DWORD flags)> query;
    // EvtCreateRenderContext for values.
    std::function<EVT_HANDLE(DWORD count, const wchar_t** paths)> createRenderContext;
    // EvtNext for one event without waiting: null when there is none.
    std::function<EVT_HANDLE(EVT_HANDLE results)> next;
    // EvtRender of values: ERROR_SUCCESS or the call's error code.
    std::function<DWORD(EVT_HANDLE context, EVT_HANDLE event, DWORD bufferSize, void* buffer, DWORD& used,
                        DWORD& count)>
        render;
    std::function<void(EVT_HANDLE)> close;
    std::function<std::uint64_t()> tickMs;
};

EventLogSource windowsEventLog();

// Sole owner of one handle of a source; closed through the same source, so a
// recorded handle never reaches the real EvtClose.
class EventHandle {
public:
    EventHandle(const EventLogSource& source, EVT_HANDLE handle) : source_(source), handle_(handle) {}
    ~EventHandle()
    {
        if (handle_) source_.close(handle_);
    }
    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;

    EVT_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    const EventLogSource& source_;
    EVT_HANDLE handle_;
};

}  // namespace lc
