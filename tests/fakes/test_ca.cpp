/*
 * Makes the keys and certificates that let tests speak TLS to a local server. An authority signs
 * itself first and then signs the server certificate; each is turned into PEM text, and that text
 * is written to files for code that takes paths. OpenSSL objects are held by unique_ptr, so a
 * failing step can throw without leaking them. One static pointer holds the result for the
 * process, and an exit handler deletes the files.
 */
#include "fakes/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace fakes {
namespace {

// One deleter for several OpenSSL types: the pointer's type picks the overload, so each object
// reaches its own free function.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// X509_add_ext stores a copy, so `ext` still owns and frees its object. Position -1 appends.
void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
  check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

// A certificate for `key` named `common_name`, signed by `issuer_key` (self-signed when
// `issuer` is null).
Cert new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
              long serial, const std::vector<std::pair<int, const char*>>& extensions) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // The field counts from zero: 2 means version 3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from one hour ago until seven days ahead, so a clock that is a little behind still
  // accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Corvane tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Some extension values are worked out from this context. "hash" reads the subject's public key,
  // so the key must be set before; "keyid:always" takes the issuer's key identifier, so the
  // authority must already carry one.
  X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) add_extension(cert.get(), &ctx, nid, value);
  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's length, hence the test for more than 0.
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signing");
  return cert;
}

template <class Write>
std::string pem(Write write) {
  std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
  check(bio != nullptr && write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  // `data` points into the BIO's own memory, so the text is copied into the string before `bio` is
  // freed.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string write_temp(const std::string& stem, const std::string& content) {
  // The process id keeps test processes that run side by side from overwriting each other's files.
  auto path = std::filesystem::temp_directory_path() /
              ("corvane-" + stem + "-" + std::to_string(::getpid()) + ".pem");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  check(out.good(), "writing a temporary file");
  return path.string();
}

TestCa generate() {
  Key ca_key = new_key();
  Cert ca = new_cert(ca_key.get(), "Corvane test CA", nullptr, ca_key.get(), 1,
                     {{NID_basic_constraints, "critical,CA:TRUE"},
                      {NID_key_usage, "critical,keyCertSign,cRLSign"},
                      {NID_subject_key_identifier, "hash"}});
  Key server_key = new_key();
  Cert server = new_cert(server_key.get(), "localhost", ca.get(), ca_key.get(), 2,
                         {{NID_basic_constraints, "critical,CA:FALSE"},
                          {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                          {NID_ext_key_usage, "serverAuth"},
                          {NID_subject_key_identifier, "hash"},
                          {NID_authority_key_identifier, "keyid:always"},
                          {NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost"}});
  TestCa out;
  out.ca_pem = pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
  out.server_cert_pem = pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
  out.server_key_pem = pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  out.ca_file = write_temp("test-ca", out.ca_pem);
  out.server_cert_file = write_temp("test-server-cert", out.server_cert_pem);
  out.server_key_file = write_temp("test-server-key", out.server_key_pem);
  return out;
}

}  // namespace

const TestCa& test_ca() {
  // Never destroyed, so the clean-up at exit can still read the paths.
  static const TestCa* ca = [] {
    auto* generated = new TestCa(generate());
    // atexit takes a plain function pointer, so the lambda captures nothing and reads the static
    // `ca`, which is set by the time the process exits.
    std::atexit([] {
      std::error_code ignored;
      for (const auto& file : {ca->ca_file, ca->server_cert_file, ca->server_key_file})
        std::filesystem::remove(file, ignored);
    });
    return generated;
  }();
  return *ca;
}

// The final 1 replaces a value that is already set.
void use_test_ca() { ::setenv("CORVANE_CA_FILE", test_ca().ca_file.c_str(), 1); }

}  // namespace fakes
