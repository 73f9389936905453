// The few digests and encodings the authentication checks need, from
// OpenSSL.
#pragma once

#include <string>
#include <string_view>

namespace ptzd {

// Raw digests (20 and 16 bytes).
[[nodiscard]] std::string sha1(std::string_view data);
[[nodiscard]] std::string md5(std::string_view data);
[[nodiscard]] std::string hex(std::string_view bytes);

[[nodiscard]] std::string base64_encode(std::string_view bytes);
// False when `text` is not base64.
[[nodiscard]] bool base64_decode(std::string_view text, std::string& bytes);

// `count` bytes from the system's random source.
[[nodiscard]] std::string random_bytes(std::size_t count);

// Compares without leaking where the first difference is.
[[nodiscard]] bool same_secret(std::string_view a, std::string_view b);

}  // namespace ptzd
