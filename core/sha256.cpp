#include "sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <malloc.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "core/unique_handle.h"
#include "core/win_error.h"

namespace lc {

namespace {

// MinGW's headers lack the predefined algorithm handle; its documented
// pseudo-handle value is 0x41.
const BCRYPT_ALG_HANDLE kSha256Algorithm = reinterpret_cast<BCRYPT_ALG_HANDLE>(static_cast<uintptr_t>(0x41));

constexpr size_t kReadBufferAlignment = 32;

void NTAPI freeReadBuffer(void* buffer)
{
    _aligned_free(buffer);
}

// One 1 MiB buffer per thread, made at its first file hash and reused for
// every later one, so hashing a folder allocates nothing per file. It lives in
// a fiber-local slot whose callback frees it when the thread ends: a
// thread_local owner is not safe here, because with MinGW's emulated TLS the
// owner's storage can be released before its destructor runs at thread exit,
// which crashed verification threads as they ended.
unsigned char* threadReadBuffer()
{
    static const DWORD slot = FlsAlloc(freeReadBuffer);
    if (slot == FLS_OUT_OF_INDEXES) throwLastError("Не удалось подготовить проверку файла");
    if (void* buffer = FlsGetValue(slot)) return static_cast<unsigned char*>(buffer);
    void* buffer = _aligned_malloc(kHashChunk, kReadBufferAlignment);
    if (!buffer) throw std::bad_alloc();
    memset(buffer, 0, kHashChunk);
    if (!FlsSetValue(slot, buffer)) {
        const DWORD error = GetLastError();
        _aligned_free(buffer);
        throwWindowsError(error, "Не удалось подготовить проверку файла");
    }
    return static_cast<unsigned char*>(buffer);
}

}  // namespace

Sha256::Sha256()
{
    BCRYPT_HASH_HANDLE handle = nullptr;
    checkNt(BCryptCreateHash(kSha256Algorithm, &handle, nullptr, 0, nullptr, 0, 0),
            "Не удалось подготовить проверку файла");
    hash_.reset(handle);
}

void Sha256::update(const void* data, size_t size)
{
    auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min(size, kHashChunk));
        checkNt(BCryptHashData(hash_.get(), const_cast<PUCHAR>(bytes), chunk, 0), "Не удалось проверить файл");
        bytes += chunk;
        size -= chunk;
    }
}

std::string Sha256::finish()
{
    unsigned char digest[32];
    checkNt(BCryptFinishHash(hash_.get(), digest, sizeof digest, 0), "Не удалось завершить проверку файла");
    return hexDigest(digest, sizeof digest);
}

std::string hexDigest(const unsigned char* bytes, size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return text;
}

void feedFileToHash(const std::filesystem::path& path, const std::atomic_bool* cancel, Sha256& hash)
{
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) throwLastError("Не удалось открыть файл для проверки");
    unsigned char* buffer = threadReadBuffer();
    for (;;) {
        if (cancel && cancel->load()) throw std::runtime_error("Cancelled");
        DWORD read = 0;
        checkWin(ReadFile(file.get(), buffer, static_cast<DWORD>(kHashChunk), &read, nullptr),
                 "Ошибка чтения при проверке файла");
        if (read == 0) return;
        hash.update(buffer, read);
    }
}

std::string hashFile(const std::filesystem::path& path, const std::atomic_bool* cancel)
{
    Sha256 hash;
    feedFileToHash(path, cancel, hash);
    return hash.finish();
}

std::string hashBytes(std::string_view bytes)
{
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish();
}

std::string sha256File(const std::filesystem::path& path) { return hashFile(path, nullptr); }

std::string sha256Bytes(std::string_view bytes) { return hashBytes(bytes); }

}  // namespace lc
