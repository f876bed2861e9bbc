/*
 * Builds a throw-away certificate authority and a server certificate it signs, both on P-256 keys,
 * and writes them as three PEM files. MakeCertificates first makes and self-signs the CA, because
 * the server certificate takes its issuer name and authority key identifier from that finished CA.
 * It then fills in the server certificate, signs it with the CA's key, and writes the files. Each
 * OpenSSL failure that the code checks goes through Fail, which throws std::runtime_error with
 * OpenSSL's error text attached.
 */
#include "testsite/certs.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace pelun::testsite {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  // Takes the earliest error still queued in OpenSSL and cuts its text to fit the 256-byte buffer.
  char buf[256] = {0};
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error("test certificates: " + what + ": " + buf);
}

KeyPtr NewKey() {
  // An elliptic-curve key on the P-256 curve; a null result means generation failed and becomes an
  // exception.
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) Fail("key generation");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  // The nodb context resolves values such as "hash" and "keyid:always" from the two certificates
  // alone; for the self-signed CA, subject and issuer are the same certificate.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) Fail(std::string("extension ") + value);
  // X509_add_ext adds a copy of the extension, so the local one is freed straight after.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509Ptr NewCert(EVP_PKEY* key, const char* commonName) {
  X509Ptr cert(X509_new());
  if (!cert) Fail("X509_new");
  // The version value 2 means X.509 v3, the version that carries extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the random 128-bit serial a positive ASN.1 INTEGER.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from one day before now until thirty days after it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Pelun test site"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

void WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  // When cert is null the key is written instead, unencrypted; the file is closed before Fail
  // throws, so a failed write leaves no handle open.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("test certificates: cannot write " + path.string());
  const bool ok =
      cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  if (!ok) Fail("writing " + path.string());
}

}  // namespace

Certificates MakeCertificates(const std::filesystem::path& workDir) {
  std::filesystem::create_directories(workDir);
  Certificates c;
  c.caKey = NewKey();
  c.caCert = NewCert(c.caKey.get(), "Pelun test CA");
  // The issuer name equals the subject name: the CA signs itself.
  X509_set_issuer_name(c.caCert.get(), X509_get_subject_name(c.caCert.get()));
  AddExtension(c.caCert.get(), c.caCert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(c.caCert.get(), c.caCert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The CA needs its own subject key identifier before the server certificate is built, because
  // that certificate's keyid:always authority identifier is copied from it.
  AddExtension(c.caCert.get(), c.caCert.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(c.caCert.get(), c.caKey.get(), EVP_sha256()) == 0) Fail("signing the CA");

  c.serverKey = NewKey();
  c.serverCert = NewCert(c.serverKey.get(), "www.kaigokensaku.mhlw.go.jp");
  X509_set_issuer_name(c.serverCert.get(), X509_get_subject_name(c.caCert.get()));
  AddExtension(c.serverCert.get(), c.caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(c.serverCert.get(), c.caCert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(c.serverCert.get(), c.caCert.get(), NID_ext_key_usage, "serverAuth");
  // The alternative names let the certificate match the site's host name, localhost, and both the
  // IPv4 and IPv6 loopback addresses.
  AddExtension(c.serverCert.get(), c.caCert.get(), NID_subject_alt_name,
               "DNS:www.kaigokensaku.mhlw.go.jp,DNS:localhost,IP:127.0.0.1,IP:::1");
  AddExtension(c.serverCert.get(), c.caCert.get(), NID_subject_key_identifier, "hash");
  AddExtension(c.serverCert.get(), c.caCert.get(), NID_authority_key_identifier, "keyid:always");
  if (X509_sign(c.serverCert.get(), c.caKey.get(), EVP_sha256()) == 0) Fail("signing the server");

  c.caFile = workDir / "ca.pem";
  c.serverFile = workDir / "server.pem";
  c.keyFile = workDir / "server-key.pem";
  // The PEM files are written only after both certificates have been signed.
  WritePem(c.caFile, c.caCert.get(), nullptr);
  WritePem(c.serverFile, c.serverCert.get(), nullptr);
  WritePem(c.keyFile, nullptr, c.serverKey.get());
  return c;
}

}  // namespace pelun::testsite
