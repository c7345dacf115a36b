#pragma once
// A certificate authority and a server certificate generated once per test process.

#include <string>

namespace fakes {

// PEM texts and the files that hold them; the server certificate is valid for
// 127.0.0.1, ::1 and localhost and signed by the authority.
struct TestCa {
  std::string ca_pem;
  std::string ca_file;
  std::string server_cert_pem;
  std::string server_cert_file;
  std::string server_key_pem;
  std::string server_key_file;
};

// The process-wide authority; generated on first use (thread-safe), files removed at exit.
const TestCa& test_ca();

// Points CORVANE_CA_FILE at the authority so the HTTP and websocket clients trust it.
void use_test_ca();

}  // namespace fakes
