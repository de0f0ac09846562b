#include "context/security_policy.h"

#include <gtest/gtest.h>

namespace vorlen::context {
namespace {

TEST(SecurityPolicy, AdmitsTheContentHostForImagesOnly) {
    EXPECT_EQ(make_content_security_policy("https://cdn.example.net"),
              "default-src 'self'; img-src 'self' data: https://cdn.example.net; style-src 'self' 'unsafe-inline'; "
              "script-src 'self'; connect-src ipc: vorlen://localhost; object-src 'none'; frame-src 'none'");
}

TEST(SecurityPolicy, BuiltinPolicyUsesTheBuildsHttpsContentOrigin) {
    std::string_view origin = content_origin();
    EXPECT_TRUE(origin.starts_with("https://")) << origin;
    EXPECT_FALSE(origin.ends_with("/")) << origin;
    EXPECT_EQ(origin.find('/', 8), std::string_view::npos) << "an origin carries no path: " << origin;
    SecuritySettings settings = builtin_security_settings();
    EXPECT_EQ(settings.policy, make_content_security_policy(origin));
    EXPECT_TRUE(settings.extend_policy_with_hashes);
}

TEST(PolicyHeader, AppendsHashesToTheirDirectives) {
    const std::string policy = make_content_security_policy("https://cdn.example.net");
    const CspHash script{CspHashKind::script, "'sha256-script='"};
    const CspHash style{CspHashKind::style, "'sha256-style='"};

    EXPECT_EQ(make_policy_header(policy, {}), policy);

    const CspHash only_script[] = {script};
    EXPECT_EQ(make_policy_header(policy, only_script),
              "default-src 'self'; img-src 'self' data: https://cdn.example.net; style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'sha256-script='; connect-src ipc: vorlen://localhost; object-src 'none'; "
              "frame-src 'none'");

    // The style hash would switch off 'unsafe-inline', which the page's
    // inline style attributes need; it is left out.
    const CspHash both[] = {script, style, script};
    EXPECT_EQ(make_policy_header(policy, both),
              "default-src 'self'; img-src 'self' data: https://cdn.example.net; "
              "style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-script=' 'sha256-script='; "
              "connect-src ipc: vorlen://localhost; object-src 'none'; frame-src 'none'");
}

TEST(PolicyHeader, CreatesMissingDirectivesWithSelfFirst) {
    const CspHash hashes[] = {{CspHashKind::script, "'sha256-a='"}, {CspHashKind::style, "'sha256-b='"}};
    EXPECT_EQ(make_policy_header(" default-src 'none' ;;  script-src  https://x.test ", hashes),
              "default-src 'none'; script-src 'self' https://x.test 'sha256-a='; style-src 'self' 'sha256-b='");
}

}  // namespace
}  // namespace vorlen::context
