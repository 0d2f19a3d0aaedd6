// TLS for the simulated cameras on OpenSSL.

#include "tls.h"

#include <arpa/inet.h>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace CamSim {
namespace {

// Builds one-day EC certificates in memory: a self-signed CA, and server certificates signed by a
// given issuer or by their own key. Both paths make a key, fill in a bare certificate, set the
// issuer name, add extensions and sign last, because the signature covers all that was set before
// it. A failed check throws, and the smart pointers then release whatever was already built.
void Check(bool bOk, const char* pszWhat) {
    if (!bOk) {
        throw std::runtime_error(std::string("camsim: TLS set-up failed: ") + pszWhat);
    }
}

// CA and server certificates draw on the same atomic counter, so serials stay distinct within a
// process, even across threads.
long NextSerial() {
    static std::atomic<long> s_nSerial{1};
    return s_nSerial++;
}

void AddExtension(X509* pCert, X509* pIssuer, int nNid, const char* pszValue) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Values such as "hash" are worked out from the certificates in this context.
    X509V3_set_ctx(&ctx, pIssuer, pCert, nullptr, nullptr, 0);
    X509_EXTENSION* pExt = X509V3_EXT_conf_nid(nullptr, &ctx, nNid, pszValue);
    Check(pExt != nullptr, "extension");
    // Position -1 appends. OpenSSL stores a copy, so the local extension still has to be freed.
    X509_add_ext(pCert, pExt, -1);
    X509_EXTENSION_free(pExt);
}

X509Ptr NewCert(EVP_PKEY* pKey, const std::string& strCommonName) {
    X509Ptr pCert(X509_new());
    Check(pCert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(pCert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(pCert.get()), NextSerial());
    // Starting an hour back tolerates a peer whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(pCert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(pCert.get()), 24 * 3600);
    X509_set_pubkey(pCert.get(), pKey);
    X509_NAME* pName = X509_get_subject_name(pCert.get());
    X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(strCommonName.c_str()), -1,
                               -1, 0);
    return pCert;
}

}  // namespace

KeyPtr MakeKey() {
    KeyPtr pKey(EVP_EC_gen("P-256"));
    Check(pKey != nullptr, "key");
    return pKey;
}

Credential MakeCa() {
    Credential ca;
    ca.pKey = MakeKey();
    ca.pCert = NewCert(ca.pKey.get(), "camsim test CA");
    X509_set_issuer_name(ca.pCert.get(), X509_get_subject_name(ca.pCert.get()));
    AddExtension(ca.pCert.get(), ca.pCert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.pCert.get(), ca.pCert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Hashes the public key, which NewCert has already put in the certificate.
    AddExtension(ca.pCert.get(), ca.pCert.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(ca.pCert.get(), ca.pKey.get(), EVP_sha256()) > 0, "CA signature");
    return ca;
}

Credential MakeServerCredential(const std::string& strAddress, const Credential* pIssuer) {
    Credential server;
    server.pKey = MakeKey();
    server.pCert = NewCert(server.pKey.get(), strAddress);
    X509* pIssuerCert = pIssuer ? pIssuer->pCert.get() : server.pCert.get();
    EVP_PKEY* pIssuerKey = pIssuer ? pIssuer->pKey.get() : server.pKey.get();
    X509_set_issuer_name(server.pCert.get(), X509_get_subject_name(pIssuerCert));
    AddExtension(server.pCert.get(), pIssuerCert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.pCert.get(), pIssuerCert, NID_ext_key_usage, "serverAuth");
    // Only the parse result matters; in6_addr has room for either family. A name such as "cam1"
    // fails both parses and becomes "DNS:cam1".
    in6_addr addr{};
    bool bIp = inet_pton(AF_INET, strAddress.c_str(), &addr) == 1 ||
               inet_pton(AF_INET6, strAddress.c_str(), &addr) == 1;
    AddExtension(server.pCert.get(), pIssuerCert, NID_subject_alt_name,
                 ((bIp ? "IP:" : "DNS:") + strAddress).c_str());
    Check(X509_sign(server.pCert.get(), pIssuerKey, EVP_sha256()) > 0, "server signature");
    return server;
}

std::string ToPem(X509* pCert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> pBio(BIO_new(BIO_s_mem()), BIO_free);
    Check(pBio != nullptr && PEM_write_bio_X509(pBio.get(), pCert) == 1, "PEM");
    char* pData = nullptr;
    long nSize = BIO_get_mem_data(pBio.get(), &pData);
    // pData points into the BIO's own buffer, without a terminator, so the text is copied by
    // length before pBio frees it.
    return std::string(pData, static_cast<size_t>(nSize));
}

}  // namespace CamSim
