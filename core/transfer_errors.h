#pragma once
// Outcomes of a transfer (or of the withdrawn-file check) that a caller must
// tell apart from every other failure.
#include <stdexcept>
#include <string>

namespace lc {

class HttpFailure : public std::runtime_error {
public:
    explicit HttpFailure(int status);
    int status;
};

class NetworkFailure : public std::runtime_error {
public:
    NetworkFailure(int code, bool timedOut);
    int code;
    bool timedOut;  // only when the request's total deadline expired
};

class DownloadRangeUnavailable : public std::runtime_error {
public:
    DownloadRangeUnavailable();
};

class SegmentConnectionLost : public std::runtime_error {
public:
    explicit SegmentConnectionLost(const char* message);
    explicit SegmentConnectionLost(const std::string& message);
};

// A byte range answered with another Content-Range than the one asked for.
class SegmentRangeMismatch : public std::runtime_error {
public:
    SegmentRangeMismatch();
};

class WithdrawnGameFileError : public std::runtime_error {
public:
    explicit WithdrawnGameFileError(const std::string& message);
};

// Deliberately outside the std::exception family: a generic handler must not
// swallow it, because only the downloader knows to restart from byte zero.
struct ResumeRejected {};

}  // namespace lc
