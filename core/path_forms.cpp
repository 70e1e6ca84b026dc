#include "core/path_forms.h"

#include <windows.h>

#include <string>

#include "core/fs_error.h"

namespace lc {

namespace fs = std::filesystem;

fs::path lexicallyNormalPath(const fs::path& path)
{
    std::wstring text = path.native();
    for (auto& c : text) {
        if (c == L'/') c = L'\\';
    }
    // libstdc++ also drops one backslash of a network path's leading pair.
    std::wstring prefix;
    if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) {
        prefix = text.substr(0, 4);
    } else if (text.starts_with(L"\\\\")) {
        prefix = text.substr(0, 2);
    }
    text.erase(0, prefix.size());
    fs::path normal = fs::path(text).lexically_normal();
    normal.make_preferred();
    return fs::path(prefix + normal.native());
}

fs::path absoluteNormalPath(const fs::path& path)
{
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) throwFileSystemError("absolute", path);
    std::wstring buffer(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, buffer.data(), nullptr);
    if (length == 0 || length >= needed) throwFileSystemError("absolute", path);
    buffer.resize(length);
    return lexicallyNormalPath(buffer);
}

}  // namespace lc
