/*
 * Converts between UTF-8 and UTF-16, replaces text in place and quotes command-line arguments. The
 * conversions call the Windows API twice, first to measure and then to fill a string of that size.
 * Only utf8ToWide throws on bad input; the other two conversions substitute U+FFFD, and return an
 * empty string if the text is too long or the call fails.
 */
#include "text.h"

#include <windows.h>

#include <limits>
#include <stdexcept>

#include "win_error.h"

namespace lc {

std::wstring utf8ToWide(std::string_view text)
{
    if (text.empty()) return {};
    // The API takes lengths as int, so a longer text must be refused before the casts below.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) throw std::runtime_error("Invalid UTF-8");
    // A null buffer of size 0 asks for the length alone. The explicit input length means no
    // terminator is counted.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    // Ill-formed input makes the call return 0. Nothing may call Windows in between, because
    // throwLastError reads the last error.
    if (length <= 0) throwLastError("Invalid UTF-8");
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), result.data(),
                        length);
    return result;
}

std::wstring utf8ToWideLenient(std::string_view text)
{
    // Without MB_ERR_INVALID_CHARS the conversion puts U+FFFD in place of
    // each ill-formed sequence instead of failing.
    if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring result(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length) <= 0)
        return {};
    return result;
}

std::string wideToUtf8(std::wstring_view text)
{
    if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string result(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                            nullptr) <= 0)
        return {};
    return result;
}

void replaceAll(std::wstring& text, const std::wstring& find, const std::wstring& replacement)
{
    // An empty search text matches at every position, so the loop would insert without end.
    if (find.empty()) return;
    size_t position = 0;
    while ((position = text.find(find, position)) != std::wstring::npos) {
        text.replace(position, find.size(), replacement);
        // Continues after the inserted text: replacing {host} with "{host}" must not find the new
        // {host} again.
        position += replacement.size();
    }
}

std::wstring quoteArgument(std::wstring_view argument)
{
    std::wstring result = L"\"";
    // Backslashes are held back as a count, since how they are written depends on the character
    // that follows the run.
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1: the pairs read back as n, and the odd one
        // escapes the quote. For a\\"b, two become five. Before other characters they stay as they
        // are.
        if (c == L'"')
            result.append(2 * backslashes + 1, L'\\');
        else
            result.append(backslashes, L'\\');
        result.push_back(c);
        backslashes = 0;
    }
    result.append(2 * backslashes, L'\\');
    result.push_back(L'"');
    return result;
}

}  // namespace lc
