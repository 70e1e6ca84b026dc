#pragma once
// Only installers Microsoft signed are run: an Authenticode signature that
// verifies, whose signing certificate names Microsoft as its organisation, is
// meant for code signing and chains up to a trusted root. Wine's verdict
// checks the file digest alone, so the usage and the chain are read from the
// verification's own state rather than trusted from the verdict.
#include <windows.h>
#include <wintrust.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/unique_handle.h"

namespace lc {

inline constexpr const wchar_t* kAcceptedSignerOrganisation = L"Microsoft Corporation";

// The Authenticode verdict: WinVerifyTrust. The one place tests feed a
// verdict this machine cannot give (a real chain's refusal).
using TrustVerdictCall = std::function<LONG(HWND window, GUID* action, WINTRUST_DATA* data)>;
LONG callWinVerifyTrust(HWND window, GUID* action, WINTRUST_DATA* data);

// What the verification found out about a file's signer.
struct SignerFacts {
    LONG verdict = TRUST_E_NOSIGNATURE;
    std::wstring organisation;      // of the signing certificate, at most 127 characters
    bool codeSigningUsage = false;  // the signing certificate lists code signing among its usages
    bool chainToRoot = false;       // a complete chain up to a self-signed root the machine trusts
};

// Verdict success, the organisation exactly Microsoft's, code signing and the chain.
bool signerAccepted(const SignerFacts& facts);

// Verifies the file given by path and its open handle, without user interface
// and revocation check, and reads the first signer's certificate.
SignerFacts inspectSigner(const std::filesystem::path& path, HANDLE file, const TrustVerdictCall& verdict = {});

// Raises "Подпись издателя Microsoft не подтверждена" unless accepted.
void verifyMicrosoftSigner(const std::filesystem::path& path, HANDLE file, const TrustVerdictCall& verdict = {});

// Opens a downloaded or unpacked package for reading with read sharing only,
// so that it can be neither replaced nor deleted while the handle is held,
// refuses a link or folder, and verifies its signer. The caller holds the
// handle for as long as the file must stay what was verified.
UniqueHandle openVerifiedPackage(const std::filesystem::path& path, const TrustVerdictCall& verdict = {});

}  // namespace lc
