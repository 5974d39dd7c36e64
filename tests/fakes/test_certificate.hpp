#pragma once
// A self-signed certificate for one made-up host name, for https fakes: the
// client trusts it through Settings::ca_file and reaches the fake through a
// name mapping (Settings::resolve).
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_home.hpp"
#include "util/subprocess.hpp"

namespace kavra::testing {

class TestCertificate {
 public:
  explicit TestCertificate(const std::string& host = "kestrow.test") : host_(host) {
    auto made = run_subprocess({.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=" + host,
                                         "-addext", "subjectAltName=DNS:" + host, "-keyout", key().string(), "-out",
                                         cert().string()}});
    ok_ = made && made->ok() && std::filesystem::exists(cert());
  }
  bool ok() const { return ok_; }
  const std::string& host() const { return host_; }
  std::filesystem::path cert() const { return dir_ / "cert.pem"; }
  std::filesystem::path key() const { return dir_ / "key.pem"; }
  // Settings::resolve entry sending `host_:port` to 127.0.0.1.
  std::string resolve(int port) const { return host_ + ":" + std::to_string(port) + ":127.0.0.1"; }

 private:
  std::string host_;
  test::TempDir dir_;
  bool ok_ = false;
};

}  // namespace kavra::testing
