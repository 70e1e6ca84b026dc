/*
 * Runs ranged downloads against a loopback server and checks what they leave on disk. The ranges
 * of one object are written straight into a single part file, while a record beside it counts the
 * bytes each range has so far. The tests break off or stop a download, read that record back,
 * start again with the same part file, and compare the Range headers received with what the record
 * lacked. The record tests work without a server: they write records themselves and check which
 * are accepted, and how a part file is cut back to one unbroken beginning.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/sha256.h"
#include "core/transfer_errors.h"
#include "install/download_in_place.h"
#include "install/ranged_download.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::RangeCounts;

// The literal counts in the record tests lean on this size: one of them fills a whole range of
// 1048576 bytes, and a smaller object would put it past its range.
constexpr std::uint64_t kSize = 4u << 20;  // four segments of 1 MiB

// The ranges the fault server was asked for, by their first byte.
std::map<std::uint64_t, std::string> rangesAsked(const std::string& id, std::size_t atLeast)
{
    // Keyed by first byte, so the order in which parallel ranges arrive does not matter. A second
    // request from the same byte replaces the first entry.
    std::map<std::uint64_t, std::string> asked;
    for (const auto& request : lc::testing::faultRequests(id, atLeast)) {
        const std::string range = request.headers.value("range", "");
        EXPECT_TRUE(range.starts_with("bytes=")) << range;
        // Skips the six characters of "bytes=", and stoull stops at the dash:
        // "bytes=1048576-2097151" gives 1048576.
        asked[std::stoull(range.substr(6))] = range;
    }
    return asked;
}

std::string bytesOf(const fs::path& path, std::uint64_t offset, std::uint64_t count)
{
    // Reads the whole file on each call. An offset past the end throws, and a count past the end
    // is clipped.
    const std::string all = lc::readFileText(path);
    return all.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

TEST(InPlaceDownload, AFailedRangeKeepsWhatEveryRangeWroteAndTheNextAttemptFetchesOnlyTheRest)
{
    lc::testing::TempFolder cache;
    const fs::path part = cache / L"o.part";
    const std::string content = lc::testing::patternBytes(0, kSize);
    // Both attempts share these slots and flags, so a slot lost in the failed attempt would also
    // be missing in the second.
    lc::TransferSlots slots;
    std::atomic<bool> cancel{false}, stop{false};

    // Every range breaks off after 100000 bytes.
    const std::string cutId = lc::testing::uniqueName("cut-ranges");
    // Stays "ok" if nothing is thrown, so a download that wrongly succeeds fails the comparison
    // below, and an unexpected exception shows its own text there.
    std::string outcome = "ok";
    try {
        lc::downloadLarge(part, kSize,
                          lc::testing::faultUrl("cut?at=100000&size=" + std::to_string(kSize) + "&id=" + cutId), slots,
                          cancel, stop, [](std::uint64_t) {});
    } catch (const lc::SegmentConnectionLost&) {
        outcome = "connection lost";
    } catch (const std::exception& e) {
        outcome = e.what();
    }
    EXPECT_EQ(outcome, "connection lost");
    EXPECT_EQ(slots.available(), lc::TransferSlots::kCount);

    // The part file has its full size from the start; the record tells the
    // bytes of each range, and those bytes are the object's own.
    EXPECT_EQ(lc::cacheFileStatus(part), kSize);
    // The size alone cannot tell a finished file, since it is already full here; the answer has to
    // come from elsewhere.
    EXPECT_FALSE(lc::partFileFinished(part, kSize));
    const std::optional<RangeCounts> kept = lc::readRangeRecord(part, kSize);
    ASSERT_TRUE(kept);
    EXPECT_GT(lc::rangeBytes(*kept), 0u);
    for (int j = 0; j < lc::kRangeSegments; ++j) {
        const lc::RangeSegment s = lc::rangeSegment(kSize, j);
        // An upper bound only: the server cuts each range at 100000 bytes, but a range may have
        // recorded fewer by the time the attempt ends.
        EXPECT_LE((*kept)[j], 100000u);
        EXPECT_EQ(bytesOf(part, s.start, (*kept)[j]), content.substr(s.start, (*kept)[j])) << j;
        // No range may have a file of its own, since its bytes already lie at their final offset.
        EXPECT_FALSE(fs::exists(lc::rangePartPath(part, j)));
    }

    // The next attempt asks each unfinished range from its first missing
    // byte, and the digest still covers the whole object.
    const std::string okId = lc::testing::uniqueName("ok-ranges");
    // Holds only the first progress value, which must already include the bytes kept from the
    // failed attempt.
    std::optional<std::uint64_t> first;
    const std::optional<std::string> digest =
        lc::downloadLarge(part, kSize, lc::testing::faultUrl("ok?size=" + std::to_string(kSize) + "&id=" + okId), slots,
                          cancel, stop, [&](std::uint64_t bytes) {
                              if (!first) first = bytes;
                          });
    EXPECT_EQ(first, lc::rangeBytes(*kept)) << "progress starts from what the record kept";
    EXPECT_EQ(digest, lc::sha256Bytes(content));
    EXPECT_EQ(lc::sha256File(part), lc::sha256Bytes(content));
    std::size_t unfinished = 0;
    std::map<std::uint64_t, std::string> expected;
    for (int j = 0; j < lc::kRangeSegments; ++j) {
        const lc::RangeSegment s = lc::rangeSegment(kSize, j);
        // A range that is already complete must not be asked for again.
        if ((*kept)[j] == s.end - s.start) continue;
        ++unfinished;
        // The end of a segment is exclusive but a Range header names the last byte, hence the
        // minus one. With 100000 bytes kept, the range from 1048576 to 2097152 is asked for as
        // "bytes=1148576-2097151".
        expected[s.start + (*kept)[j]] =
            "bytes=" + std::to_string(s.start + (*kept)[j]) + "-" + std::to_string(s.end - 1);
    }
    // Comparing whole maps also catches a request for a range that needed none.
    EXPECT_EQ(rangesAsked(okId, unfinished), expected);
}

TEST(InPlaceDownload, WithOneSlotFreeTheRangesComeInFileOrder)
{
    // The digest follows the object from its first byte, so when slots are
    // scarce the first range must not wait behind a later one of the same
    // object, and a later one goes only after the ranges before it.
    lc::testing::TempFolder cache;
    const fs::path part = cache / L"o.part";
    const std::string content = lc::testing::patternBytes(0, kSize);
    lc::TransferSlots slots;
    std::atomic<bool> cancel{false}, stop{false};
    // Holds all slots but one until the test ends; letting them go earlier would allow ranges to
    // run side by side and the order would prove nothing.
    std::vector<lc::TransferSlot> busy;
    while (slots.available() > 1) busy.push_back(lc::acquireTransferSlot(slots, cancel, stop));

    const std::string id = lc::testing::uniqueName("one-slot");
    EXPECT_EQ(lc::downloadLarge(part, kSize, lc::testing::faultUrl("ok?size=" + std::to_string(kSize) + "&id=" + id),
                                slots, cancel, stop, [](std::uint64_t) {}),
              lc::sha256Bytes(content));
    // A list rather than the map of rangesAsked, which would sort the requests and hide a wrong
    // order.
    std::vector<std::string> asked;
    for (const auto& request : lc::testing::faultRequests(id, lc::kRangeSegments))
        asked.push_back(request.headers.value("range", ""));
    std::vector<std::string> inOrder;
    for (int j = 0; j < lc::kRangeSegments; ++j) {
        const lc::RangeSegment s = lc::rangeSegment(kSize, j);
        inOrder.push_back("bytes=" + std::to_string(s.start) + "-" + std::to_string(s.end - 1));
    }
    EXPECT_EQ(asked, inOrder);
    // The busy slots are still held, so one free slot means the download gave back the one it
    // used.
    EXPECT_EQ(slots.available(), 1);
}

TEST(InPlaceDownload, AnInterruptedObjectResumesFromItsRecordWithoutAJoin)
{
    lc::testing::TempFolder cache;
    const fs::path part = cache / L"o.part";
    // 24 MiB, so that the stop, set once 8388608 bytes are reported, comes with much of the object
    // still to fetch.
    const std::uint64_t size = 24u << 20;
    const std::string content = lc::testing::patternBytes(0, size);
    const std::wstring url =
        lc::testing::faultUrl("ok?size=" + std::to_string(size) + "&id=" + lc::testing::uniqueName("resume-in-place"));
    lc::TransferSlots slots;
    std::atomic<bool> cancel{false}, stop{false};
    try {
        lc::downloadLarge(part, size, url, slots, cancel, stop, [&](std::uint64_t bytes) {
            if (bytes >= size / 3) stop = true;
        });
        // Reached only if the download returns instead of throwing.
        ADD_FAILURE() << "the stop was not seen";
    } catch (const std::exception&) {
    }
    const std::optional<RangeCounts> kept = lc::readRangeRecord(part, size);
    ASSERT_TRUE(kept);
    // Some bytes must be missing, or the second attempt would have nothing to ask for and the sum
    // below would prove nothing.
    EXPECT_LT(lc::rangeBytes(*kept), size);

    // The flag is shared with the next attempt and would still be set.
    stop = false;
    const std::string id = lc::testing::uniqueName("resume-rest");
    const std::wstring rest = lc::testing::faultUrl("ok?size=" + std::to_string(size) + "&id=" + id);
    EXPECT_EQ(lc::downloadLarge(part, size, rest, slots, cancel, stop, [](std::uint64_t) {}), lc::sha256Bytes(content));
    EXPECT_EQ(lc::sha256File(part), lc::sha256Bytes(content));
    // Only the record is left beside the part file until the caller has
    // checked the digest.
    EXPECT_TRUE(fs::exists(lc::rangeRecordPath(part)));
    for (int j = 0; j < lc::kRangeSegments; ++j) EXPECT_FALSE(fs::exists(lc::rangePartPath(part, j)));
    std::uint64_t asked = 0;
    for (const auto& [start, range] : rangesAsked(id, 1)) {
        // The last byte is inclusive, so "bytes=100-199" adds 199 + 1 - 100 = 100 bytes.
        const std::uint64_t last = std::stoull(range.substr(range.find('-') + 1));
        asked += last + 1 - start;
    }
    EXPECT_EQ(asked, size - lc::rangeBytes(*kept)) << "no byte of the record is fetched again";
}

TEST(RangeRecord, OnlyAnIntactRecordOfThisObjectCounts)
{
    lc::testing::TempFolder cache;
    const fs::path part = cache / L"o.part";
    // Both limits are valid counts: 0 for a range not begun, and 1048576 for a full one.
    const RangeCounts counts{10, 20, 0, 1048576};
    {
        // The block ends the record object's life before its file is read and overwritten.
        lc::RangeRecord record(part, kSize, counts);
    }
    ASSERT_EQ(lc::readRangeRecord(part, kSize), counts);
    const std::string intact = lc::readFileText(lc::rangeRecordPath(part));

    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t size;
    };
    std::string otherMagic = intact;
    otherMagic[0] = 'X';
    // With byte 19 set to 7f, a little-endian count starting at byte 16 is at least 0x7f000000,
    // far more than a range of 1048576 bytes can hold.
    std::string pastSegment = intact;
    pastSegment[16] = '\xff';
    pastSegment[19] = '\x7f';
    const Case cases[] = {
        {"another object size", intact, kSize + 1},     {"cut short", intact.substr(0, intact.size() - 1), kSize},
        {"one byte more", intact + "x", kSize},         {"another magic", otherMagic, kSize},
        {"a count past its range", pastSegment, kSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the whole record, so no damage carries over to the next one.
        lc::testing::writeFile(lc::rangeRecordPath(part), c.bytes);
        EXPECT_FALSE(lc::readRangeRecord(part, c.size));
    }
}

TEST(RangeRecord, AnInPlaceObjectGoesOnAsAStreamFromItsFirstRange)
{
    lc::testing::TempFolder cache;
    const fs::path part = cache / L"o.part";
    const std::string content = lc::testing::patternBytes(0, kSize);
    struct Case {
        const char* name;
        std::optional<std::string> record;  // none: the counts below are written
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"the first range's bytes are kept", std::nullopt, 300000},
        {"a damaged record keeps nothing", std::string("damaged"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because keepStreamPrefix shortens the file.
        lc::testing::writeFile(part, content);
        if (c.record)
            lc::testing::writeFile(lc::rangeRecordPath(part), *c.record);
        else
            lc::RangeRecord(part, kSize, {300000, 5, 6, 7});
        // A stream needs one unbroken run from byte 0. Of the counts 300000, 5, 6 and 7 only the
        // first qualifies; the 5 bytes of the second range lie behind a gap and are dropped.
        EXPECT_EQ(lc::keepStreamPrefix(part, kSize), c.expected);
        EXPECT_EQ(lc::cacheFileStatus(part), c.expected);
        EXPECT_EQ(lc::readFileText(part), content.substr(0, c.expected));
        // The record must go too, as it would describe ranges the shortened file no longer holds.
        EXPECT_FALSE(fs::exists(lc::rangeRecordPath(part)));
    }
    // Without a record the part file is a stream's beginning already.
    lc::testing::writeFile(part, content.substr(0, 1234));
    // Relies on the last case above having removed its record.
    EXPECT_EQ(lc::keepStreamPrefix(part, kSize), 1234u);
    EXPECT_EQ(lc::cacheFileStatus(part), 1234u);
}

}  // namespace
