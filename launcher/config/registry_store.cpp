#include "launcher/config/registry_store.h"

#include <cstdint>
#include <vector>

#include "core/unique_resource.h"
#include "core/win_error.h"
#include "launcher/config/launcher_model.h"
#include "launcher/config/nickname.h"

namespace lc {
namespace {

constexpr DWORD kMinNicknameBytes = 2;
constexpr DWORD kMaxNicknameBytes = 4096;
constexpr size_t kMaxNicknameUnits = 24;

std::wstring nicknamesKeyPath(std::wstring_view keyPath)
{
    return std::wstring(keyPath) + L"\\Nicknames";
}

// Both keys are opened from HKEY_CURRENT_USER by their full path: creating
// the sub-key through the parent's handle would need KEY_CREATE_SUB_KEY on
// it as well, which a handle opened only to set values does not carry.
UniqueRegistryKey openForReading(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
    return UniqueRegistryKey(key);
}

UniqueRegistryKey createForWriting(const std::wstring& path)
{
    HKEY key = nullptr;
    throwIfRegistryError(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, &key, nullptr));
    return UniqueRegistryKey(key);
}

}  // namespace

bool readRegistryNickname(HKEY key, const wchar_t* valueName, std::wstring& nickname)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    if (size % 2 != 0 || size < kMinNicknameBytes || size > kMaxNicknameBytes) return false;

    std::wstring text(size / 2, L'\0');
    DWORD read = size;
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &read) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // The value may have been rewritten between the two queries: judge only
    // the bytes that the second one returned.
    if (read % 2 != 0 || read < kMinNicknameBytes) return false;
    text.resize(read / 2);

    if (text.back() != L'\0') return false;
    text.pop_back();
    if (text.find(L'\0') != std::wstring::npos || text.size() > kMaxNicknameUnits) return false;
    nickname = normalizeNickname(text);
    return true;
}

void throwIfRegistryError(LSTATUS status)
{
    checkStatus(status, [](unsigned long code) {
        return "Cannot save launcher nickname registry (" + std::to_string(code) + ")";
    });
}

std::wstring registryNicknameName(int32_t serverId)
{
    return std::to_wstring(serverId);
}

void LauncherModel::loadRegistry(std::wstring_view keyPath)
{
    const std::wstring path(keyPath);
    const UniqueRegistryKey key = openForReading(path);
    if (!key) return;

    DWORD type = 0;
    uint32_t stored = 0;
    DWORD size = sizeof stored;
    if (RegQueryValueExW(key.get(), L"SelectedServer", nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof stored) {
        // The id is signed; the settings keep it in the same form as the
        // writer puts it there, so the sanitiser and the id comparisons of a
        // later roster agree with it.
        const auto id = static_cast<int32_t>(stored);
        settings["selectedServerId"] = id;
        for (size_t i = 0; i < servers.size(); ++i) {
            if (servers[i].id == id) {
                selectedServer = static_cast<int32_t>(i);
                break;
            }
        }
    }

    if (const UniqueRegistryKey names = openForReading(nicknamesKeyPath(keyPath))) {
        nicknames.resize(servers.size(), nickname);
        // A server without a valid stored value keeps the nickname it has.
        for (size_t i = 0; i < servers.size(); ++i)
            static_cast<void>(
                readRegistryNickname(names.get(), registryNicknameName(servers[i].id).c_str(), nicknames[i]));
    }

    if (selectedServer >= 0 && static_cast<size_t>(selectedServer) < nicknames.size())
        nickname = nicknames[static_cast<size_t>(selectedServer)];
}

void LauncherModel::saveRegistry(std::wstring_view keyPath) const
{
    if (selectedServer < 0 || static_cast<size_t>(selectedServer) >= servers.size()) return;
    const auto selected = static_cast<size_t>(selectedServer);

    const UniqueRegistryKey key = createForWriting(std::wstring(keyPath));
    const UniqueRegistryKey names = createForWriting(nicknamesKeyPath(keyPath));

    for (size_t i = 0; i < servers.size(); ++i) {
        const std::wstring& source = i == selected ? nickname : i < nicknames.size() ? nicknames[i] : nickname;
        const std::wstring text = normalizeNickname(source);
        const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        throwIfRegistryError(RegSetValueExW(names.get(), registryNicknameName(servers[i].id).c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(text.c_str()), bytes));
    }

    const auto id = static_cast<DWORD>(static_cast<uint32_t>(servers[selected].id));
    throwIfRegistryError(
        RegSetValueExW(key.get(), L"SelectedServer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof id));
}

}  // namespace lc
