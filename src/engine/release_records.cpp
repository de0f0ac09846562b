/*
 * Writes an Envelope back out as compact JSON and names chunk encodings for output.
 * append_json_string escapes each string, so the payload and signature read back unchanged from
 * the written text.
 */
#include "engine/release_records.h"

namespace vorlen {
namespace {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The switch is on c but the range test uses byte, so the UTF-8 bytes 0x80 and above never
        // reach the escape branch and pass through as written.
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kDigits[byte >> 4];
                    out += kDigits[byte & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

std::string_view chunk_encoding_name(ChunkEncoding encoding) {
    // Any value other than zstd is named "raw".
    return encoding == ChunkEncoding::zstd ? "zstd" : "raw";
}

std::string serialize_envelope(const Envelope& envelope) {
    std::string out;
    out.reserve(envelope.payload.size() + envelope.signature.size() + 32);
    out += "{\"payload\":";
    append_json_string(out, envelope.payload);
    out += ",\"signature\":";
    append_json_string(out, envelope.signature);
    out += '}';
    return out;
}

}  // namespace vorlen
