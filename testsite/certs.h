// A throw-away certificate authority and a server certificate signed by it,
// made with OpenSSL at start-up. Nothing here is ever committed.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>

namespace pelun::testsite {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

struct Certificates {
  X509Ptr caCert;
  KeyPtr caKey;
  X509Ptr serverCert;  // for www.kaigokensaku.mhlw.go.jp, localhost, 127.0.0.1, ::1
  KeyPtr serverKey;
  std::filesystem::path caFile;      // workDir/ca.pem
  std::filesystem::path serverFile;  // workDir/server.pem (certificate)
  std::filesystem::path keyFile;     // workDir/server-key.pem
};

// Makes both certificates and writes them as PEM into `workDir` (created when
// missing). Throws std::runtime_error on failure.
Certificates MakeCertificates(const std::filesystem::path& workDir);

}  // namespace pelun::testsite
