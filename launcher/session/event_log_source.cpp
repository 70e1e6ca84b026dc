/*
 * Supplies the real event source by wrapping the Windows event log calls and the tick counter in
 * capture-free functions.
 */
#include "launcher/session/event_log_source.h"

namespace lc {

EventLogSource windowsEventLog()
{
    EventLogSource source;
    source.query = [](const wchar_t* channel, const wchar_t* query, DWORD flags) {
        return EvtQuery(nullptr, channel, query, flags);
    };
    source.createRenderContext = [](DWORD count, const wchar_t** paths) {
        return EvtCreateRenderContext(count, paths, EvtRenderContextValues);
    };
    // Asks for one event with a zero timeout. A failed call and the end of the results both come
    // back as null, so the caller cannot tell them apart.
    source.next = [](EVT_HANDLE results) -> EVT_HANDLE {
        EVT_HANDLE event = nullptr;
        DWORD returned = 0;
        if (!EvtNext(results, 1, &event, 0, 0, &returned) || returned != 1) return nullptr;
        return event;
    };
    // The error code is read straight after the failed call, before another call can replace it.
    // With ERROR_INSUFFICIENT_BUFFER, used holds the size needed.
    source.render = [](EVT_HANDLE context, EVT_HANDLE event, DWORD bufferSize, void* buffer, DWORD& used,
                       DWORD& count) -> DWORD {
        return EvtRender(context, event, EvtRenderEventValues, bufferSize, buffer, &used, &count) ? ERROR_SUCCESS
                                                                                                  : GetLastError();
    };
    source.close = [](EVT_HANDLE handle) { EvtClose(handle); };
    source.tickMs = [] { return GetTickCount64(); };
    return source;
}

}  // namespace lc
