#pragma once
// UTF-8 in narrow strings, UTF-16 in wide strings; the only bridge between
// them. Paths are never built from narrow text except through utf8ToWide.
#include <string>
#include <string_view>

namespace lc {

// Strict: ill-formed UTF-8 throws "Invalid UTF-8".
std::wstring utf8ToWide(std::string_view text);

// Never fails: every ill-formed sequence becomes U+FFFD. For text that must
// reach the player whatever it holds, such as an error's message.
std::wstring utf8ToWideLenient(std::string_view text);

// Never fails: an unpaired surrogate becomes U+FFFD.
std::string wideToUtf8(std::wstring_view text);

// Replaces every occurrence of find (never empty); inserted text is not
// searched again.
void replaceAll(std::wstring& text, const std::wstring& find, const std::wstring& replacement);

// One argument quoted for CommandLineToArgvW and the C runtime's parser;
// always enclosed in double quotes.
std::wstring quoteArgument(std::wstring_view argument);

}  // namespace lc
