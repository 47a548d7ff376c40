/*
 * Wraps OpenSSL for random bytes, SHA-256 (one-shot and streaming), HMAC-SHA256, scrypt key
 * derivation, AES-256-GCM sealing and hex text. A sealed blob is a 12-byte random nonce, then
 * ciphertext as long as the plaintext, then a 16-byte tag. The additional data is authenticated
 * but not stored, so Unseal must be given the same aad that Seal had. Seal signals failure with an
 * empty string, Unseal with false.
 */
#include "crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace tessellor {
namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

}  // namespace

bool RandomBytes(void* out, size_t size)
{
    // RAND_bytes returns 1 on success; the size is cast to int for the call.
    return RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) == 1;
}

std::string Sha256(const void* data, size_t size)
{
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(static_cast<const unsigned char*>(data), size, reinterpret_cast<unsigned char*>(&digest[0]));
    return digest;
}

std::string HmacSha256(const Key& key, const void* data, size_t size)
{
    std::string digest(32, '\0');
    unsigned int length = 32;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), static_cast<const unsigned char*>(data), size,
         reinterpret_cast<unsigned char*>(&digest[0]), &length);
    return digest;
}

// Update may be called any number of times before one Final. m_ctx is cast back to EVP_MD_CTX* on
// each use.
Sha256Stream::Sha256Stream() : m_ctx(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_ctx), EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx)); }

void Sha256Stream::Update(const void* data, size_t size)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, size);
}

std::string Sha256Stream::Final()
{
    std::string digest(32, '\0');
    unsigned int length = 32;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), reinterpret_cast<unsigned char*>(&digest[0]), &length);
    return digest;
}

bool DeriveKey(const std::string& password, const std::string& salt, const ScryptParameters& params, Key& key,
               std::string& error)
{
    // 128 * N * r bytes of working memory, plus headroom.
    const uint64_t maxMemory = 128 * params.n * params.r * params.p + (16u << 20);
    if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                       salt.size(), params.n, params.r, params.p, maxMemory, key.data(), key.size()) != 1) {
        error = "the key derivation (scrypt) failed";
        return false;
    }
    return true;
}

std::string Seal(const Key& key, const std::string& aad, const void* plain, size_t size)
{
    // For example, 100 plaintext bytes give 12 + 100 + 16 = 128 bytes.
    std::string out(kNonceSize + size + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(&out[0]);
    // Each call draws a fresh random nonce, which is also the IV passed to the cipher below.
    if (!RandomBytes(bytes, kNonceSize))
        return {};
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1)
        return {};
    // The additional data goes in with a null output buffer, so it is authenticated but neither
    // encrypted nor written out.
    if (!aad.empty() &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        return {};
    // An empty plaintext skips this step and yields just the nonce and the tag.
    if (size > 0 && EVP_EncryptUpdate(ctx.get(), bytes + kNonceSize, &length,
                                      static_cast<const unsigned char*>(plain), static_cast<int>(size)) != 1)
        return {};
    // The GCM final step emits no ciphertext; it only completes the tag.
    if (EVP_EncryptFinal_ex(ctx.get(), bytes + kNonceSize + size, &length) != 1)
        return {};
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, bytes + kNonceSize + size) != 1)
        return {};
    return out;
}

bool Unseal(const Key& key, const std::string& aad, const void* sealed, size_t size, std::string& plain)
{
    plain.clear();
    // A blob shorter than 28 bytes cannot hold both the nonce and the tag.
    if (size < kNonceSize + kTagSize)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(sealed);
    const size_t textSize = size - kNonceSize - kTagSize;
    plain.resize(textSize);
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1)
        return false;
    if (!aad.empty() &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        return false;
    // Bytes are decrypted into plain before the tag has been checked.
    if (textSize > 0 && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &length,
                                          bytes + kNonceSize, static_cast<int>(textSize)) != 1)
        return false;
    // The expected tag must be set before the final step, which does the check.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                            const_cast<unsigned char*>(bytes + kNonceSize + textSize)) != 1)
        return false;
    unsigned char tail[16];
    // A tag mismatch, from a wrong key, different aad or altered bytes, clears the decrypted data
    // before returning false.
    if (EVP_DecryptFinal_ex(ctx.get(), tail, &length) != 1) {
        plain.clear();
        return false;
    }
    return true;
}

std::string ToHex(const void* data, size_t size)
{
    // Lowercase, two digits per byte, so {0x0a, 0xff} gives "0aff".
    static const char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a character that is not a hex digit.
    return -1;
}

bool FromHex(const std::string& hex, std::string& raw)
{
    // Odd lengths are refused and both letter cases are accepted; on a bad digit, raw is left
    // partly filled.
    if (hex.size() % 2 != 0)
        return false;
    raw.assign(hex.size() / 2, '\0');
    for (size_t i = 0; i < raw.size(); ++i) {
        const int hi = HexValue(hex[2 * i]);
        const int lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        raw[i] = static_cast<char>(hi * 16 + lo);
    }
    return true;
}

}  // namespace tessellor
