/*
 * Wraps OpenSSL so that the rest of ptzd handles digests, base64 text and random bytes as
 * std::string. Raw bytes travel in strings too and may hold zeros, so they go through hex() or
 * base64_encode() before they are put into text. A digest or random source that fails throws
 * std::runtime_error, while malformed base64 is an ordinary false.
 */
#include "ptzd/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace ptzd {
namespace {

std::string digest(const EVP_MD* type, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out, &size, type, nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  return {reinterpret_cast<const char*>(out), size};
}

}  // namespace

std::string sha1(std::string_view data) { return digest(EVP_sha1(), data); }
std::string md5(std::string_view data) { return digest(EVP_md5(), data); }

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text += digits[value >> 4];
    text += digits[value & 15];
  }
  return text;
}

std::string base64_encode(std::string_view bytes) {
  // Four characters for every three bytes begun, plus the NUL EVP_EncodeBlock appends: 4 bytes
  // make 2 groups, so 8 characters in a buffer of 9.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int size = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<int>(bytes.size()));
  return {reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(size)};
}

bool base64_decode(std::string_view text, std::string& bytes) {
  std::string clean;
  for (const char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      clean += c;
    }
  }
  // Counted after the whitespace is gone. Refusing empty text here is what lets back() be called
  // below, and `bytes` stays untouched on every false.
  if (clean.empty() || clean.size() % 4 != 0 || clean.size() > 4096) {
    return false;
  }
  std::vector<unsigned char> out(clean.size() / 4 * 3 + 1);
  const int size = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                   static_cast<int>(clean.size()));
  if (size < 0) {
    return false;
  }
  // EVP_DecodeBlock counts the padding as zero bytes.
  auto length = static_cast<std::size_t>(size);
  // One '=' stands for one byte too many: "TWE=" decodes to 3 and is cut to 2, "TQ==" to 1.
  if (clean.back() == '=') {
    --length;
    if (clean[clean.size() - 2] == '=') {
      --length;
    }
  }
  bytes.assign(reinterpret_cast<const char*>(out.data()), length);
  return true;
}

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return bytes;
}

bool same_secret(std::string_view a, std::string_view b) {
  // The sizes must match first, as CRYPTO_memcmp reads a.size() bytes from both.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ptzd
