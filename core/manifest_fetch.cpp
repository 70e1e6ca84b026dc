/*
 * Downloads the manifest text and accepts it only if it parses as JSON, switching request kind
 * after a failure. The fetch loop hands each failure to one of three decision functions that keep
 * no state; a retry kind in the answer drives the next attempt, otherwise its message is thrown.
 * Exceptions other than HttpFailure and NetworkFailure go straight to the caller.
 */
#include "core/manifest_fetch.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/transfer_errors.h"

namespace lc {
namespace {

constexpr int kSecureChannelFailure = 12175;
constexpr int kInvalidServerResponse = 12152;
constexpr int kAttempts = 3;

ManifestNext retryWith(RequestKind kind)
{
    return {kind, {}};
}

ManifestNext fail(std::string message)
{
    return {std::nullopt, std::move(message)};
}

std::string unsignedText(int value)
{
    // A negative code prints as its unsigned value, -1 as 4294967295.
    return std::to_string(static_cast<unsigned>(value));
}

}  // namespace

ManifestNext afterInvalidManifest(RequestKind attempt)
{
    // There is no failFast here: a damaged body earns the identity attempt even when another
    // mirror exists.
    if (attempt == RequestKind::ManifestIdentity)
        return fail("Сайт вернул неполный или повреждённый список файлов. Повторите попытку");
    return retryWith(RequestKind::ManifestIdentity);
}

ManifestNext afterManifestStatus(RequestKind attempt, int status, bool failFast)
{
    if (status == 404) return fail("Сборка игры ещё не опубликована");
    // Only the first attempt is retried over a status: 503 there leads to ManifestIdentity, but
    // after ManifestPatient it is final.
    if (attempt == RequestKind::Manifest && !failFast && (status == 408 || status == 429 || status >= 500))
        return retryWith(RequestKind::ManifestIdentity);
    return fail("Сервер не отдал список файлов (HTTP " + unsignedText(status) + ")");
}

ManifestNext afterManifestNetworkFailure(RequestKind attempt, int code, bool timedOut, bool failFast)
{
    if (code == kSecureChannelFailure)
        return fail("Не удалось установить защищённое соединение с сайтом (Windows " + unsignedText(code) + ")");
    // A spent total deadline carries the same code with timedOut set, and is not worth a longer
    // wait.
    if (code == ERROR_WINHTTP_TIMEOUT && !timedOut && !failFast && attempt == RequestKind::Manifest)
        return retryWith(RequestKind::ManifestPatient);
    // An invalid server response still moves on to ManifestIdentity under failFast or after
    // ManifestPatient; other codes end there.
    const bool giveUp = attempt == RequestKind::ManifestIdentity || code == ERROR_WINHTTP_TIMEOUT ||
                        ((failFast || attempt == RequestKind::ManifestPatient) && code != kInvalidServerResponse);
    if (giveUp)
        return fail("Не удалось получить список файлов. Проверьте подключение и повторите попытку (Windows " +
                    unsignedText(code) + ")");
    return retryWith(RequestKind::ManifestIdentity);
}

std::string fetchManifestText(const std::wstring& url, std::uint64_t cap, const std::atomic<bool>& cancel,
                              const AttemptProgress& progress, bool failFast)
{
    RequestKind kind = RequestKind::Manifest;
    std::string body;
    // Every path through the ladder ends within three attempts; the bound
    // only makes that visible.
    for (std::uint32_t attempt = 1; attempt <= kAttempts; ++attempt) {
        if (cancel.load()) throw std::runtime_error("Cancelled");
        if (progress) progress(0, attempt);
        // Bytes of a broken attempt would otherwise precede the next body and spoil its JSON.
        body.clear();
        ManifestNext next;
        try {
            httpGet(url,
                    [&](std::string_view chunk) {
                        body.append(chunk);
                        if (progress) progress(body.size(), attempt);
                    },
                    {.kind = kind, .cancel = &cancel, .maxBytes = cap});
            if (nlohmann::json::accept(body)) return body;
            next = afterInvalidManifest(kind);
        } catch (const HttpFailure& e) {
            next = afterManifestStatus(kind, e.status, failFast);
        } catch (const NetworkFailure& e) {
            next = afterManifestNetworkFailure(kind, e.code, e.timedOut, failFast);
        }
        if (!next.retry) throw std::runtime_error(next.message);
        kind = *next.retry;
    }
    throw std::runtime_error("Не удалось получить список файлов. Повторите попытку");
}

}  // namespace lc
