#pragma once

// The strict side of Ed25519 signature checking. OpenSSL checks the
// verification equation, but it accepts some signatures that a strict
// verifier must refuse (small-order keys and commitments) and reports every
// failure alike; these checks run first so that each kind of fault is named.

#include <cstdint>
#include <span>

namespace vorlen::ed25519 {

using PointBytes = std::span<const std::uint8_t, 32>;
using SignatureBytes = std::span<const std::uint8_t, 64>;

// True when `encoded` is the RFC 8032 encoding of a curve point: y below
// 2^255 - 19, x recoverable from y, and no sign bit on x = 0.
bool is_point(PointBytes encoded);

// True when `encoded` is a point whose multiple by the cofactor 8 is the
// neutral element. Points that do not decode are not of small order.
bool is_small_order(PointBytes encoded);

// True when the little-endian scalar is below the group order L.
bool is_canonical_scalar(PointBytes scalar);

// The plain Ed25519 verification equation (no context, no prehash) over
// `message`, checked by OpenSSL.
bool equation_holds(PointBytes public_key, SignatureBytes signature, std::span<const std::uint8_t> message);

}  // namespace vorlen::ed25519
