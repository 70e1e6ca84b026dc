/*
 * Tests that a file is refused by its digest alone, whatever name it is given, and that the
 * refusal text carries that name. The first test swaps in its own table, the second uses the
 * built-in one.
 */
#include <gtest/gtest.h>

#include "builddata/withdrawn_files.h"
#include "core/sha256.h"
#include "core/transfer_errors.h"
#include "install/withdrawn_file_check.h"

namespace {

TEST(CheckWithdrawnFile, OnlyTheDigestDecidesAndTheMessageNamesTheGivenName)
{
    std::vector<lc::WithdrawnFile> rows;
    for (const char* content : {"service", "cache", "plugin 1", "plugin 2", "helper"}) {
        // The five rows share name and size and differ in digest, so a lookup by either shared
        // value could not tell them apart.
        rows.push_back({"kx_cache.dat", lc::sha256Bytes(content), 567});
    }
    lc::BuildValue<std::vector<lc::WithdrawnFile>>::Override table(lc::withdrawnFiles, rows);
    for (const auto& row : rows) {
        for (const char* name : {"renamed.bin", "kx_compat.asi"}) {
            try {
                lc::checkWithdrawnFile(row.sha256, name);
                ADD_FAILURE() << row.sha256;
            } catch (const lc::WithdrawnGameFileError& e) {
                EXPECT_EQ(std::string(e.what()), std::string("Обнаружен отозванный файл ") + name +
                                                     ". Не запускайте игру. Отключите компьютер от сети и "
                                                     "обратитесь в поддержку с другого устройства.");
            }
        }
    }
    EXPECT_NO_THROW(lc::checkWithdrawnFile(lc::sha256Bytes("other content"), "kx_cache.dat"));
    // An empty digest passes although the name is that of each row.
    EXPECT_NO_THROW(lc::checkWithdrawnFile("", "kx_cache.dat"));
}

TEST(CheckWithdrawnFile, TheShippedPlaceholdersRefuseNoRealContent)
{
    for (const char* content : {"", "a", "kx_cache.dat"}) {
        EXPECT_NO_THROW(lc::checkWithdrawnFile(lc::sha256Bytes(content), "x"));
    }
}

}  // namespace
