#pragma once
// A registry key of its own for each test under the run's HKEY_CURRENT_USER:
// ctest runs every case as its own process, in parallel, so cases that
// shared one key would race. Raw reads and writes go round the store to plant
// damaged values and to look at what it wrote.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "core/unique_resource.h"

namespace lc::testing {

struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

class ScratchRegistryKey {
public:
    ScratchRegistryKey()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = L"Software\\TREVALON-tests\\" + utf8ToWide(info->test_suite_name()) + L"." + utf8ToWide(info->name()) +
                L"." + std::to_wstring(GetCurrentProcessId());
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    ~ScratchRegistryKey() { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
    ScratchRegistryKey(const ScratchRegistryKey&) = delete;
    ScratchRegistryKey& operator=(const ScratchRegistryKey&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring nicknames() const { return path_ + L"\\Nicknames"; }

    // Writes exactly these bytes. Registry writers add a terminator that the
    // caller left out of the count when one follows in memory, so the data
    // is copied into a buffer that ends in a non-NUL unit.
    static void set(const std::wstring& keyPath, const wchar_t* name, DWORD type, const std::vector<BYTE>& bytes)
    {
        HKEY raw = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr),
            ERROR_SUCCESS);
        const UniqueRegistryKey key(raw);
        std::vector<BYTE> padded = bytes;
        padded.insert(padded.end(), {'X', 0, 'X', 0});
        ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type, padded.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        const auto stored = get(keyPath, name);
        ASSERT_TRUE(stored && stored->type == type && stored->bytes == bytes) << "planted value differs";
    }

    static std::optional<RawValue> get(const std::wstring& keyPath, const wchar_t* name)
    {
        HKEY raw = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS)
            return std::nullopt;
        const UniqueRegistryKey key(raw);
        RawValue value;
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(key.get(), name, nullptr, &value.type, nullptr, &size);
        if (status == ERROR_SUCCESS) {
            value.bytes.resize(size);
            status = RegQueryValueExW(key.get(), name, nullptr, &value.type, value.bytes.data(), &size);
            value.bytes.resize(size);
        }
        if (status != ERROR_SUCCESS) return std::nullopt;
        return value;
    }

    static bool exists(const std::wstring& keyPath)
    {
        HKEY raw = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return false;
        const UniqueRegistryKey key(raw);
        return true;
    }

private:
    std::wstring path_;
};

// The bytes of a wide text, with as many terminating NULs as asked for.
inline std::vector<BYTE> wideBytes(std::wstring_view text, size_t terminators = 1)
{
    std::wstring copy(text);
    copy.append(terminators, L'\0');
    const auto* p = reinterpret_cast<const BYTE*>(copy.data());
    return {p, p + copy.size() * sizeof(wchar_t)};
}

inline std::vector<BYTE> dwordBytes(uint32_t value)
{
    const auto* p = reinterpret_cast<const BYTE*>(&value);
    return {p, p + sizeof value};
}

}  // namespace lc::testing
