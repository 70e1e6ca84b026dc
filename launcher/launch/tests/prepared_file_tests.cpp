/*
 * Checks that a temporary file owned by PreparedFile is deleted when its scope ends, by return or
 * by exception, unless commit was called. A table crosses these exits with the read-only
 * attribute, and a last test covers a path where no file exists.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "launcher/launch/prepared_file.h"
#include "launcher/launch/tests/tweak_test_support.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::writeFile;

TEST(PreparedFile, IsRemovedOnEveryWayOutUnlessCommitted)
{
    enum class Exit { Return, Throw };
    struct Case {
        const char* name;
        bool readOnly;
        bool commit;
        Exit exit;
        bool kept;
    };
    const Case cases[] = {
        {"left by a refusal", false, false, Exit::Return, false},
        {"left by an exception", false, false, Exit::Throw, false},
        {"read-only, left by a refusal", true, false, Exit::Return, false},
        {"read-only, left by an exception", true, false, Exit::Throw, false},
        {"committed", false, true, Exit::Return, true},
        {"read-only and committed", true, true, Exit::Return, true},
    };
    for (const Case& c : cases) {
        lc::testing::TempFolder folder;
        const fs::path path = folder / L".prepared.tmp";
        writeFile(path, "prepared");
        if (c.readOnly) lc::testing::makeReadOnly(path);
        // The guard lives inside the try block, so its destructor has run on both exits before the
        // file is looked for below.
        try {
            lc::PreparedFile prepared(path);
            EXPECT_EQ(prepared.path(), path) << c.name;
            if (c.commit) prepared.commit();
            if (c.exit == Exit::Throw) throw std::runtime_error("the change failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(fs::exists(path), c.kept) << c.name;
    }
}

TEST(PreparedFile, AFileThatWasNeverMadeIsNoError)
{
    lc::testing::TempFolder folder;
    {
        // The scope ends without a file on disk: the destructor must cope with that and leave
        // nothing behind.
        lc::PreparedFile prepared(folder / L"never-made.tmp");
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
