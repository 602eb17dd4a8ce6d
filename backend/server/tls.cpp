/*
 * Makes a local certificate authority and a server certificate signed by it, and stores them with
 * their keys as PEM files. ensureTlsFiles drives the rest under a directory lock: it creates the
 * authority if its key or certificate is absent, then reads both back to sign a new server
 * certificate if that one or its key is absent. Files that are already there are kept, except that
 * a new authority forces a new server certificate. OpenSSL objects are held by smart pointers once
 * created, and failures to read, write or sign are thrown.
 */
#include "cluster.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vb {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr newKey()
{
    EVP_PKEY* k = EVP_EC_gen("P-256");
    if (!k)
        throw std::runtime_error("cannot generate a TLS key");
    return KeyPtr(k, &EVP_PKEY_free);
}

void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL which certificate is the subject and which the issuer; the value
    // "hash" needs it to reach the subject's public key.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("bad certificate extension");
    // The certificate stores its own copy, appended at the end because of -1, so ext is still ours
    // to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer and issuerKey give a self-signed certificate. san is read only when ca is false.
CertPtr makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long days, bool ca,
                 const std::string& san)
{
    CertPtr cert(X509_new(), &X509_free);
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the serial's DER form needs no leading zero byte and stays within 16
    // bytes.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour in the past lets a client whose clock runs slightly behind accept the new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vantiro local"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // When self-signed, the issuer name is the certificate's own subject, so the subject has to be
    // filled in before this point.
    X509* iss = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
    if (ca) {
        addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert.get(), iss, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExt(cert.get(), iss, NID_ext_key_usage, "serverAuth");
        addExt(cert.get(), iss, NID_subject_alt_name, san.c_str());
    }
    addExt(cert.get(), iss, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field and extension set above.
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        throw std::runtime_error("cannot sign the TLS certificate");
    return cert;
}

// Writes to a temporary name beside the target and renames it over, so path keeps its old content
// while the write is running. The process id keeps two processes from sharing a temporary file.
void writePem(const fs::path& path, bool secret, const std::function<int(FILE*)>& write)
{
    const fs::path tmp = path.string() + ".tmp" + std::to_string(::getpid());
    // fopen asks for mode 0666, so the mask yields 0600 for a secret and 0644 otherwise. The file
    // has these rights from its creation, with no moment in which a key is readable by others.
    const mode_t old = ::umask(secret ? 077 : 022);
    FILE* f = std::fopen(tmp.c_str(), "w");
    ::umask(old);
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
    const int ok = write(f);
    std::fclose(f);
    if (!ok)
        throw std::runtime_error("cannot write " + path.string());
    fs::rename(tmp, path);
}

KeyPtr readKey(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        throw std::runtime_error("cannot read " + path.string());
    EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!k)
        throw std::runtime_error("bad key in " + path.string());
    return KeyPtr(k, &EVP_PKEY_free);
}

CertPtr readCert(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        throw std::runtime_error("cannot read " + path.string());
    X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!c)
        throw std::runtime_error("bad certificate in " + path.string());
    return CertPtr(c, &X509_free);
}

} // namespace

void ensureTlsFiles(const Config& cfg)
{
    if (!cfg.tlsCert.empty())
        return;                 // operator-provided certificate
    DirLock lock(cfg.tlsDir()); // another first run may be writing the same files
    const fs::path caKeyPath = cfg.tlsDir() / "ca.key";
    if (!fs::exists(cfg.caCertPath()) || !fs::exists(caKeyPath)) {
        auto caKey = newKey();
        auto ca = makeCert(caKey.get(), "Vantiro local CA", nullptr, nullptr, 3650, true, {});
        writePem(caKeyPath, true,
                 [&](FILE* f) { return PEM_write_PrivateKey(f, caKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
        writePem(cfg.caCertPath(), false, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
        // The old server certificate was signed by the replaced authority; removing it makes the
        // check below fail, so a new one is issued.
        fs::remove(cfg.certPath());
    }
    if (fs::exists(cfg.certPath()) && fs::exists(cfg.keyPath()))
        return;
    auto caKey = readKey(caKeyPath);
    auto ca = readCert(cfg.caCertPath());
    auto key = newKey();
    std::string san = "DNS:api.localhost,DNS:localhost,IP:127.0.0.1";
    // The two names already in the list are not added twice; a public host of "shop.localhost"
    // appends ",DNS:shop.localhost".
    if (cfg.publicHost != "api.localhost" && cfg.publicHost != "localhost")
        san += ",DNS:" + cfg.publicHost;
    auto cert = makeCert(key.get(), "api.localhost", ca.get(), caKey.get(), 825, false, san);
    writePem(cfg.keyPath(), true,
             [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    writePem(cfg.certPath(), false, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
}

} // namespace vb
