/*
 * Compares the SHA-256 functions for bytes in memory and for files with fixed digests and with
 * each other. The file tests also cover lengths around the read chunk, cancellation, files that
 * cannot be opened, and many threads hashing one file at once.
 */
#include <gtest/gtest.h>
#include "testing/error_message.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/sha256.h"
#include "testing/helper_process.h"
#include "testing/temp_folder.h"

namespace {

constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

using lc::testing::messageOf;

TEST(Sha256, KnownVectors)
{
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", kEmpty},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    lc::testing::TempFolder folder;
    // Each input takes both routes, memory and disk. The same file name is used again for every
    // case, so writeFile has to replace the old content, not append to it.
    for (const auto& c : cases) {
        EXPECT_EQ(lc::sha256Bytes(c.input), c.digest);
        lc::testing::writeFile(folder / L"v.bin", c.input);
        EXPECT_EQ(lc::sha256File(folder / L"v.bin"), c.digest);
    }
}

TEST(Sha256, FilesAroundTheReadBufferMatchTheirBytes)
{
    lc::testing::TempFolder folder;
    const size_t mib = lc::kHashChunk;
    // These lengths end one byte before a chunk boundary, exactly on it, one byte after it, and
    // after three whole chunks.
    for (size_t size : {mib - 1, mib, mib + 1, 3 * mib}) {
        std::string bytes(size, '\0');
        // The low byte of i * 131 repeats every 256 bytes; the shifted term changes the pattern
        // every 2048 bytes. Byte 0 is 0, for example, while byte 2048 is 1.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 11));
        lc::testing::writeFile(folder / L"big.bin", bytes);
        const std::string digest = lc::hashFile(folder / L"big.bin", nullptr);
        EXPECT_EQ(digest, lc::hashBytes(bytes)) << size;
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(digest.size(), 64u);
    }
}

TEST(Sha256, CancelledFlagStopsBeforeReading)
{
    lc::testing::TempFolder folder;
    lc::testing::writeFile(folder / L"f.bin", "data");
    std::atomic_bool cancel{true};
    // The flag is already set on entry, so even a four-byte file gives no digest. Clearing the
    // same flag lets the next call finish.
    EXPECT_EQ(messageOf([&] { lc::hashFile(folder / L"f.bin", &cancel); }), "Cancelled");
    cancel = false;
    EXPECT_EQ(lc::hashFile(folder / L"f.bin", &cancel), lc::hashBytes("data"));
}

TEST(Sha256, UnopenableFilesGiveTheOpenMessage)
{
    lc::testing::TempFolder folder;
    EXPECT_EQ(messageOf([&] { lc::sha256File(folder / L"missing.bin"); }),
              "Не удалось открыть файл для проверки");
    EXPECT_EQ(lc::testing::windowsCodeOf([&] { lc::sha256File(folder / L"missing.bin"); }), ERROR_FILE_NOT_FOUND);

    // Another process holds the file without sharing it for reading.
    const auto path = folder / L"locked.bin";
    lc::testing::writeFile(path, "x");
    auto holder = lc::testing::holdFileOpen(path, 3000, 0);
    EXPECT_EQ(messageOf([&] { lc::sha256File(path); }), "Не удалось открыть файл для проверки");
    // The text is the same as for a missing file; the Windows code is what tells the two failures
    // apart.
    EXPECT_EQ(lc::testing::windowsCodeOf([&] { lc::sha256File(path); }), ERROR_SHARING_VIOLATION);
}

TEST(Sha256, ManyThreadsThatHashAndEndReleaseTheirBuffersCleanly)
{
    // Threads of the verification pools hash and end, again and again; each
    // one's buffer must be freed at its end without touching another's
    // memory, also while the heap is busy.
    lc::testing::TempFolder folder;
    const std::string content(3 * lc::kHashChunk + 5, 'v');
    lc::testing::writeFile(folder / L"file.bin", content);
    const std::string expected = lc::sha256Bytes(content);
    std::atomic<int> wrong{0};
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t) {
            // Capturing by reference is valid because all threads are joined before the round
            // ends, while the folder, digest and counter are still alive.
            threads.emplace_back([&] {
                std::vector<std::string> churn;
                // Allocates 64 strings of 4096 to 36352 bytes and keeps them until the lambda
                // returns, so the heap is in use while the file is hashed.
                for (int i = 0; i < 64; ++i) churn.emplace_back(4096 + i * 512, 'c');
                if (lc::sha256File(folder / L"file.bin") != expected) ++wrong;
            });
        }
        for (auto& thread : threads) thread.join();
    }
    // Threads count mismatches in an atomic and the main thread asserts once, over 20 * 16 = 320
    // hashes.
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
