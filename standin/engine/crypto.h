#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessellor {

using Key = std::array<uint8_t, 32>;

// Everything the storage is protected with. With encryption, the three secrets are
// random at init and kept in the storage's config wrapped by a key derived from the
// password (scrypt); without encryption they are fixed and public.
struct StorageKeys {
    bool encrypted = false;
    Key encryption{};  // AES-256-GCM for chunks and revisions
    Key naming{};      // HMAC key for chunk names, so names reveal nothing of the content
    uint64_t gearSeed = 0;  // chunk boundaries, keyed for the same reason
};

bool RandomBytes(void* out, size_t size);

// Raw 32-byte digests.
std::string Sha256(const void* data, size_t size);
std::string HmacSha256(const Key& key, const void* data, size_t size);

class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void Update(const void* data, size_t size);
    std::string Final();  // raw 32 bytes

private:
    void* m_ctx;
};

struct ScryptParameters {
    uint64_t n = 32768;
    uint64_t r = 8;
    uint64_t p = 1;
};
bool DeriveKey(const std::string& password, const std::string& salt, const ScryptParameters& params, Key& key,
               std::string& error);

// AES-256-GCM: a random 96-bit nonce, the ciphertext and the 128-bit tag. `aad` binds the
// sealed text to where it belongs (a chunk to its name, a revision to its number).
std::string Seal(const Key& key, const std::string& aad, const void* plain, size_t size);
// False when the text was altered, belongs elsewhere or the key is wrong.
bool Unseal(const Key& key, const std::string& aad, const void* sealed, size_t size, std::string& plain);

std::string ToHex(const void* data, size_t size);
inline std::string ToHex(const std::string& raw) { return ToHex(raw.data(), raw.size()); }
bool FromHex(const std::string& hex, std::string& raw);
// The value of one hex digit (either case), -1 for any other character.
int HexValue(char c);

}  // namespace tessellor
