#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builddata/support_host.h"
#include "launcher/session/support_report.h"
#include "launcher/session/support_report_send.h"
#include "testing/error_message.h"
#include "testing/loopback.h"
#include "testing/support_service.h"

namespace {

using lc::testing::SupportReply;
using nlohmann::json;

std::string confirmation(const std::string& id)
{
    return R"({"ok":true,"reportId":")" + id + R"("})";
}

// A confirmation padded to exactly size bytes.
std::string confirmationOfSize(const std::string& id, std::size_t size)
{
    // The fixed parts must fit into size, because the subtraction below is unsigned. With a
    // 32-character identifier head takes 64 bytes and tail 2, so a size of 4096 gives 4030 letters
    // of padding.
    const std::string head = R"({"ok":true,"reportId":")" + id + R"(","pad":")";
    const std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// The support host pointed at the run's stand-in service, and one report
// with an identifier of its own.
struct SupportSend : ::testing::Test {
    // Members are initialised in the order they stand: the host is replaced first, and id has to
    // exist before body is built from it.
    lc::BuildValue<lc::SupportHost>::Override host{lc::supportHost,
                                                   lc::SupportHost{L"localhost", lc::testing::supportServicePort()}};
    std::string id = lc::testing::uniqueReportId();
    json body = lc::buildCrashReportBody({{"failureKind", "gameExit"}, {"windowsExitCode", "0xC0000005"}},
                                         L"Ivan_Petrov", id);

    // Sends body as it is at the moment of the call. A test that changes id must write it into
    // body["reportId"] too, or the scripted replies and the request would carry different
    // identifiers.
    std::string failure() const
    {
        return lc::testing::messageOf([&] { lc::sendCrashReport(body); });
    }
};

TEST_F(SupportSend, AConfirmedReportReturnsItsIdentifierAndWentAsOneJsonPost)
{
    EXPECT_EQ(lc::sendCrashReport(body), id);
    const auto received = lc::testing::supportRequests(id);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/downloads/crash-reports");
    EXPECT_EQ(received[0].headers.value("content-type", ""), "application/json");
    EXPECT_EQ(received[0].headers.value("user-agent", ""), "TREVALON Support/1");
    EXPECT_FALSE(received[0].headers.contains("authorization"));
    EXPECT_FALSE(received[0].headers.contains("cookie"));
    EXPECT_EQ(received[0].body, lc::crashReportBodyText(body));
}

TEST_F(SupportSend, OnlyAConfirmationOfTheSameReportCountsAsDelivered)
{
    // Stands for the case's own identifier, with its length.
    const std::string same(32, '#');
    // As long as a real identifier and made of valid hex digits, so that the case using it can
    // fail only on the comparison of the two values.
    const std::string other(32, '0');
    const struct {
        const char* name;
        int status;
        std::string reply;
        bool delivered;
    } cases[] = {
        {"201 with the identifier", 201, confirmation(same), true},
        {"200 with the identifier", 200, confirmation(same), true},
        {"other members are ignored", 201, R"({"reportId":")" + same + R"(","ok":true,"queue":3})", true},
        {"a reply of 4,096 bytes", 201, confirmationOfSize(same, 4096), true},
        {"202", 202, confirmation(same), false},
        {"204", 204, "", false},
        {"500", 500, confirmation(same), false},
        {"a reply of 4,097 bytes", 201, confirmationOfSize(same, 4097), false},
        {"ok false", 201, R"({"ok":false,"reportId":")" + same + R"("})", false},
        {"ok as text", 201, R"({"ok":"true","reportId":")" + same + R"("})", false},
        {"another identifier", 201, confirmation(other), false},
        {"no identifier", 201, R"({"ok":true})", false},
        {"identifier as a number", 201, R"({"ok":true,"reportId":12})", false},
        {"identifier with a tail", 201, R"({"ok":true,"reportId":")" + same + R"(0"})", false},
        {"an array", 201, "[" + confirmation(same) + "]", false},
        {"malformed text", 201, confirmation(same).substr(1), false},
        {"an empty body", 201, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new identifier for each case keeps the request count below at one and leaves no
        // scripted reply over from the case before.
        id = lc::testing::uniqueReportId();
        body["reportId"] = id;
        std::string reply = c.reply;
        // Puts the real identifier where the row of # signs stands. Both have 32 characters, so
        // the 4,096 and 4,097 byte replies keep their exact size. Replies without the row, such as
        // the one with another identifier, go out unchanged.
        if (const auto at = reply.find(same); at != std::string::npos) reply.replace(at, same.size(), id);
        lc::testing::scriptSupportReplies(id, {{c.status, reply}});
        if (c.delivered)
            EXPECT_EQ(lc::sendCrashReport(body), id);
        else
            EXPECT_EQ(failure(), lc::kCrashReportSendFailedText);
        // One request even when the reply is refused: the sender does not repeat a failed report
        // by itself.
        EXPECT_EQ(lc::testing::supportRequests(id).size(), 1u);
    }
}

TEST_F(SupportSend, ARedirectIsNotFollowed)
{
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        id = lc::testing::uniqueReportId();
        body["reportId"] = id;
        // Followed, the second request would be confirmed.
        lc::testing::scriptSupportReplies(
            id, {{status, confirmation(id), {{"Location", "/downloads/crash-reports"}}}, {201, confirmation(id)}});
        // The redirect's own body is a valid confirmation, so this failure also shows that the
        // status alone is enough to refuse a reply.
        EXPECT_EQ(failure(), lc::kCrashReportSendFailedText);
        EXPECT_EQ(lc::testing::supportRequests(id).size(), 1u);
    }
}

TEST_F(SupportSend, ARetryAfterAFailureSendsTheSameBytes)
{
    // The replies are used up in order, one for each call: the 503 fails the first, the 201
    // confirms the second.
    lc::testing::scriptSupportReplies(id, {{503, ""}, {201, confirmation(id)}});
    EXPECT_EQ(failure(), lc::kCrashReportSendFailedText);
    EXPECT_EQ(lc::sendCrashReport(body), id);
    const auto received = lc::testing::supportRequests(id);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].body, received[1].body);
    EXPECT_EQ(received[1].body, lc::crashReportBodyText(body));
}

TEST_F(SupportSend, AHostWithAnUntrustedCertificateGetsNothing)
{
    // Laid over the fixture's override, and destroyed before it when the test body ends.
    lc::BuildValue<lc::SupportHost>::Override untrusted{
        lc::supportHost, lc::SupportHost{L"localhost", lc::testing::requirePort("LC_TEST_UNTRUSTED_HTTPS_PORT")}};
    EXPECT_EQ(failure(), lc::kCrashReportSendFailedText);
}

TEST_F(SupportSend, ABodyThatCannotBeSentFailsBeforeAnyRequest)
{
    // These bodies go straight to sendCrashReport without buildCrashReportBody, so the sender's
    // own checks must stop them. The large one holds 40,000 letters against 32,768 bytes, and the
    // byte 0xFF can never occur in UTF-8.
    const struct {
        const char* name;
        json body;
    } cases[] = {
        {"no identifier", {{"schemaVersion", 1}, {"report", {{"failureKind", "x"}}}}},
        {"identifier as a number", {{"reportId", 7}}},
        {"above 32 KiB", {{"reportId", id}, {"report", {{"failureKind", std::string(40000, 'x')}}}}},
        {"not UTF-8", {{"reportId", id}, {"report", {{"failureKind", "\xff"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lc::testing::messageOf([&] { lc::sendCrashReport(c.body); }), lc::kCrashReportSendFailedText);
    }
    // The large body and the one that is not UTF-8 both carry id, so a request made for either
    // would show up here.
    EXPECT_TRUE(lc::testing::supportRequests(id).empty());
}

}  // namespace
