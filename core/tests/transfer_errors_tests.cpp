/*
 * Checks the exception types used for transfers: their exact messages, the fields that handlers
 * read, which types a handler for std::exception catches, and that copies lose nothing.
 */
#include <gtest/gtest.h>

#include "core/transfer_errors.h"

namespace {

TEST(TransferErrors, MessagesWriteCodesAsUnsignedDecimals)
{
    EXPECT_STREQ(lc::HttpFailure(503).what(), "HTTP 503");
    // Negative codes wrap to 32 bits unsigned: -1 prints as 4294967295, and -2147012894 below as
    // 4294967296 - 2147012894 = 2147954402.
    EXPECT_STREQ(lc::HttpFailure(-1).what(), "HTTP 4294967295");
    EXPECT_STREQ(lc::NetworkFailure(12002, false).what(), "Network request failed (12002)");
    EXPECT_STREQ(lc::NetworkFailure(-2147012894, false).what(), "Network request failed (2147954402)");
    EXPECT_STREQ(lc::DownloadRangeUnavailable().what(), "Сервер не поддерживает загрузку частями");
    EXPECT_STREQ(lc::SegmentConnectionLost("cut").what(), "cut");
    EXPECT_STREQ(lc::WithdrawnGameFileError("Не запускайте игру").what(), "Не запускайте игру");
}

TEST(TransferErrors, TimeoutAndDeadlineDifferOnlyInTheFlag)
{
    // Both objects carry code 12002 and the same text, so a handler that must tell them apart has
    // to read timedOut.
    const lc::NetworkFailure timeout(12002, false), deadline(12002, true);
    EXPECT_STREQ(timeout.what(), deadline.what());
    EXPECT_FALSE(timeout.timedOut);
    EXPECT_TRUE(deadline.timedOut);
}

// Throws a copy with static type E, so the base classes of E decide which handler runs. The
// catch-all takes whatever does not derive from std::exception.
template <class E>
bool caughtAsStdException(const E& error)
{
    try {
        throw error;
    } catch (const std::exception&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST(TransferErrors, GenericHandlersCatchAllButResumeRejected)
{
    EXPECT_TRUE(caughtAsStdException(lc::HttpFailure(404)));
    EXPECT_TRUE(caughtAsStdException(lc::NetworkFailure(12030, false)));
    EXPECT_TRUE(caughtAsStdException(lc::DownloadRangeUnavailable()));
    EXPECT_TRUE(caughtAsStdException(lc::SegmentConnectionLost("x")));
    EXPECT_TRUE(caughtAsStdException(lc::WithdrawnGameFileError("x")));
    // ResumeRejected passes through handlers for std::exception, so code that can raise it needs a
    // handler of its own.
    EXPECT_FALSE(caughtAsStdException(lc::ResumeRejected{}));
}

TEST(TransferErrors, CopiesKeepMessageAndFields)
{
    const lc::HttpFailure http(416);
    const lc::HttpFailure httpCopy(http);
    EXPECT_EQ(httpCopy.status, 416);
    EXPECT_STREQ(httpCopy.what(), "HTTP 416");

    const lc::NetworkFailure network(12029, true);
    const lc::NetworkFailure networkCopy(network);
    EXPECT_EQ(networkCopy.code, 12029);
    EXPECT_TRUE(networkCopy.timedOut);
    EXPECT_STREQ(networkCopy.what(), network.what());

    const lc::SegmentConnectionLost lost("Соединение прервалось до окончания части файла");
    // The temporary copy lives until the end of the full expression, so its what() pointer stays
    // valid during the comparison.
    EXPECT_STREQ(lc::SegmentConnectionLost(lost).what(), lost.what());
}

}  // namespace
