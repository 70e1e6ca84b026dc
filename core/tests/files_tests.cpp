/*
 * Exercises the file helpers of core/files.h against a real disk: atomic JSON saving, exact
 * reading, JSON reading with a fallback, retried opening, writable copies and folder creation. The
 * tests work inside a TempFolder of their own, so they share no files and can run in any order.
 * Sharing conflicts need a second process, which holdFileOpen supplies. Failures are compared by
 * message through messageOf and by Windows code through windowsCodeOf or GetLastError, which has
 * to be read straight after the call.
 */
#include <gtest/gtest.h>
#include "testing/error_message.h"

#include <windows.h>

#include <chrono>

#include "core/files.h"
#include "core/fs_error.h"
#include "core/text.h"
#include "testing/helper_process.h"
#include "testing/temp_folder.h"

namespace {

using lc::testing::readFile;
using lc::testing::TempFolder;
using lc::testing::writeFile;
using Clock = std::chrono::steady_clock;

using lc::testing::messageOf;

TEST(WriteJsonAtomic, WritesIndentedUtf8WithoutFinalNewline)
{
    TempFolder folder;
    struct Case {
        nlohmann::json document;
        std::string bytes;
    } cases[] = {
        {{{"a", 1}}, "{\n  \"a\": 1\n}"},
        {{{"name", "Сервер"}}, "{\n  \"name\": \"Сервер\"\n}"},
        {{{"list", {1, 2}}}, "{\n  \"list\": [\n    1,\n    2\n  ]\n}"},
        {nlohmann::json::object(), "{}"},
    };
    // The cases save to one path, so from the second on the writer replaces an existing file. The
    // last document is just "{}", so bytes left over from the longer one before it would show.
    for (const auto& c : cases) {
        lc::writeJsonAtomic(folder / L"state.json", c.document);
        EXPECT_EQ(readFile(folder / L"state.json"), c.bytes);
    }
    // The temporary takes the target's name plus ".tmp" and has to be gone once the save has
    // succeeded.
    EXPECT_FALSE(std::filesystem::exists(folder / L"state.json.tmp"));
}

TEST(WriteJsonAtomic, CreatesTheFolderChain)
{
    TempFolder folder;
    // None of a, b and c exists yet; the save itself has to make all three levels.
    const auto target = folder / L"a" / L"b" / L"c" / L"settings.json";
    lc::writeJsonAtomic(target, {{"x", true}});
    EXPECT_EQ(readFile(target), "{\n  \"x\": true\n}");
}

TEST(WriteJsonAtomic, FailuresLeaveThePreviousTargetIntact)
{
    TempFolder folder;
    const auto target = folder / L"settings.json";
    writeFile(target, "old");

    // Invalid UTF-8 inside a string: the library's strict mode refuses it.
    EXPECT_THROW(lc::writeJsonAtomic(target, {{"bad", std::string("\xFF")}}), nlohmann::json::type_error);
    // The document fails while being turned into text, and that must not cost the user the file
    // already in place.
    EXPECT_EQ(readFile(target), "old");

    // The temporary name is taken by a folder: the temporary cannot be opened.
    std::filesystem::create_directory(folder / L"settings.json.tmp");
    // The message says "settings" whatever the target is called; the folder.json case below gets
    // the same wording. "Cannot save" belongs to the temporary, "Cannot commit" to the final move.
    EXPECT_EQ(messageOf([&] { lc::writeJsonAtomic(target, {{"a", 1}}); }), "Cannot save settings");
    // messageOf gives only the text, so the failing call is run again to see that the error also
    // carries a Windows code.
    EXPECT_TRUE(lc::testing::windowsCodeOf([&] { lc::writeJsonAtomic(target, {{"a", 1}}); }).has_value());
    EXPECT_EQ(readFile(target), "old");
    std::filesystem::remove(folder / L"settings.json.tmp");

    // The target is a folder: the final move fails.
    const auto folderTarget = folder / L"folder.json";
    std::filesystem::create_directory(folderTarget);
    EXPECT_EQ(messageOf([&] { lc::writeJsonAtomic(folderTarget, {{"a", 1}}); }), "Cannot commit settings");
    EXPECT_TRUE(std::filesystem::is_directory(folderTarget));
}

TEST(ReadFileText, ReadsBytesExactlyAndNamesAMissingFile)
{
    TempFolder folder;
    // The explicit length keeps what follows the embedded zero, where a plain C string would end.
    // The \r\n pair and the 0x1A byte would be changed or taken for end of file by a text-mode
    // read on Windows.
    const std::string bytes("line\r\nnext\n\0\x1a tail", 17);
    writeFile(folder / L"raw.bin", bytes);
    EXPECT_EQ(lc::readFileText(folder / L"raw.bin"), bytes);

    // A Cyrillic name shows that the wide path reaches the message as UTF-8.
    const auto missing = folder / L"нет.txt";
    EXPECT_EQ(messageOf([&] { lc::readFileText(missing); }), "Cannot read " + lc::wideToUtf8(missing.native()));
    EXPECT_EQ(lc::testing::windowsCodeOf([&] { lc::readFileText(missing); }), ERROR_FILE_NOT_FOUND);
}

TEST(ReadFileText, ReadsAFileAnotherProcessIsWriting)
{
    TempFolder folder;
    const auto path = folder / L"shared.txt";
    writeFile(path, "");
    // Windows checks sharing in both directions: the holder's flags admit a reader, and the reader
    // must in turn allow the access the holder already has, or its open fails.
    auto holder = lc::testing::holdFileOpen(path, 3000, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // An empty file is a valid result and gives an empty string, not an error.
    EXPECT_EQ(lc::readFileText(path), "");
}

TEST(ReadJsonFile, EveryFailureGivesTheFallback)
{
    TempFolder folder;
    const nlohmann::json fallback = {{"fallback", true}};
    // Trailing blanks and newlines are accepted, but a trailing word, a comment or an empty file
    // gives the fallback. The text "null" is valid JSON, so it yields a null value and not the
    // fallback.
    struct Case {
        const char* content;  // nullptr: no file
        nlohmann::json expected;
    } cases[] = {
        {nullptr, fallback},
        {"{} word", fallback},
        {"not json", fallback},
        {"// comment\n{}", fallback},
        {"", fallback},
        {"{\"a\": [1, 2]}  \n", {{"a", {1, 2}}}},
        {"null", nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The index gives each case a file name of its own, so the missing-file case cannot pick
        // up a file written by another.
        const auto path = folder / (L"doc" + std::to_wstring(index++) + L".json");
        if (c.content) writeFile(path, c.content);
        EXPECT_EQ(lc::readJsonFile(path, fallback), c.expected) << (c.content ? c.content : "(missing)");
    }
}

TEST(OpenFileRetrying, OpensAnExistingFile)
{
    TempFolder folder;
    writeFile(folder / L"f.bin", "x");
    const auto handle = lc::openFileRetrying(folder / L"f.bin", GENERIC_READ);
    EXPECT_TRUE(handle);
}

TEST(OpenFileRetrying, MissingFileFailsAtOnce)
{
    TempFolder folder;
    const auto start = Clock::now();
    const auto handle = lc::openFileRetrying(folder / L"missing.bin", GENERIC_READ);
    // Saved before the assertions, whose own system calls could overwrite the thread's last error.
    const DWORD error = GetLastError();
    EXPECT_FALSE(handle);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    // Retrying would sleep 25 + 50 ms; a single open is far quicker even on a busy machine.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(60));
}

TEST(OpenFileRetrying, FileHeldByAnotherProcessFailsWithSharingViolationAfterRetries)
{
    TempFolder folder;
    const auto path = folder / L"held.bin";
    writeFile(path, "x");
    // The helper keeps the file for 5000 ms, far longer than the retries last, so no attempt can
    // succeed.
    auto holder = lc::testing::holdFileOpen(path, 5000);
    const auto start = Clock::now();
    const auto handle = lc::openFileRetrying(path, GENERIC_READ);
    const DWORD error = GetLastError();
    const auto elapsed = Clock::now() - start;
    EXPECT_FALSE(handle);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The two sleeps add up to 25 + 50 = 75 ms; 70 leaves a little room for timer granularity. The
    // upper bound shows that the call gave up by itself and did not wait for the holder to let go.
    EXPECT_GE(elapsed, std::chrono::milliseconds(70));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

// A missing file counts as not read-only. INVALID_FILE_ATTRIBUTES has all bits set, so without the
// first check the mask would report it as read-only.
bool isReadOnly(const std::filesystem::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

TEST(CopyFileWritable, ACopyOfAReadOnlyFileIsWritableAndCanBeDeleted)
{
    // The state of the target before the copy.
    enum class Before { None, Writable, ReadOnly };
    struct Case {
        const char* name;
        lc::CopyTarget mode;
        Before target;
        bool copied;
        const char* bytesAfter;
    };
    // New refuses an existing target and leaves its bytes alone, whether it is writable or not.
    // Replace overwrites even a read-only one, which a plain Windows copy would refuse.
    const Case cases[] = {
        {"new name", lc::CopyTarget::New, Before::None, true, "source"},
        {"new name taken", lc::CopyTarget::New, Before::Writable, false, "earlier"},
        {"new name taken by a read-only file", lc::CopyTarget::New, Before::ReadOnly, false, "earlier"},
        {"replace nothing", lc::CopyTarget::Replace, Before::None, true, "source"},
        {"replace a file", lc::CopyTarget::Replace, Before::Writable, true, "source"},
        {"replace a read-only file", lc::CopyTarget::Replace, Before::ReadOnly, true, "source"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, because a round leaves its source read-only and may leave a
        // target behind.
        TempFolder folder;
        const auto source = folder / L"source.dat";
        const auto target = folder / L"copy.tmp";
        writeFile(source, "source");
        // A Windows file copy carries the attributes along, so a read-only source is what would
        // make the copy read-only.
        ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));
        if (c.target != Before::None) writeFile(target, "earlier");
        if (c.target == Before::ReadOnly) {
            ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
        }

        const bool copied = lc::copyFileWritable(source, target, c.mode);
        const DWORD error = GetLastError();
        EXPECT_EQ(copied, c.copied) << c.name;
        if (!copied) {
            EXPECT_EQ(error, DWORD{ERROR_FILE_EXISTS}) << c.name;
        }
        EXPECT_EQ(readFile(target), c.bytesAfter) << c.name;
        if (copied) {
            EXPECT_FALSE(isReadOnly(target)) << c.name;
            // DeleteFileW refuses read-only files, so this proves in practice what the attribute
            // check says.
            EXPECT_TRUE(DeleteFileW(target.c_str())) << c.name;
        }
        // The attribute may be cleared on the copy only; the source has to keep its own.
        EXPECT_TRUE(isReadOnly(source)) << c.name;
    }
}

TEST(CopyFileWritable, AMissingSourceFailsWithItsWindowsError)
{
    TempFolder folder;
    EXPECT_FALSE(lc::copyFileWritable(folder / L"missing", folder / L"copy", lc::CopyTarget::New));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(std::filesystem::exists(folder / L"copy"));
}

TEST(CreateDirectories, ReportsWhetherItCreatedAnything)
{
    TempFolder folder;
    // True means that at least one level was made. The same chain again, or a folder that was
    // there from the start, gives false without an error.
    EXPECT_TRUE(lc::createDirectories(folder / L"x" / L"y"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / L"x" / L"y"));
    EXPECT_FALSE(lc::createDirectories(folder / L"x" / L"y"));
    EXPECT_FALSE(lc::createDirectories(folder.path()));
    // A trailing backslash gives the path an empty last component; the answer must still be that z
    // was created.
    EXPECT_TRUE(lc::createDirectories((folder / L"z\\").native()));
}

TEST(CreateDirectories, AFileInTheWayIsAFileSystemError)
{
    TempFolder folder;
    writeFile(folder / L"file", "x");
    // The parent is an ordinary file, so no folder can be made below it.
    const auto blocked = folder / L"file" / L"sub";
    try {
        lc::createDirectories(blocked);
        // Reached only when nothing was thrown; without it a silent success would pass.
        ADD_FAILURE() << "no error";
    } catch (const lc::FileSystemError& e) {
        EXPECT_EQ(e.operation(), "create_directories");
        EXPECT_NE(e.code(), 0u);
        EXPECT_NE(std::string(e.what()).find("create_directories"), std::string::npos);
    }
}

}  // namespace
