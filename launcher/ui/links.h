#pragma once
// Web links leave the launcher through the shell; only web addresses do, so
// a link set by the launcher content can never start a program or open a file.
#include <string>
#include <string_view>

namespace lc {

class App;

// Opens the address in the browser when it begins with "https://" or
// "http://" (exactly, in that case); anything else is ignored silently.
void openWebLink(const App& app, std::wstring_view url);

// The address a project card opens: "discord" the community chat, "telegram"
// and "news" the messenger channel, "website" the web site's root; empty for
// any other name.
std::wstring projectCardUrl(std::string_view name);

}  // namespace lc
