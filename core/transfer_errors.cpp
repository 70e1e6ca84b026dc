/*
 * Gives each transfer failure its type and message text; status, code and timeout flag stay
 * readable as fields, so a caller can choose by type and value instead of parsing the text.
 */
#include "transfer_errors.h"

#include <cstdint>

namespace lc {

namespace {

// A negative code prints as its 32-bit unsigned form: -1 becomes 4294967295.
std::string unsignedText(int value) { return std::to_string(static_cast<uint32_t>(value)); }

}  // namespace

HttpFailure::HttpFailure(int status) : std::runtime_error("HTTP " + unsignedText(status)), status(status) {}

NetworkFailure::NetworkFailure(int code, bool timedOut)
    : std::runtime_error("Network request failed (" + unsignedText(code) + ")"), code(code), timedOut(timedOut)
{
}

DownloadRangeUnavailable::DownloadRangeUnavailable()
    : std::runtime_error("Сервер не поддерживает загрузку частями")
{
}

SegmentConnectionLost::SegmentConnectionLost(const char* message) : std::runtime_error(message) {}
SegmentConnectionLost::SegmentConnectionLost(const std::string& message) : std::runtime_error(message) {}

SegmentRangeMismatch::SegmentRangeMismatch() : std::runtime_error("Сервер вернул неверный диапазон файла") {}

WithdrawnGameFileError::WithdrawnGameFileError(const std::string& message) : std::runtime_error(message) {}

}  // namespace lc
