/*
 * Encrypts short secrets with AES-256-GCM under a key file kept on this machine, and opens them
 * again. The stored text is a prefix followed by the Base64 of nonce, ciphertext and tag, in that
 * order. Protecting creates the key file if there is none; opening never does. Both directions
 * feed the purpose in as authenticated data, so a text opens only under the purpose it was made
 * with. Failures return nullopt and fill the error text if the caller passed a place for it.
 */
#include "core/netbar/localsecret.h"

#include "platform/registry/keystore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nomi::core {

namespace {

// Marks a text as encrypted. Texts already stored carry it, so with a different prefix they would
// be taken for plain ones and returned undecrypted.
constexpr char kPrefix[] = "NOMIPROT1:";
// 32 bytes is the key length of AES-256, and also the exact size the key file must have.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// Reads the global errno, so it must be called before another system call can change it.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Reads the key when the file is a regular file of the right size that
// belongs to this user and nobody else may read or write.
std::optional<QByteArray> readKeyFile(const QByteArray& path, QString* error)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
    // below use the descriptor, so they describe the very file that is read, even if the path is
    // replaced meanwhile.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open the key file: %1").arg(errnoText());
        return std::nullopt;
    }
    struct stat st {};
    std::optional<QByteArray> key;
    // The mask 077 covers all group and other permissions: mode 0600 passes, while 0640 leaves 040
    // and is refused.
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = QStringLiteral("cannot read the key file: %1").arg(errnoText());
    } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        if (error)
            *error = QStringLiteral("the key file is not private to this user");
    } else if (st.st_size != kKeySize) {
        if (error)
            *error = QStringLiteral("the key file has the wrong size");
    } else {
        QByteArray bytes(kKeySize, '\0');
        qsizetype got = 0;
        // read may deliver fewer bytes than asked for, so it is repeated from the current offset.
        // An interrupted call is retried; end of file or another error ends the loop with a short
        // count, which yields no key.
        while (got < kKeySize) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(kKeySize - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        if (got == kKeySize)
            key = bytes;
        else if (error)
            *error = QStringLiteral("cannot read the key file");
    }
    ::close(fd);
    return key;
}

// Writes a new random key to a temporary file and links it to the final
// name, so that readers never see a half-written key; when another process
// was first, its key is used.
std::optional<QByteArray> createKeyFile(const QString& keyFile, QString* error)
{
    const QFileInfo info(keyFile);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create the key folder");
        return std::nullopt;
    }
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1) {
        if (error)
            *error = QStringLiteral("no random bytes for the key");
        return std::nullopt;
    }
    const QByteArray finalPath = QFile::encodeName(info.absoluteFilePath());
    // The temporary file sits in the same folder because a hard link cannot cross file systems.
    // mkstemp replaces the X's in this buffer, so tempPath then holds the real name.
    QByteArray tempPath = QFile::encodeName(folder + QStringLiteral("/.local-secret-XXXXXX"));
    const int fd = ::mkstemp(tempPath.data());
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot create the key file: %1").arg(errnoText());
        return std::nullopt;
    }
    // Mode 0600 is what readKeyFile insists on. The bytes are synced before the link, so the final
    // name is given only to a complete key.
    bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::write(fd, key.constData(), kKeySize) == kKeySize
                   && ::fsync(fd) == 0;
    ::close(fd);
    // link fails if the final name exists, where rename would replace it and make texts encrypted
    // with the other key unreadable.
    if (written && ::link(tempPath.constData(), finalPath.constData()) != 0) {
        written = false;
        if (errno == EEXIST) {
            ::unlink(tempPath.constData());
            return readKeyFile(finalPath, error);
        }
    }
    ::unlink(tempPath.constData());
    if (!written) {
        if (error)
            *error = QStringLiteral("cannot write the key file: %1").arg(errnoText());
        return std::nullopt;
    }
    return key;
}

// Only a path that does not exist leads to a new key; any other lstat failure goes on to
// readKeyFile, which reports it. lstat does not follow links, so a dangling link counts as present
// and is then refused by the open.
std::optional<QByteArray> loadKey(const QString& keyFile, bool create, QString* error)
{
    const QByteArray path = QFile::encodeName(keyFile);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
        if (!create) {
            if (error)
                *error = QStringLiteral("this machine has no key for protected settings");
            return std::nullopt;
        }
        return createKeyFile(keyFile, error);
    }
    return readKeyFile(path, error);
}

// Frees the context on every return path. It must not be copied, since both copies would free the
// same context. A failed allocation leaves ctx null, which the callers test first.
struct CipherContext {
    CipherContext() : ctx(EVP_CIPHER_CTX_new()) {}
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    EVP_CIPHER_CTX* ctx;
};

// The non-const data() detaches a shared array, so OpenSSL writes into this array's own buffer.
unsigned char* bytes(QByteArray& a)
{
    return reinterpret_cast<unsigned char*>(a.data());
}
const unsigned char* bytes(const QByteArray& a)
{
    return reinterpret_cast<const unsigned char*>(a.constData());
}

} // namespace

LocalSecretBox::LocalSecretBox(const QString& keyFile) : m_keyFile(keyFile.isEmpty() ? defaultKeyFile() : keyFile) {}

QString LocalSecretBox::defaultKeyFile()
{
    return nomi::platform::KeyStore::defaultFolder() + QStringLiteral("/local-secret.key");
}

bool LocalSecretBox::isProtectedText(const QString& stored)
{
    return stored.startsWith(QLatin1String(kPrefix));
}

std::optional<QString> LocalSecretBox::protect(const QString& secret, const QString& purpose, QString* error) const
{
    // May create the key file, so the first call on a machine also needs a writable folder.
    const std::optional<QByteArray> key = loadKey(m_keyFile, true, error);
    if (!key)
        return std::nullopt;
    // GCM must not see the same nonce twice under one key, so each call draws a new one.
    // Protecting the same secret again therefore gives a different text.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(bytes(nonce), kNonceSize) != 1) {
        if (error)
            *error = QStringLiteral("no random bytes for the nonce");
        return std::nullopt;
    }
    const QByteArray plain = secret.toUtf8();
    const QByteArray aad = purpose.toUtf8();
    // Room for the ciphertext, as long as the plain text in GCM, plus the tag. An 8-byte secret
    // gives 12 + 8 + 16 = 36 bytes, or 48 Base64 characters after the prefix.
    QByteArray cipher(plain.size() + kTagSize, '\0');
    CipherContext c;
    int len = 0;
    int total = 0;
    // The order matters: cipher, nonce length, then key and nonce. The update with a null output
    // adds the purpose as authenticated data and must come before the secret.
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
              && EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes(*key), bytes(nonce)) == 1
              && EVP_EncryptUpdate(c.ctx, nullptr, &len, bytes(aad), int(aad.size())) == 1
              && EVP_EncryptUpdate(c.ctx, bytes(cipher), &len, bytes(plain), int(plain.size())) == 1;
    // len now holds the count from the secret's update, which overwrote the one from the purpose.
    total = len;
    ok = ok && EVP_EncryptFinal_ex(c.ctx, bytes(cipher) + total, &len) == 1;
    total += len;
    // The tag can be fetched only after the final step, and goes right behind the ciphertext.
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, bytes(cipher) + total) == 1;
    if (!ok) {
        if (error)
            *error = QStringLiteral("encryption failed");
        return std::nullopt;
    }
    cipher.truncate(total + kTagSize);
    return QLatin1String(kPrefix) + QString::fromLatin1((nonce + cipher).toBase64());
}

std::optional<QString> LocalSecretBox::unprotect(const QString& stored, const QString& purpose, QString* error) const
{
    // A text without the prefix is returned as it is, with no key needed, so settings stored in
    // plain form still read.
    if (!isProtectedText(stored))
        return stored;
    // Without the abort option, Qt would skip invalid characters and decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(qsizetype(std::strlen(kPrefix))).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The minimum is 12 + 16 = 28 bytes, exactly what an empty secret produces.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize) {
        if (error)
            *error = QStringLiteral("the protected text is damaged");
        return std::nullopt;
    }
    // No key is created here, because a new one could not open a text made with another.
    const std::optional<QByteArray> key = loadKey(m_keyFile, false, error);
    if (!key)
        return std::nullopt;
    const QByteArray& all = decoded.decoded;
    const QByteArray nonce = all.left(kNonceSize);
    QByteArray tag = all.right(kTagSize);
    // What lies between nonce and tag: of 36 bytes, the 8 from offset 12.
    const QByteArray cipher = all.mid(kNonceSize, all.size() - kNonceSize - kTagSize);
    const QByteArray aad = purpose.toUtf8();
    // The extra byte keeps the buffer from being empty for an empty secret; truncate removes it.
    QByteArray plain(cipher.size() + 1, '\0');
    CipherContext c;
    int len = 0;
    int total = 0;
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
              && EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes(*key), bytes(nonce)) == 1
              && EVP_DecryptUpdate(c.ctx, nullptr, &len, bytes(aad), int(aad.size())) == 1
              && EVP_DecryptUpdate(c.ctx, bytes(plain), &len, bytes(cipher), int(cipher.size())) == 1;
    total = len;
    // The expected tag must be set before the final step, which compares it. Until that succeeds
    // the decrypted bytes are unverified and must not be used; a different key, purpose or altered
    // text fails here.
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, bytes(tag)) == 1
         && EVP_DecryptFinal_ex(c.ctx, bytes(plain) + total, &len) == 1;
    if (!ok) {
        if (error)
            *error = QStringLiteral("the protected text does not open with this machine's key");
        return std::nullopt;
    }
    total += len;
    plain.truncate(total);
    return QString::fromUtf8(plain);
}

} // namespace nomi::core
