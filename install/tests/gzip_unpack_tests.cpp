/*
 * Tests gunzipFile on whole, damaged, oversized and missing packed files, and downloadSpeed on
 * sequences of samples. Unpacking succeeds only when the input is exactly one gzip member whose
 * content has the size the manifest states; each kind of failure is told apart by its message. The
 * speed tests feed one window step by step, since every result depends on the samples before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

#include "install/download_speed.h"
#include "install/tests/download_fixture.h"
#include "install/gzip_unpack.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::TempFolder;

using lc::testing::gzipOf;

// Turns the result into text so that a table can compare it: "ok", or the message of the
// exception. The output string is filled only on success and keeps its old value otherwise.
std::string unpack(const std::string& packed, std::uint64_t size, std::string* output = nullptr)
{
    TempFolder folder;
    lc::testing::writeFile(folder / L"o.part", packed);
    std::atomic<bool> cancel{false};
    try {
        lc::gunzipFile(folder / L"o.part", folder / L"o.unpacking", size, cancel);
    } catch (const std::exception& e) {
        return e.what();
    }
    if (output) *output = lc::testing::readFile(folder / L"o.unpacking");
    return "ok";
}

TEST(GzipUnpack, OutcomesOfWellFormedAndDamagedObjects)
{
    // Larger than one 256 KiB buffer, in and out.
    const std::string data = lc::testing::patternBytes(0, 700000) + std::string(300000, 'z');
    const std::string packed = gzipOf(data);
    std::string corrupt = packed;
    // XOR with a nonzero value is sure to change both bytes, and the middle of the object is far
    // from the gzip header and trailer.
    corrupt[packed.size() / 2] ^= 0x55;
    corrupt[packed.size() / 2 + 1] ^= 0x55;
    // Cutting 9 bytes removes the 8-byte gzip trailer and one byte of compressed data. Sizes one
    // below and one above the real one test both sides of the limit. The plain text row states its
    // true length of 29, so the size cannot be the reason for its refusal. The zlib row passes its
    // length explicitly because the string contains zero bytes.
    const struct {
        const char* name;
        std::string packed;
        std::uint64_t size;
        const char* outcome;
    } cases[] = {
        {"whole object", packed, data.size(), "ok"},
        {"trailing bytes", packed + "tail", data.size(), "Размер или конец архива GZIP не совпадает с манифестом"},
        {"second member", packed + gzipOf("more"), data.size(),
         "Размер или конец архива GZIP не совпадает с манифестом"},
        {"truncated", packed.substr(0, packed.size() - 9), data.size(), "Архив GZIP оборван"},
        {"empty file", "", data.size(), "Архив GZIP оборван"},
        {"inflates past the manifest size", packed, data.size() - 1, "Размер распаковки превышает манифест"},
        {"shorter than the manifest size", packed, data.size() + 1,
         "Размер или конец архива GZIP не совпадает с манифестом"},
        {"not gzip at all", "plain text, not packed at all", 29, "Повреждён архив GZIP"},
        {"zlib stream instead of gzip", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8), 0, "Повреждён архив GZIP"},
        {"damaged data", corrupt, data.size(), "Повреждён архив GZIP"},
    };
    for (const auto& c : cases) {
        std::string output;
        const std::string outcome = unpack(c.packed, c.size, &output);
        // A flipped byte may also surface as a trailer (CRC) mismatch.
        if (std::string(c.name) == "damaged data" && outcome != c.outcome) {
            // Where the damage is noticed depends on how the changed bits decode, so another
            // message is accepted here, but success is not.
            EXPECT_NE(outcome, "ok") << c.name;
            continue;
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
        if (outcome == "ok") {
            EXPECT_EQ(output, data);
        }
    }
}

TEST(GzipUnpack, EmptyContentUnpacksToAnEmptyFile)
{
    // The starting "x" proves that the empty result was really read from the unpacked file.
    std::string output = "x";
    EXPECT_EQ(unpack(gzipOf(""), 0, &output), "ok");
    EXPECT_EQ(output, "");
}

TEST(GzipUnpack, OutputPastTheManifestSizeIsRefusedBeforeItIsWritten)
{
    // A small object that inflates to 64 MiB, with the manifest saying 1 MiB.
    TempFolder folder;
    lc::testing::writeFile(folder / L"bomb.part", gzipOf(std::string(64u << 20, '\0')));
    std::atomic<bool> cancel{false};
    EXPECT_THROW(lc::gunzipFile(folder / L"bomb.part", folder / L"bomb.unpacking", 1u << 20, cancel),
                 std::runtime_error);
    // Some output may stay behind after the refusal, but no more than the stated 1,048,576 bytes.
    // file_size throws for an absent file, so the output must also have been created.
    EXPECT_LE(fs::file_size(folder / L"bomb.unpacking"), 1u << 20);
}

TEST(GzipUnpack, CancelStopsTheUnpacking)
{
    TempFolder folder;
    lc::testing::writeFile(folder / L"o.part", gzipOf("content"));
    // The flag is set before the call, so even a tiny object that would unpack at once has to
    // notice it.
    std::atomic<bool> cancel{true};
    try {
        lc::gunzipFile(folder / L"o.part", folder / L"o.unpacking", 7, cancel);
        // FAIL records the failure and returns from the test, so the catch below does not swallow
        // it.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cancelled");
    }
}

TEST(GzipUnpack, MissingPackedFileCannotBeOpened)
{
    TempFolder folder;
    std::atomic<bool> cancel{false};
    try {
        lc::gunzipFile(folder / L"none.part", folder / L"o.unpacking", 7, cancel);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Не удалось открыть файл для распаковки");
    }
}

TEST(DownloadSpeed, WindowSamples)
{
    struct Step {
        std::uint64_t ms, bytes;
        double speed;
    };
    // Speeds are bytes per second over the samples still in the window. In the last row, 3000
    // bytes in 2000 ms give 1500; at 4000 ms the sample from 0 has left, so 9000 - 1000 bytes over
    // 3000 ms give 2666.67. In the gap row, 1000 to 4001 is 3001 ms, just over the limit, so the
    // speed falls back to 0.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"under 200 ms gives nothing", {{0, 0, 0}, {100, 5000, 0}}},
        {"one second, 1000 bytes", {{0, 0, 0}, {1000, 1000, 1000}}},
        {"fewer bytes than before starts afresh", {{0, 0, 0}, {1000, 5000, 5000}, {1100, 10, 0}}},
        {"clock going back starts afresh", {{5000, 0, 0}, {6000, 1000, 1000}, {5500, 2000, 0}}},
        {"gap over 3 s starts afresh", {{0, 0, 0}, {1000, 1000, 1000}, {4001, 2000, 0}}},
        {"old samples leave the window", {{0, 0, 0}, {1000, 1000, 1000}, {2000, 3000, 1500}, {4000, 9000, 2666.666}}},
    };
    for (const auto& c : cases) {
        // Each row needs its own empty window, which downloadSpeed then updates from step to step.
        std::deque<lc::SpeedSample> window;
        for (const auto& s : c.steps) EXPECT_NEAR(lc::downloadSpeed(window, s.ms, s.bytes), s.speed, 0.01) << c.name;
    }
}

}  // namespace
