/*
 * Turns the command line into fields of an Updater by looking up each argument in two tables, one
 * for options that take a value and one for plain flags. Arguments are applied from left to right
 * as they are read, so a repeated option overwrites its earlier value, and an exception leaves the
 * options before it already set.
 */
#include "updater/updater_options.h"

#include <array>
#include <cerrno>
#include <cwchar>
#include <stdexcept>

namespace lc {

namespace {

using ValueSetter = void (*)(Updater&, const std::wstring&);
using FlagSetter = void (*)(Updater&);

struct ValueOption {
    const wchar_t* name;
    ValueSetter set;
};
struct FlagOption {
    const wchar_t* name;
    FlagSetter set;
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of the
// table. A new option needs only a row here and the array size raised.
const std::array<ValueOption, 6> kValueOptions{{
    {L"--manifest", [](Updater& u, const std::wstring& v) { u.manifestPath = v; }},
    {L"--target", [](Updater& u, const std::wstring& v) { u.targetDir = v; }},
    {L"--assets", [](Updater& u, const std::wstring& v) { u.assetsDir = v; }},
    {L"--render", [](Updater& u, const std::wstring& v) { u.renderPath = v; }},
    {L"--wait-pid", [](Updater& u, const std::wstring& v) { u.waitPid = parseProcessId(v); }},
    {L"--restart", [](Updater& u, const std::wstring& v) { u.restartPath = v; }},
}};

const std::array<FlagOption, 3> kFlagOptions{{
    {L"--headless", [](Updater& u) { u.headless = true; }},
    {L"--verify", [](Updater& u) { u.verify = true; }},
    {L"--no-launch", [](Updater& u) { u.noLaunch = true; }},
}};

}  // namespace

std::uint32_t parseProcessId(const std::wstring& text)
{
    wchar_t* end = nullptr;
    // The conversion sets errno only on failure, so a leftover ERANGE would otherwise reject a
    // good number. Examples: "12ab" gives 12, "-1" wraps to 4294967295, and "4294967296" throws.
    errno = 0;
    // unsigned long is 32 bits here, so the conversion itself bounds the value.
    const unsigned long value = std::wcstoul(text.c_str(), &end, 10);
    if (end == text.c_str()) throw std::invalid_argument("invalid stoul argument");
    if (errno == ERANGE) throw std::out_of_range("stoul argument out of range");
    static_assert(sizeof(unsigned long) == sizeof(std::uint32_t));
    return static_cast<std::uint32_t>(value);
}

void parseUpdaterOptions(const std::vector<std::wstring>& arguments, Updater& updater)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        bool matched = false;
        for (const ValueOption& option : kValueOptions) {
            if (argument != option.name) continue;
            if (i + 1 >= arguments.size()) throw std::invalid_argument("Missing argument");
            // The next argument is taken as the value whatever it looks like: "--target
            // --headless" sets targetDir to "--headless" and leaves the flag off. The increment
            // keeps the value from being read as an option.
            option.set(updater, arguments[++i]);
            matched = true;
            break;
        }
        for (const FlagOption& option : kFlagOptions) {
            if (matched || argument != option.name) continue;
            option.set(updater);
            matched = true;
        }
        if (!matched) throw std::invalid_argument("Unknown argument");
    }
}

}  // namespace lc
