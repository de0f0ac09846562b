/*
 * Decodes Ed25519 points and checks them with plain modular arithmetic on OpenSSL big numbers,
 * leaving only the verification equation itself to OpenSSL's EVP interface. Each public check
 * builds its own Field, which works out p, d and sqrt(-1) once. Every arithmetic helper returns a
 * null Bn on failure and passes null operands through, so a chain of operations needs one check at
 * its end. decode recovers x from y, and is_small_order doubles the decoded point three times,
 * which multiplies it by 8.
 */
#include "net/ed25519_strict.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace vorlen::ed25519 {
namespace {

struct BnDeleter {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct CtxDeleter {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bn bn() { return Bn(BN_new()); }

// Reads `size` bytes as a little-endian number; null when OpenSSL cannot allocate it.
Bn bn_le(const std::uint8_t* bytes, int size) { return Bn(BN_lebin2bn(bytes, size, nullptr)); }

// Arithmetic modulo p = 2^255 - 19 on OpenSSL's big numbers. Speed does not
// matter here: a handful of points are decoded per release.
class Field {
public:
    // Any failed step leaves ok_ false; decode checks ok() before it uses p, d or sqrt(-1).
    Field() : ctx_(BN_CTX_new()), p_(bn()), d_(bn()), sqrt_m1_(bn()), ok_(ctx_ != nullptr) {
        ok_ = ok_ && p_ && d_ && sqrt_m1_;
        if (!ok_) return;
        ok_ = BN_set_bit(p_.get(), 255) && BN_sub_word(p_.get(), 19);
        // d = -121665 / 121666
        Bn num = from_word(121665);
        Bn den = from_word(121666);
        ok_ = ok_ && num && den;
        if (!ok_) return;
        // num becomes p - 121665, which is -121665 modulo p, and is then multiplied by the inverse
        // of 121666 to give d.
        ok_ = BN_mod_sub(num.get(), p_.get(), num.get(), p_.get(), ctx_.get()) &&
              BN_mod_inverse(den.get(), den.get(), p_.get(), ctx_.get()) != nullptr &&
              BN_mod_mul(d_.get(), num.get(), den.get(), p_.get(), ctx_.get());
        // sqrt(-1) = 2^((p - 1) / 4)
        Bn exponent = copy(p_);
        Bn two = from_word(2);
        // (p - 1) / 4 is taken by subtracting one and shifting right by two, which is exact
        // because p - 1 = 2^255 - 20 is divisible by 4.
        ok_ = ok_ && exponent && two && BN_sub_word(exponent.get(), 1) &&
              BN_rshift(exponent.get(), exponent.get(), 2) &&
              BN_mod_exp(sqrt_m1_.get(), two.get(), exponent.get(), p_.get(), ctx_.get());
    }

    bool ok() const { return ok_; }
    const BIGNUM* p() const { return p_.get(); }
    const BIGNUM* d() const { return d_.get(); }
    const BIGNUM* sqrt_m1() const { return sqrt_m1_.get(); }

    Bn from_word(BN_ULONG w) const {
        Bn r = bn();
        if (r && !BN_set_word(r.get(), w)) r.reset();
        return r;
    }
    Bn copy(const Bn& a) const { return Bn(BN_dup(a.get())); }

    Bn mul(const BIGNUM* a, const BIGNUM* b) const { return apply(BN_mod_mul, a, b); }
    Bn add(const BIGNUM* a, const BIGNUM* b) const { return apply(BN_mod_add, a, b); }
    Bn sub(const BIGNUM* a, const BIGNUM* b) const { return apply(BN_mod_sub, a, b); }
    Bn div(const BIGNUM* a, const BIGNUM* b) const {
        Bn inverse = bn();
        // b = 0 has no inverse modulo p, so the division then yields null.
        if (!inverse || BN_mod_inverse(inverse.get(), b, p_.get(), ctx_.get()) == nullptr) return nullptr;
        return mul(a, inverse.get());
    }
    Bn pow(const BIGNUM* a, const BIGNUM* e) const { return apply(BN_mod_exp, a, e); }

private:
    template <typename Op>
    Bn apply(Op op, const BIGNUM* a, const BIGNUM* b) const {
        // A null operand from an earlier failed step yields null without calling OpenSSL, so a
        // failure flows to the end of a chain of calls.
        if (!a || !b) return nullptr;
        Bn r = bn();
        if (!r || !op(r.get(), a, b, p_.get(), ctx_.get())) return nullptr;
        return r;
    }

    std::unique_ptr<BN_CTX, CtxDeleter> ctx_;
    Bn p_, d_, sqrt_m1_;
    bool ok_;
};

struct Point {
    Bn x, y;
};

// RFC 8032 section 5.1.3.
std::optional<Point> decode(const Field& f, PointBytes encoded) {
    if (!f.ok()) return std::nullopt;
    std::array<std::uint8_t, 32> y_bytes{};
    std::copy(encoded.begin(), encoded.end(), y_bytes.begin());
    // The top bit of the last byte carries the parity of x; once it is cleared, the remaining 255
    // bits are y.
    const bool sign = (y_bytes[31] & 0x80) != 0;
    y_bytes[31] &= 0x7f;
    Bn y = bn_le(y_bytes.data(), 32);
    // A y of p or more is not a canonical encoding and is refused.
    if (!y || BN_cmp(y.get(), f.p()) >= 0) return std::nullopt;

    Bn one = f.from_word(1);
    Bn y2 = f.mul(y.get(), y.get());
    // u = y^2 - 1 and v = d y^2 + 1; x^2 must equal u / v for the point to lie on the curve.
    Bn u = f.sub(y2.get(), one.get());
    Bn v = f.add(f.mul(f.d(), y2.get()).get(), one.get());
    // x = u v^3 (u v^7)^((p - 5) / 8)
    Bn v3 = f.mul(f.mul(v.get(), v.get()).get(), v.get());
    Bn v7 = f.mul(f.mul(v3.get(), v3.get()).get(), v.get());
    Bn exponent = Bn(BN_dup(f.p()));
    // (p - 5) / 8 is computed as subtract 5 then shift right by 3, which is exact since p - 5 =
    // 2^255 - 24.
    if (!exponent || !BN_sub_word(exponent.get(), 5) || !BN_rshift(exponent.get(), exponent.get(), 3))
        return std::nullopt;
    Bn x = f.mul(f.mul(u.get(), v3.get()).get(), f.pow(f.mul(u.get(), v7.get()).get(), exponent.get()).get());
    Bn zero = f.from_word(0);
    Bn vx2 = f.mul(v.get(), f.mul(x.get(), x.get()).get());
    Bn minus_u = f.sub(zero.get(), u.get());
    // Any null from the chain of calls above shows up here.
    if (!x || !vx2 || !minus_u) return std::nullopt;
    // If v x^2 equals u, x is already a root. If it equals -u, multiplying by sqrt(-1) corrects
    // it. Otherwise no x exists and y is not on the curve.
    if (BN_cmp(vx2.get(), u.get()) != 0) {
        if (BN_cmp(vx2.get(), minus_u.get()) != 0) return std::nullopt;
        x = f.mul(x.get(), f.sqrt_m1());
        if (!x) return std::nullopt;
    }
    // x = 0 has a single encoding, so a set sign bit together with it is refused.
    if (BN_is_zero(x.get()) && sign) return std::nullopt;
    // Picks whichever of x and p - x has the parity the sign bit asks for; for example, a sign bit
    // of 1 with an even x gives the odd p - x.
    if (BN_is_odd(x.get()) != sign) x = f.sub(zero.get(), x.get());
    if (!x) return std::nullopt;
    return Point{std::move(x), std::move(y)};
}

// The complete twisted Edwards addition (a = -1), used for doubling.
std::optional<Point> twice(const Field& f, const Point& a) {
    Bn one = f.from_word(1);
    Bn xx = f.mul(a.x.get(), a.x.get());
    Bn yy = f.mul(a.y.get(), a.y.get());
    Bn xy = f.mul(a.x.get(), a.y.get());
    Bn dxxyy = f.mul(f.d(), f.mul(xx.get(), yy.get()).get());
    Bn x = f.div(f.add(xy.get(), xy.get()).get(), f.add(one.get(), dxxyy.get()).get());
    Bn y = f.div(f.add(yy.get(), xx.get()).get(), f.sub(one.get(), dxxyy.get()).get());
    if (!x || !y) return std::nullopt;
    return Point{std::move(x), std::move(y)};
}

}  // namespace

bool is_point(PointBytes encoded) {
    // A fresh Field on each call, so separate calls share no big-number state.
    const Field f;
    return decode(f, encoded).has_value();
}

bool is_small_order(PointBytes encoded) {
    const Field f;
    auto point = decode(f, encoded);
    // Three doublings give 8 times the point; a failure at any step leaves point empty, which ends
    // the loop.
    for (int i = 0; point && i < 3; ++i) point = twice(f, *point);
    // The neutral element is (0, 1); a point that did not decode is reported as not of small
    // order.
    return point && BN_is_zero(point->x.get()) && BN_is_one(point->y.get());
}

bool is_canonical_scalar(PointBytes scalar) {
    // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
    static constexpr std::array<std::uint8_t, 32> kOrder = {
        0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    // Compares from the most significant byte down, and the first differing byte decides; a scalar
    // equal to L is not below it and reaches the final false.
    for (int i = 31; i >= 0; --i) {
        if (scalar[i] != kOrder[i]) return scalar[i] < kOrder[i];
    }
    return false;
}

bool equation_holds(PointBytes public_key, SignatureBytes signature, std::span<const std::uint8_t> message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // A key OpenSSL refuses to build, or a failed allocation, counts as the equation not holding.
    if (!key || !ctx) return false;
    const bool holds =
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    // A refused signature leaves entries in this thread's OpenSSL error
    // queue; they must not surface in a later, unrelated call.
    ERR_clear_error();
    return holds;
}

}  // namespace vorlen::ed25519
