#include <windows.h>
#include <wincrypt.h>

#include "base/file.h"
#include "support/cups_env.h"
#include "support/update_site.h"

namespace testsupport {

// WinHTTP trusts what the machine's root store holds; under Wine that is
// the prefix's registry, so the test CA stays with the test prefix.
bool TrustTestCA(const std::string& unixPath) {
  auto pem = base::ReadFile(HostPath(unixPath));
  if (!pem) return false;
  DWORD n = 0;
  if (!CryptStringToBinaryA(pem->data(), static_cast<DWORD>(pem->size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &n, nullptr, nullptr))
    return false;
  std::string der(n, '\0');
  if (!CryptStringToBinaryA(pem->data(), static_cast<DWORD>(pem->size()), CRYPT_STRING_BASE64HEADER,
                            reinterpret_cast<BYTE*>(der.data()), &n, nullptr, nullptr))
    return false;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                   CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (!store) return false;
  BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.data()), n,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  return ok;
}

}  // namespace testsupport
