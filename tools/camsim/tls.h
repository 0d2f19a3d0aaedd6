#pragma once

// TLS for the simulated cameras.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace CamSim {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

/// A certificate with its private key.
struct Credential {
    X509Ptr pCert;
    KeyPtr pKey;
};

/// A fresh P-256 key pair. Throws std::runtime_error on failure.
KeyPtr MakeKey();
/// A self-signed CA certificate valid for one day. Throws on failure.
Credential MakeCa();
/// A server certificate for an IP address (subjectAltName IP) or a host name (DNS), signed by
/// pIssuer (itself when pIssuer is null, giving a self-signed certificate). Throws on failure.
Credential MakeServerCredential(const std::string& strAddress, const Credential* pIssuer);
/// The certificate in PEM form.
std::string ToPem(X509* pCert);

}  // namespace CamSim
