#include "cartridge/dump_hasher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <new>
#include <utility>

namespace {

// Each hash passes over a piece this size before the next one does, so that the piece is still
// in the processor's cache for all four.
constexpr std::size_t kCachedPiece = std::size_t(128) << 10;

// The library is set up once, without reading the system's OpenSSL configuration: the digests
// need none, and reading it leaves per-thread error state behind on whichever thread hashes
// first, which may end just as the program does.
void setUpLibrary()
{
    static const bool setUp = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    (void)setUp;
}

void begin(EVP_MD_CTX *context, const EVP_MD *digest)
{
    if (!context || EVP_DigestInit_ex(context, digest, nullptr) != 1)
        throw std::bad_alloc();
}

} // namespace

void DumpHasher::FreeContext::operator()(EVP_MD_CTX *context) const
{
    EVP_MD_CTX_free(context);
}

DumpHasher::DumpHasher()
{
    setUpLibrary();
    md5_.reset(EVP_MD_CTX_new());
    sha1_.reset(EVP_MD_CTX_new());
    sha256_.reset(EVP_MD_CTX_new());
    reset();
}

DumpHasher::~DumpHasher() = default;
DumpHasher::DumpHasher(DumpHasher &&) noexcept = default;
DumpHasher &DumpHasher::operator=(DumpHasher &&) noexcept = default;

void DumpHasher::reset()
{
    crc_ = 0;
    size_ = 0;
    begin(md5_.get(), EVP_md5());
    begin(sha1_.get(), EVP_sha1());
    begin(sha256_.get(), EVP_sha256());
}

void DumpHasher::addData(const uint8_t *data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return;
    for (std::size_t done = 0; done < size;) {
        const std::size_t piece = std::min(size - done, kCachedPiece);
        const uint8_t *const at = data + done;
        crc_ = uint32_t(crc32_z(crc_, at, piece));
        EVP_DigestUpdate(md5_.get(), at, piece);
        EVP_DigestUpdate(sha1_.get(), at, piece);
        EVP_DigestUpdate(sha256_.get(), at, piece);
        done += piece;
    }
    size_ += size;
}

// The digest of what was fed so far; the running context goes on.
QByteArray DumpHasher::hexDigest(const Context &context)
{
    const Context copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context.get()) != 1
        || EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
        throw std::bad_alloc();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex().toUpper();
}

QByteArray DumpHasher::md5Hex() const
{
    return hexDigest(md5_);
}

QByteArray DumpHasher::sha1Hex() const
{
    return hexDigest(sha1_);
}

QByteArray DumpHasher::sha256Hex() const
{
    return hexDigest(sha256_);
}
