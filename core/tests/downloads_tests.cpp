/*
 * Runs the download, range, probe and text functions against a local test server and compares file
 * bytes, progress values, exact error texts and the requests the server saw. Mirror folders serve
 * ordinary files and keep an access log; fault addresses make the server answer badly in a chosen
 * way. A unique id in a fault address lets a test look up its own requests, and an empty list
 * proves that a call was refused before anything was sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/downloads.h"
#include "core/text.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"
#include "testing/transfer_outcome.h"

namespace fs = std::filesystem;

namespace {

using lc::testing::faultRequests;
using lc::testing::faultUrl;
using lc::testing::mirrorAccesses;
using lc::testing::MirrorFolder;
using lc::testing::patternBytes;
using lc::testing::readFile;
using lc::testing::TempFolder;
using lc::testing::transferOutcome;
using lc::testing::uniqueName;
using lc::testing::writeFile;

std::wstring fault(const std::string& id, const std::string& pathAndQuery)
{
    // The id is joined with '&', so pathAndQuery must already contain '?' and a parameter.
    return faultUrl(pathAndQuery + "&id=" + id);
}

TEST(DownloadFile, WritesTheWholeFileCreatingItsFolders)
{
    MirrorFolder mirror("download");
    mirror.write("file.bin", patternBytes(0, 150000));
    TempFolder folder;
    const fs::path target = folder / L"a" / L"b" / L"file.bin";
    std::vector<std::uint64_t> progress;
    std::atomic<bool> cancel{false};
    lc::downloadFile(
        mirror.httpsUrl("file.bin"), target, cancel, [&](std::uint64_t n) { progress.push_back(n); }, 150000, 0, 0);
    EXPECT_TRUE(readFile(target) == patternBytes(0, 150000));
    ASSERT_FALSE(progress.empty());
    // Progress is a running total, not the size of each piece, so the last value is the file size
    // and the values never fall.
    EXPECT_EQ(progress.back(), 150000u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(DownloadFile, EmptyFileIsAllowedAndAnOffsetAtTheEndIsNot)
{
    MirrorFolder mirror("empty");
    mirror.write("empty.bin", "");
    TempFolder folder;
    std::atomic<bool> cancel{false};
    // Offset 0 equals the expected size 0 here and is still accepted: an empty file is a complete
    // download.
    lc::downloadFile(mirror.httpsUrl("empty.bin"), folder / L"empty.bin", cancel, {}, 0, 0, 0);
    EXPECT_EQ(readFile(folder / L"empty.bin"), "");

    // Offset 10 in a 10-byte file leaves nothing to ask for, and it is refused without a request.
    const std::string id = uniqueName("offset");
    EXPECT_EQ(
        transferOutcome([&] { lc::downloadFile(fault(id, "ok?size=10"), folder / L"ten.bin", cancel, {}, 10, 0, 10); }),
        "error: Invalid download offset");
    EXPECT_TRUE(faultRequests(id).empty());
}

TEST(DownloadFile, ResumesFromTheBytesAlreadyInTheFile)
{
    MirrorFolder mirror("resume-file");
    mirror.write("file.bin", patternBytes(0, 5000));
    TempFolder folder;
    writeFile(folder / L"file.bin", patternBytes(0, 1000));
    std::vector<std::uint64_t> progress;
    std::atomic<bool> cancel{false};
    lc::downloadFile(
        mirror.httpsUrl("file.bin"), folder / L"file.bin", cancel, [&](std::uint64_t n) { progress.push_back(n); },
        5000, 0, 1000);
    EXPECT_TRUE(readFile(folder / L"file.bin") == patternBytes(0, 5000));
    ASSERT_FALSE(progress.empty());
    // The bytes already on disk count as progress, so the first report is above 1000 instead of
    // starting again near zero.
    EXPECT_GT(progress.front(), 1000u);
    EXPECT_EQ(progress.back(), 5000u);
    const auto log = mirrorAccesses(mirror.name());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].range, "bytes=1000-");
    // Only the missing part travels: 5000 - 1000 = 4000 bytes.
    EXPECT_EQ(log[0].bodyBytesSent, 4000u);
}

TEST(DownloadFile, RefusedResumeRestartsFromByteZero)
{
    const std::string id = uniqueName("restart");
    TempFolder folder;
    // Stale bytes that the server's whole answer must replace.
    writeFile(folder / L"file.bin", std::string(1000, 'x'));
    std::vector<std::uint64_t> progress;
    std::atomic<bool> cancel{false};
    lc::downloadFile(
        fault(id, "ignore-range?size=5000"), folder / L"file.bin", cancel,
        [&](std::uint64_t n) { progress.push_back(n); }, 5000, 0, 1000);
    EXPECT_TRUE(readFile(folder / L"file.bin") == patternBytes(0, 5000));
    ASSERT_FALSE(progress.empty());
    // The report of 0 tells the caller that the 1000 resumed bytes no longer count, so progress
    // may step back on a restart.
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress.back(), 5000u);
    const auto requests = faultRequests(id);
    // The first request asks for the range and gets the whole file instead; the second asks again
    // without a range header.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.value("range", ""), "bytes=1000-");
    EXPECT_FALSE(requests[1].headers.contains("range"));
}

TEST(DownloadFile, CancelWhileWaitingForAResumeEndsWithoutASecondRequest)
{
    const std::string id = uniqueName("cancel-resume");
    TempFolder folder;
    writeFile(folder / L"file.bin", patternBytes(0, 1000));
    // Declared before the thread that uses it by reference, so it still exists when the jthread
    // joins at the end of the test.
    std::atomic<bool> cancel{false};
    // The player cancels once the resuming request has reached the server,
    // long before its stall ends; the refusal of the range that then arrives
    // must not lead to a second request from byte zero.
    std::jthread canceller([&] {
        faultRequests(id, 1);
        cancel = true;
    });
    EXPECT_EQ(transferOutcome([&] {
                  lc::downloadFile(fault(id, "stall-headers?ms=2000&norange=1&size=5000"), folder / L"file.bin", cancel,
                                   {}, 5000, 0, 1000);
              }),
              "error: Cancelled");
    EXPECT_EQ(faultRequests(id).size(), 1u);
    // Cancelling must not truncate the file: the 1000 bytes remain for a later resume.
    EXPECT_TRUE(readFile(folder / L"file.bin") == patternBytes(0, 1000));
}

TEST(DownloadRange, RejectsRangesThatAreEmptyOrOutsideTheFile)
{
    TempFolder folder;
    // The range is half-open, from begin up to but not including end, and done counts the bytes
    // already held. In order: a range already complete (100 of 100), more held than the range has,
    // an empty range, a reversed one, and one ending at 1001 in a file of 1000.
    struct Case {
        std::uint64_t total, begin, end, done;
    } cases[] = {
        {1000, 0, 100, 100}, {1000, 0, 100, 150}, {1000, 100, 100, 0}, {1000, 200, 100, 0}, {1000, 900, 1001, 0},
    };
    const std::string id = uniqueName("range-invalid");
    for (const auto& c : cases)
        EXPECT_EQ(transferOutcome([&] {
                      lc::downloadRange(fault(id, "ok?size=1000"), folder / L"part", nullptr, {}, c.total, c.begin,
                                        c.end, c.done, 0);
                  }),
                  "error: Некорректный диапазон загрузки")
            << c.begin << "-" << c.end << " done " << c.done;
    EXPECT_TRUE(faultRequests(id).empty());
}

TEST(DownloadRange, AppendsTheMissingPartOfTheRange)
{
    MirrorFolder mirror("range");
    mirror.write("file.bin", patternBytes(0, 1000));
    TempFolder folder;
    writeFile(folder / L"part", patternBytes(0, 40));
    std::vector<std::uint64_t> progress;
    lc::downloadRange(
        mirror.httpsUrl("file.bin"), folder / L"part", nullptr, [&](std::uint64_t n) { progress.push_back(n); }, 1000,
        0, 100, 40, 0);
    EXPECT_TRUE(readFile(folder / L"part") == patternBytes(0, 100));
    ASSERT_FALSE(progress.empty());
    // The final 100 includes the 40 bytes held before the call, not just the 60 received.
    EXPECT_EQ(progress.back(), 100u);
    const auto log = mirrorAccesses(mirror.name());
    ASSERT_EQ(log.size(), 1u);
    // The header's last byte is inclusive, so the half-open range 0 to 100 with 40 done becomes
    // 40-99.
    EXPECT_EQ(log[0].range, "bytes=40-99");

    // done 0 truncates whatever the part file held.
    writeFile(folder / L"part2", "stale");
    // The part file holds only its range: bytes 500 to 999 of the source land at the start of
    // part2.
    lc::downloadRange(mirror.httpsUrl("file.bin"), folder / L"part2", nullptr, {}, 1000, 500, 1000, 0, 0);
    EXPECT_TRUE(readFile(folder / L"part2") == patternBytes(500, 500));
}

// A lost segment is a separate outcome from an error. The bytes kept are a correct prefix of the
// range, so their count can serve as done in a later call.
TEST(DownloadRange, BodyEndingEarlyIsALostSegmentAndKeepsTheBytes)
{
    const std::string id = uniqueName("range-short");
    TempFolder folder;
    // A clean, well-formed answer that is 10 bytes short.
    EXPECT_EQ(transferOutcome([&] {
                  // The Content-Range value promises bytes 0 to 99 while the body has 90, so only
                  // counting the received bytes shows the loss.
                  lc::downloadRange(fault(id, "content-range?size=1000&value=bytes%200-99/1000&length=90"),
                                    folder / L"part", nullptr, {}, 1000, 0, 100, 0, 0);
              }),
              "segment lost: Соединение прервалось до окончания части файла");
    EXPECT_TRUE(readFile(folder / L"part") == patternBytes(0, 90));

    // A connection cut mid-body: Windows reports 12030, Wine a clean end;
    // both are a lost segment that keeps what arrived.
    const std::string cut = transferOutcome(
        [&] { lc::downloadRange(fault(id, "cut?size=1000&at=60"), folder / L"cut", nullptr, {}, 1000, 0, 100, 0, 0); });
    // Only the prefix is compared, because the message after it differs between platforms.
    EXPECT_TRUE(cut.starts_with("segment lost: ")) << cut;
    EXPECT_TRUE(readFile(folder / L"cut") == patternBytes(0, 60));
}

TEST(DownloadRange, StalledSegmentIsALostSegmentWithTheNetworkMessage)
{
    TempFolder folder;
    const std::string outcome = transferOutcome([&] {
        // The 20-second stall has to outlast the download's own time-out; otherwise the rest of
        // the body would arrive and no segment would be lost.
        lc::downloadRange(fault(uniqueName("range-stall"), "stall-body?size=1000&at=30&ms=20000"), folder / L"part",
                          nullptr, {}, 1000, 0, 100, 0, 0);
    });
    EXPECT_EQ(outcome, "segment lost: Network request failed (12002)");
    // Windows hands over the 30 bytes before the stall; Wine's read waits for
    // the whole request and drops them with the time-out. Whatever arrived
    // is kept and correct.
    const std::string kept = readFile(folder / L"part");
    EXPECT_LE(kept.size(), 30u);
    EXPECT_TRUE(kept == patternBytes(0, kept.size()));
}

// The same server behaviour makes downloadFile start again from byte zero; downloadRange does not
// fall back and leaves the decision to its caller.
TEST(DownloadRange, ServerWithoutRangesIsReportedAsSuch)
{
    TempFolder folder;
    EXPECT_EQ(transferOutcome([&] {
                  lc::downloadRange(fault(uniqueName("range-none"), "ignore-range?size=1000"), folder / L"part",
                                    nullptr, {}, 1000, 0, 100, 0, 0);
              }),
              "range unavailable");
}

TEST(ProbeUrl, CountZeroMakesNoRequest)
{
    const std::string id = uniqueName("probe-zero");
    // Starts at a value the call would not produce, so the -1 below proves that probeUrl wrote it.
    int ms = 77;
    EXPECT_EQ(lc::probeUrl(fault(id, "ok?size=100"), 0, L"127.0.0.1", &ms), "");
    EXPECT_EQ(ms, -1);
    EXPECT_TRUE(faultRequests(id).empty());
}

TEST(ProbeUrl, ReturnsTheFirstBytesAndNoResponseTimeUnderThisPlatform)
{
    MirrorFolder mirror("probe-url");
    mirror.write("doc.json", patternBytes(0, 5000));
    int ms = 77;
    // The count cuts the answer short without an error: 4096 of the 5000 bytes come back.
    // httpGetText, in contrast, throws when the text is longer than its cap.
    EXPECT_TRUE(lc::probeUrl(mirror.httpsUrl("doc.json"), 4096, L"127.0.0.1", &ms) == patternBytes(0, 4096));
    // Request times are needed for a measurement and the port must be 443.
    EXPECT_EQ(ms, -1);
    EXPECT_TRUE(lc::probeUrl(mirror.httpUrl("doc.json"), 10) == patternBytes(0, 10));
}

TEST(TextGets, CapAndSchemeRules)
{
    MirrorFolder mirror("text");
    mirror.write("doc.json", "{\"a\":1}");
    EXPECT_EQ(lc::httpGetText(mirror.httpsUrl("doc.json"), 1 << 20), "{\"a\":1}");
    // The document is exactly 7 bytes long, so a cap of 7 still passes and a cap of 6 fails.
    EXPECT_EQ(lc::httpGetText(mirror.httpUrl("doc.json"), 7), "{\"a\":1}");
    EXPECT_EQ(transferOutcome([&] { lc::httpGetText(mirror.httpsUrl("doc.json"), 6); }),
              "error: Download exceeds expected size");
    EXPECT_EQ(lc::httpsGetStrict(mirror.httpsUrl("doc.json"), 4096), "{\"a\":1}");
    // The strict variant takes HTTPS only: the plain HTTP address that httpGetText accepts above
    // is refused here as an invalid URL.
    EXPECT_EQ(transferOutcome([&] { lc::httpsGetStrict(mirror.httpUrl("doc.json"), 4096); }),
              "error: Invalid HTTP(S) URL");
}

}  // namespace
