/*
 * Computes SHA-256 digests through OpenSSL, in one call for bytes in memory or piece by piece for
 * a file, and formats a digest as text. A failure in memory hashing ends the process, while
 * hash_file returns nothing and leaves the decision to its caller.
 */
#include "runtime/startup/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/process.h"
#include "runtime/startup/console.h"

namespace orv::startup {
namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Sha256 hash_swf_bytes(std::span<const std::uint8_t> bytes) {
  Sha256 out{};
  unsigned int length = 0;
  // Cannot fail for SHA-256 short of the library being unusable.
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1) {
    fatal_error("SHA-256 is not available");
    platform::end_process(1);
  }
  return out;
}

std::optional<Sha256> hash_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) return std::nullopt;
    // A short read means the end or an error, which ferror tells apart below. A file of exactly 1
    // MiB takes a second read that returns 0.
    if (n < buffer.size()) break;
  }
  if (std::ferror(file.get())) return std::nullopt;
  Sha256 out{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1) return std::nullopt;
  return out;
}

std::string hex_string(const Sha256& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : digest) {
    // The byte 175 splits into 10 and 15 and gives "af".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace orv::startup
