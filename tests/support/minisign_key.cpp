/*
 * Makes a minisign key pair in a temporary folder by running the minisign program, then signs byte
 * strings with it. Each signing writes the bytes to one fixed payload file and reads the signature
 * file back. Both keys and signatures are returned as Base64 of the files' whole text.
 */
#include "support/minisign_key.h"

#include <stdexcept>

#include "common/base64.h"
#include "support/run_program.h"

namespace vorlen::testing {

MinisignKey::MinisignKey() {
    // -W leaves the secret key without a password, so signing needs no input.
    auto made = run_program(
        {"/usr/bin/minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
    if (made.exit_code != 0) throw std::runtime_error("minisign -G failed: " + made.err);
    public_key_base64_ = encode_base64(read_file(dir_ / "key.pub"));
}

std::string MinisignKey::sign(const std::string& bytes, bool legacy, const std::string& trusted_comment) const {
    // Every call reuses the same payload and signature files in dir_, so calls on one key must not
    // overlap.
    write_file(dir_ / "payload", bytes);
    std::vector<std::string> argv{"/usr/bin/minisign",
                                  "-S",
                                  "-s",
                                  (dir_ / "key.sec").string(),
                                  "-m",
                                  (dir_ / "payload").string(),
                                  "-x",
                                  (dir_ / "payload.sig").string(),
                                  "-t",
                                  trusted_comment};
    // -l makes a legacy signature instead of a prehashed one.
    if (legacy) argv.push_back("-l");
    auto signed_ = run_program(argv);
    if (signed_.exit_code != 0) throw std::runtime_error("minisign -S failed: " + signed_.err);
    return encode_base64(read_file(dir_ / "payload.sig"));
}

}  // namespace vorlen::testing
