#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

typedef struct evp_md_ctx_st EVP_MD_CTX;

// Running CRC-32, MD5, SHA-1 and SHA-256 of a dump: the CRC from zlib, the digests from
// OpenSSL's libcrypto, which uses the processor's SHA instructions where it has them. Feed the
// data in order, whole or in pieces as it arrives; the results cover everything fed so far and
// may be asked for at any time.
class DumpHasher {
public:
    DumpHasher();
    ~DumpHasher();
    DumpHasher(DumpHasher &&) noexcept;
    DumpHasher &operator=(DumpHasher &&) noexcept;
    DumpHasher(const DumpHasher &) = delete;
    DumpHasher &operator=(const DumpHasher &) = delete;

    void addData(const uint8_t *data, std::size_t size);
    void reset();   // back to no data, for the next dump

    uint32_t crc32() const { return crc_; }
    QByteArray md5Hex() const;      // 32 upper-case hex digits
    QByteArray sha1Hex() const;     // 40 upper-case hex digits, as the cartridge table stores them
    QByteArray sha256Hex() const;   // 64 upper-case hex digits
    uint64_t size() const { return size_; }

private:
    struct FreeContext {
        void operator()(EVP_MD_CTX *context) const;
    };
    using Context = std::unique_ptr<EVP_MD_CTX, FreeContext>;

    static QByteArray hexDigest(const Context &context);

    uint32_t crc_ = 0;
    uint64_t size_ = 0;
    Context md5_;
    Context sha1_;
    Context sha256_;
};
