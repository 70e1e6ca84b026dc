#pragma once
// Application Error events as the event log would render them, served
// through the event log seam, with a record of every call and handle.
#include <windows.h>
#include <winevt.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "launcher/session/event_log_source.h"

namespace lc::testing {

// One rendered value: a string (null when absent), a number or a time.
struct RecordedValue {
    DWORD type = EvtVarTypeString;
    std::wstring text;
    bool nullString = false;
    std::uint64_t number = 0;
};

struct RecordedEvent {
    std::vector<RecordedValue> values;  // the ten values of the render context
    // How the first, sizing call of the render answers.
    DWORD sizingError = ERROR_INSUFFICIENT_BUFFER;
    std::uint32_t renderedBytes = 0;  // 0: the size of the values and their strings
};

// The nine data values of an Application Error event and its time.
inline RecordedEvent applicationError(const std::vector<std::wstring>& data, std::uint64_t time)
{
    RecordedEvent event;
    for (const std::wstring& text : data) event.values.push_back({EvtVarTypeString, text});
    event.values.push_back({EvtVarTypeFileTime, L"", false, time});
    return event;
}

class RecordedEventLog {
public:
    std::vector<RecordedEvent> events;
    bool queryAnswers = true;
    bool contextAnswers = true;
    std::uint64_t msPerTick = 0;  // clock advance per reading of it

    int queries = 0, contexts = 0, nexts = 0, renders = 0;
    std::set<std::uintptr_t> open;  // handles given out and not closed
    std::wstring channel, query;
    DWORD flags = 0;
    std::vector<std::wstring> paths;

    EventLogSource source()
    {
        EventLogSource s;
        s.query = [this](const wchar_t* c, const wchar_t* q, DWORD f) -> EVT_HANDLE {
            ++queries;
            channel = c;
            query = q;
            flags = f;
            return queryAnswers ? give(1) : nullptr;
        };
        s.createRenderContext = [this](DWORD count, const wchar_t** p) -> EVT_HANDLE {
            ++contexts;
            paths.assign(p, p + count);
            return contextAnswers ? give(2) : nullptr;
        };
        s.next = [this](EVT_HANDLE) -> EVT_HANDLE {
            ++nexts;
            return next_ < events.size() ? give(100 + next_++) : nullptr;
        };
        s.render = [this](EVT_HANDLE, EVT_HANDLE event, DWORD size, void* buffer, DWORD& used, DWORD& count) {
            ++renders;
            return render(events.at(reinterpret_cast<std::uintptr_t>(event) - 100), size, buffer, used, count);
        };
        s.close = [this](EVT_HANDLE handle) { open.erase(reinterpret_cast<std::uintptr_t>(handle)); };
        s.tickMs = [this] { return clock_ += msPerTick; };
        return s;
    }

private:
    std::size_t next_ = 0;
    std::uint64_t clock_ = 1000;

    EVT_HANDLE give(std::uintptr_t value)
    {
        open.insert(value);
        return reinterpret_cast<EVT_HANDLE>(value);
    }

    static DWORD render(const RecordedEvent& event, DWORD size, void* buffer, DWORD& used, DWORD& count)
    {
        std::size_t strings = 0;
        for (const RecordedValue& value : event.values) strings += (value.text.size() + 1) * sizeof(wchar_t);
        const std::size_t variants = event.values.size() * sizeof(EVT_VARIANT);
        used = event.renderedBytes ? event.renderedBytes : static_cast<DWORD>(variants + strings);
        count = static_cast<DWORD>(event.values.size());
        if (!buffer || size < used) return event.sizingError;
        // The variants first, their strings after them, as the log lays
        // them out.
        auto* out = static_cast<EVT_VARIANT*>(buffer);
        auto* text = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer) + variants);
        for (const RecordedValue& value : event.values) {
            EVT_VARIANT variant{};
            variant.Type = value.type;
            if (value.type == EvtVarTypeString) {
                std::memcpy(text, value.text.c_str(), (value.text.size() + 1) * sizeof(wchar_t));
                variant.StringVal = value.nullString ? nullptr : text;
                text += value.text.size() + 1;
            } else {
                variant.UInt64Val = value.number;
            }
            *out++ = variant;
        }
        return ERROR_SUCCESS;
    }
};

}  // namespace lc::testing
