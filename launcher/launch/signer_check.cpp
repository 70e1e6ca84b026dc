/*
 * Opens a package, runs the Authenticode verification on the open handle and hands that same
 * handle back only when the signer passes. openVerifiedPackage goes through verifyMicrosoftSigner
 * to inspectSigner, which collects facts about the signer, and signerAccepted alone judges them.
 * The certificates are read out of the verification's state, which TrustState keeps open until the
 * facts have been copied.
 */
#include "launcher/launch/signer_check.h"

#include <softpub.h>
#include <wincrypt.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/win_error.h"

namespace lc {
namespace {

constexpr DWORD kOrganisationChars = 128;
// A chain with any of these is no chain to a trusted root, whatever the
// verdict said.
constexpr DWORD kBrokenChain = CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT |
                               CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_CYCLIC;

// The verification keeps its state for the inspection; it is closed through
// WinVerifyTrust itself, so the guard holds the whole request.
class TrustState {
public:
    // Only pointers are stored: path must outlive this object, and data_ points at file_ inside
    // it, which is why copying is deleted.
    TrustState(const std::filesystem::path& path, HANDLE file)
    {
        file_.cbStruct = sizeof file_;
        file_.pcwszFilePath = path.c_str();
        file_.hFile = file;
        data_.cbStruct = sizeof data_;
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_NONE;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
    }
    ~TrustState()
    {
        // Without state there is nothing to close, as when verify was never called or a
        // substituted verdict left none.
        if (!data_.hWVTStateData) return;
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;

    LONG verify(const TrustVerdictCall& verdict)
    {
        const auto window = static_cast<HWND>(INVALID_HANDLE_VALUE);
        return verdict ? verdict(window, &action_, &data_) : callWinVerifyTrust(window, &action_, &data_);
    }
    HANDLE state() const noexcept { return data_.hWVTStateData; }

private:
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
};

bool listsCodeSigning(PCCERT_CONTEXT certificate)
{
    DWORD size = 0;
    // The first call only asks for the size. The flag restricts the search to the certificate's
    // own extension, so a certificate without that extension is refused here rather than taken as
    // good for every usage.
    if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size) || size == 0)
        return false;
    std::vector<unsigned char> buffer(size);
    // The buffer is larger than the structure because the identifier strings it points to lie
    // behind it; it has to live until the loop ends.
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) return false;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
        if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_CODE_SIGNING) == 0) return true;
    return false;
}

bool chainsToTrustedRoot(const CRYPT_PROVIDER_SGNR& signer)
{
    // The last element is taken as the root, so at least two are needed: a lone self-signed
    // certificate would otherwise be its own root.
    if (signer.csCertChain < 2 || !signer.pasCertChain) return false;
    if (!signer.pasCertChain[signer.csCertChain - 1].fSelfSigned) return false;
    const CERT_CHAIN_CONTEXT* chain = signer.pChainContext;
    return chain && (chain->TrustStatus.dwErrorStatus & kBrokenChain) == 0;
}

std::wstring organisationOf(PCCERT_CONTEXT certificate)
{
    wchar_t buffer[kOrganisationChars] = {};
    // When the certificate has no organisation the buffer holds an empty string, which
    // signerAccepted refuses.
    CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_ORGANIZATION_NAME), buffer,
                       kOrganisationChars);
    return buffer;
}

}  // namespace

LONG callWinVerifyTrust(HWND window, GUID* action, WINTRUST_DATA* data)
{
    return WinVerifyTrust(window, action, data);
}

bool signerAccepted(const SignerFacts& facts)
{
    return facts.verdict == ERROR_SUCCESS && !facts.organisation.empty() &&
           facts.organisation == kAcceptedSignerOrganisation && facts.codeSigningUsage && facts.chainToRoot;
}

SignerFacts inspectSigner(const std::filesystem::path& path, HANDLE file, const TrustVerdictCall& verdict)
{
    // The defaults already amount to a refusal, so each early return below yields facts that
    // signerAccepted turns down.
    SignerFacts facts;
    TrustState trust(path, file);
    facts.verdict = trust.verify(verdict);
    if (facts.verdict != ERROR_SUCCESS || !trust.state()) return facts;
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(trust.state());
    // Signer 0 is the first signature, not a countersigner; certificate 0 of its chain is the
    // signing certificate itself. These pointers belong to the state held by trust and end with
    // it.
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (!leaf || !leaf->pCert) return facts;
    facts.organisation = organisationOf(leaf->pCert);
    facts.codeSigningUsage = listsCodeSigning(leaf->pCert);
    facts.chainToRoot = chainsToTrustedRoot(*signer);
    return facts;
}

void verifyMicrosoftSigner(const std::filesystem::path& path, HANDLE file, const TrustVerdictCall& verdict)
{
    if (!signerAccepted(inspectSigner(path, file, verdict)))
        throw std::runtime_error("Подпись издателя Microsoft не подтверждена");
}

UniqueHandle openVerifiedPackage(const std::filesystem::path& path, const TrustVerdictCall& verdict)
{
    // The reparse flag opens a link itself instead of its target, so that the attributes read
    // below are the link's and it can be refused.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) throwLastError("Не удалось открыть скачанный пакет");
    constexpr char kNotAPackage[] = "Недопустимый файл пакета";
    FILE_ATTRIBUTE_TAG_INFO tag{};
    checkWin(GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag), kNotAPackage);
    if ((tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        throw std::runtime_error(kNotAPackage);
    verifyMicrosoftSigner(path, file.get(), verdict);
    return file;
}

}  // namespace lc
