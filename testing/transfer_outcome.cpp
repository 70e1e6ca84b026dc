/*
 * Runs a transfer and turns the exception it ends with, or its normal return, into one short text
 * that a test can compare.
 */
#include "testing/transfer_outcome.h"

#include "core/transfer_errors.h"

namespace lc::testing {

std::string transferOutcome(const std::function<void()>& transfer)
{
    try {
        transfer();
    } catch (const lc::HttpFailure& e) {
        return "HTTP " + std::to_string(e.status);
    } catch (const lc::NetworkFailure& e) {
        return "network " + std::to_string(e.code) + (e.timedOut ? " deadline" : "");
    } catch (const lc::DownloadRangeUnavailable&) {
        return "range unavailable";
    } catch (const lc::SegmentConnectionLost& e) {
        return std::string("segment lost: ") + e.what();
    } catch (const lc::ResumeRejected&) {
        // Handlers are tried from top to bottom, so this general one stays last and leaves the
        // named failures their own texts.
        return "resume rejected";
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
    return "ok";
}

}  // namespace lc::testing
