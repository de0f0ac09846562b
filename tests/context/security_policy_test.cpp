/*
 * Tests the content security policy text for a content origin, the header that adds source hashes
 * to that policy, and apply_policy, which fills nonce markers in a page and admits each nonce in
 * the header. The header appends script hashes to script-src and leaves a style hash out while
 * style-src holds 'unsafe-inline'. apply_policy draws one nonce per marker from its NonceSource,
 * numbering script markers before style markers, and returns an error when the source fails.
 */
#include "context/security_policy.h"

#include <gtest/gtest.h>

#include <set>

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
    // The built-in settings hold exactly the policy made for content_origin() and ask for hashes
    // to be added to it.
    EXPECT_EQ(settings.policy, make_content_security_policy(origin));
    EXPECT_TRUE(settings.extend_policy_with_hashes);
}

TEST(PolicyHeader, AppendsHashesToTheirDirectives) {
    const std::string policy = make_content_security_policy("https://cdn.example.net");
    const CspHash script{CspHashKind::script, "'sha256-script='"};
    const CspHash style{CspHashKind::style, "'sha256-style='"};

    // An empty hash list gives back the policy unchanged.
    EXPECT_EQ(make_policy_header(policy, {}), policy);

    const CspHash only_script[] = {script};
    EXPECT_EQ(make_policy_header(policy, only_script),
              "default-src 'self'; img-src 'self' data: https://cdn.example.net; style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'sha256-script='; connect-src ipc: vorlen://localhost; object-src 'none'; "
              "frame-src 'none'");

    // The style hash would switch off 'unsafe-inline', which the page's
    // inline style attributes need; it is left out.
    const CspHash both[] = {script, style, script};
    // Hashes go in input order and duplicates are kept, so the repeated script hash appears twice.
    EXPECT_EQ(make_policy_header(policy, both),
              "default-src 'self'; img-src 'self' data: https://cdn.example.net; "
              "style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-script=' 'sha256-script='; "
              "connect-src ipc: vorlen://localhost; object-src 'none'; frame-src 'none'");
}

TEST(PolicyHeader, CreatesMissingDirectivesWithSelfFirst) {
    const CspHash hashes[] = {{CspHashKind::script, "'sha256-a='"}, {CspHashKind::style, "'sha256-b='"}};
    // Padding spaces, doubled spaces and the empty directive between ";;" are dropped. The
    // existing script-src gains 'self' before its source, and the missing style-src is appended as
    // 'self' plus its hash.
    EXPECT_EQ(make_policy_header(" default-src 'none' ;;  script-src  https://x.test ", hashes),
              "default-src 'none'; script-src 'self' https://x.test 'sha256-a='; style-src 'self' 'sha256-b='");
}

// Counts up from 1, so each case shows which marker got which nonce.
NonceSource counting_nonces() {
    // Each call returns a new lambda whose mutable counter starts at 0, so every source numbers
    // its own sequence.
    return [next = std::uint64_t{0}]() mutable -> Expected<std::uint64_t> { return ++next; };
}

TEST(NonceMarkers, EachMarkerGetsItsOwnNonceAdmittedByItsDirective) {
    const CspHash script_hash{CspHashKind::script, "'sha256-s='"};
    const CspHash style_hash{CspHashKind::style, "'sha256-t='"};
    const std::string script = "<script nonce=\"{{vorlen:script-nonce}}\">";
    const std::string style = "<style nonce=\"{{vorlen:style-nonce}}\">";
    struct Case {
        std::string name;
        std::string policy;
        std::vector<CspHash> hashes;
        std::string html;
        std::string expected_html;
        std::string expected_header;
    };
    // In the third case the style marker comes first in the page but gets nonce 2, because script
    // markers are numbered first. In the fifth case the marker is still replaced, but neither the
    // nonce nor the hash is added beside 'unsafe-inline'.
    const Case cases[] = {
        {"no marker: the page and the hashes only",
         "script-src 'self'",
         {script_hash},
         "<p>",
         "<p>",
         "script-src 'self' 'sha256-s='"},
        {"two script markers, then the hash",
         "default-src 'none'; script-src 'self'",
         {script_hash},
         script + script,
         "<script nonce=\"1\"><script nonce=\"2\">",
         "default-src 'none'; script-src 'self' 'nonce-1' 'nonce-2' 'sha256-s='"},
        {"script nonces first, then style nonces",
         "script-src 'self'; style-src 'self'",
         {style_hash},
         style + script,
         "<style nonce=\"2\"><script nonce=\"1\">",
         "script-src 'self' 'nonce-1'; style-src 'self' 'nonce-2' 'sha256-t='"},
        {"a missing directive is made with 'self' first",
         "default-src 'self'",
         {},
         script,
         "<script nonce=\"1\">",
         "default-src 'self'; script-src 'self' 'nonce-1'"},
        {"'unsafe-inline' stays in force: marker replaced, nothing added",
         "style-src 'self' 'unsafe-inline'",
         {style_hash},
         style,
         "<style nonce=\"1\">",
         "style-src 'self' 'unsafe-inline'"},
        {"a marker cut short is no marker",
         "script-src 'self'",
         {},
         "{{vorlen:script-nonce}",
         "{{vorlen:script-nonce}",
         "script-src 'self'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh counting source, so numbering restarts at 1.
        Expected<PolicedPage> page = apply_policy(c.policy, c.hashes, c.html, counting_nonces());
        ASSERT_TRUE(page) << page.error().text();
        EXPECT_EQ(page.value().html, c.expected_html);
        EXPECT_EQ(page.value().header, c.expected_header);
    }
}

TEST(NonceMarkers, SystemNoncesDifferAndAFailingSourceIsAnError) {
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 16; ++i) {
        Expected<std::uint64_t> nonce = system_nonce();
        ASSERT_TRUE(nonce) << nonce.error().text();
        seen.insert(nonce.value());
    }
    // Sixteen draws must give sixteen distinct values; the set's size reveals any repeat.
    EXPECT_EQ(seen.size(), 16u);

    NonceSource failing = []() -> Expected<std::uint64_t> { return Error("no randomness"); };
    Expected<PolicedPage> page = apply_policy("script-src 'self'", {}, "{{vorlen:script-nonce}}", failing);
    ASSERT_FALSE(page);
    // The source's error text is kept and prefixed with what was being attempted.
    EXPECT_EQ(page.error().text(), "Cannot make a nonce for the page: no randomness");
    // Without a marker the source is never asked.
    EXPECT_TRUE(apply_policy("script-src 'self'", {}, "<p>", failing));
}

}  // namespace
}  // namespace vorlen::context
