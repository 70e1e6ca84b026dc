// The failed-session dialog's report: completed with the Windows evidence and
// sent to support once per failed session, with the same identifier and body
// on every retry.
#include "launcher/app/crash_report.h"

#include <string>
#include <system_error>

#include "core/text.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/session/crash_evidence.h"
#include "launcher/session/support_report.h"
#include "launcher/session/support_report_send.h"

using nlohmann::json;

namespace lc {
namespace {

constexpr wchar_t kSendTitle[] = L"Отправляем отчёт в поддержку";
constexpr wchar_t kDeliveredText[] = L"Отчёт доставлен в поддержку. Номер: ";

bool memberEquals(const json& object, const char* key, const json& value)
{
    const auto found = object.find(key);
    return found != object.end() && *found == value;
}

}  // namespace

json App::crashEvidenceOf(const GameExit& exit) const
{
    return seams_.crashEvidence ? seams_.crashEvidence(exit) : collectWindowsCrashEvidence(exit);
}

json buildCrashReportDocument(const App& app)
{
    json document = app.sessionReport;
    if (!app.failedExit) return document;
    json evidence;
    try {
        evidence = app.crashEvidenceOf(*app.failedExit);
    } catch (const std::exception&) {
        document["windowsDetailsAvailable"] = false;
        return document;
    }
    document["windowsDetailsAvailable"] = evidence.is_object();
    if (!evidence.is_object()) return document;
    try {
        if (!memberEquals(document, "nativeReportAvailable", true))
            document["exceptionEvidence"] = evidence.contains("event") ? "windows-event" : "windows-minidump-metadata";
        document["windowsDetails"] = std::move(evidence);
    } catch (const std::exception&) {
        document["windowsDetailsAvailable"] = false;
    }
    return document;
}

void App::sendSessionCrash()
{
    if (dialog != kFailedSessionDialog || !sessionReport.is_object() || isolated) return;
    if (supportReportId.empty()) supportReportId = newReportId();
    if (!supportReportBody.is_object())
        supportReportBody = buildCrashReportBody(buildCrashReportDocument(*this), model.nickname, supportReportId);
    reportSendPending = true;
    try {
        // The task sends its own copy: the dialog may drop the prepared body
        // while the send is under way.
        startTask(
            kSendTitle, [body = supportReportBody] { return kDeliveredText + utf8ToWide(sendCrashReport(body)); },
            true);
    } catch (const std::system_error&) {
        // No task will end, so nothing may wait for its result.
        reportSendPending = false;
        throw;
    }
}

}  // namespace lc
