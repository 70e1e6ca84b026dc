#include "updater/signed_release.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "builddata/release_key.h"
#include "core/launcher_version.h"
#include "updater/release_signature.h"

namespace lc {

namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

bool isLowerHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "schemaVersion" read as an integer, 0 when absent. A fraction is cut off
// as an integer read does; a number no integer can hold is no schema at all.
// A value that is not a number is the JSON library's type error.
long long schemaVersionOf(const nlohmann::json& document)
{
    const auto found = document.find("schemaVersion");
    if (found == document.end()) return 0;
    if (found->is_number_float()) {
        const double value = found->get<double>();
        constexpr double kLimit = 9.0e18;
        return value > -kLimit && value < kLimit ? static_cast<long long>(value) : -1;
    }
    if (found->is_number_unsigned() && found->get<unsigned long long>() > std::numeric_limits<long long>::max())
        return -1;
    return found->get<long long>();
}

}  // namespace

std::string releaseSignedText(std::string_view versionText, std::uint64_t size, std::string_view sha256)
{
    std::string text = "TREVALON Launcher Release v2\n";
    text.append(versionText);
    text += '\n';
    text += std::to_string(size);
    text += '\n';
    text.append(sha256);
    text += '\n';
    return text;
}

Release releaseFromJson(const nlohmann::json& document)
{
    if (!document.is_object() || schemaVersionOf(document) != kReleaseSchemaVersion)
        refuse("Invalid launcher release manifest");
    const nlohmann::json& sizeField = document.at("size");
    if (!sizeField.is_number_unsigned()) refuse("Invalid launcher release manifest");

    Release release;
    release.size = sizeField.get<std::uint64_t>();
    release.versionText = document.at("version").get<std::string>();
    release.version = parseLauncherVersion(release.versionText);
    release.sha256 = document.at("sha256").get<std::string>();
    if (release.version == 0 || release.size < kSmallestReleaseInstaller || release.size > kLargestReleaseInstaller ||
        release.sha256.size() != 64 || !isLowerHex(release.sha256))
        refuse("Invalid launcher installer metadata");

    // The key is decoded on every check, so a build whose key setting is
    // empty or damaged trusts nothing rather than failing to start.
    const std::vector<std::uint8_t> key = decodeHex(releasePublicKey.get(), kP256PublicBlobSize);
    const std::vector<std::uint8_t> signature =
        decodeHex(document.at("signature").get<std::string>(), kP256SignatureSize);
    if (!verifyEcdsaP256(key, releaseSignedText(release.versionText, release.size, release.sha256), signature))
        refuse("Invalid signature for launcher release");
    return release;
}

}  // namespace lc
