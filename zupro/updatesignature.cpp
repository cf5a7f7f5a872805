#include "zupro/updatesignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <memory>

#ifndef NOMI_UPDATE_PUBLIC_KEY_HEX
#define NOMI_UPDATE_PUBLIC_KEY_HEX ""
#endif
#ifndef NOMI_BUILD_VERSION
#define NOMI_BUILD_VERSION "0"
#endif

namespace nomi::zupro {

namespace {

const QByteArray kFirstLine("NOMI-UPDATE-MANIFEST 1");
const QByteArray kSignatureWord("signature ");

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Key PrivateKey(const QByteArray& pem)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return {};
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return {};
    return key;
}

bool IsLowerHex(const QByteArray& text, qsizetype size)
{
    if (text.size() != size)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

ManifestCheck Refused(const QString& why)
{
    ManifestCheck check;
    check.why = why;
    return check;
}

} // namespace

QByteArray Sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool IsVersion(const QByteArray& version)
{
    const QList<QByteArray> parts = version.split('.');
    if (parts.size() > 4)
        return false;
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part.size() > 9)
            return false;
        for (char c : part)
            if (c < '0' || c > '9')
                return false;
    }
    return true;
}

int CompareVersions(const QByteArray& a, const QByteArray& b)
{
    const QList<QByteArray> x = a.split('.');
    const QList<QByteArray> y = b.split('.');
    for (qsizetype i = 0; i < qMax(x.size(), y.size()); ++i) {
        const long long p = i < x.size() ? x[i].toLongLong() : 0;
        const long long q = i < y.size() ? y[i].toLongLong() : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

ManifestCheck VerifyManifest(const QByteArray& text, const QByteArray& publicKey)
{
    if (publicKey.size() != 32)
        return Refused(QStringLiteral("no signing key is built into this upgrader"));
    const qsizetype at = text.lastIndexOf("\n" + kSignatureWord);
    if (!text.startsWith(kFirstLine + '\n') || at < 0)
        return Refused(QStringLiteral("the manifest is not in its form"));
    const QByteArray body = text.left(at + 1);
    const QByteArray signature =
        QByteArray::fromBase64(text.mid(at + 1 + kSignatureWord.size()).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (signature.size() != 64)
        return Refused(QStringLiteral("the manifest's signature is not in its form"));

    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(publicKey.constData()), 32));
    Context context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Refused(QStringLiteral("the signature cannot be checked"));
    if (EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         std::size_t(signature.size()), reinterpret_cast<const unsigned char*>(body.constData()),
                         std::size_t(body.size())) != 1)
        return Refused(QStringLiteral("the manifest's signature does not verify against the built-in key"));

    // Signed by the maker: now read what it says.
    ManifestCheck check;
    const QList<QByteArray> lines = body.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (line.startsWith("version ")) {
            check.manifest.version = line.mid(8).trimmed();
        } else if (line.startsWith("file ")) {
            const QByteArray rest = line.mid(5);
            const qsizetype space = rest.indexOf(' ');
            const QByteArray hash = rest.left(space);
            if (space < 0 || !IsLowerHex(hash, 64) || space + 1 >= rest.size())
                return Refused(QStringLiteral("the manifest's line %1 is not in its form").arg(i + 1));
            check.manifest.sha256.insert(rest.mid(space + 1), hash);
        } else {
            return Refused(QStringLiteral("the manifest's line %1 is not in its form").arg(i + 1));
        }
    }
    if (!IsVersion(check.manifest.version))
        return Refused(QStringLiteral("the manifest names no version"));
    check.verified = true;
    return check;
}

QByteArray SignManifest(const QByteArray& version, const QList<QPair<QByteArray, QByteArray>>& files,
                        const QByteArray& privateKeyPem, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    QByteArray body = kFirstLine + "\nversion " + version + '\n';
    for (const auto& [remote, bytes] : files)
        body += "file " + Sha256Hex(bytes) + ' ' + remote + '\n';
    const Key key = PrivateKey(privateKeyPem);
    Context context(EVP_MD_CTX_new());
    if (!key || !context)
        return fail(QStringLiteral("not an Ed25519 private key"));
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(body.constData()),
                       std::size_t(body.size())) != 1)
        return fail(QStringLiteral("signing failed"));
    return body + kSignatureWord + QByteArray(reinterpret_cast<const char*>(signature), qsizetype(length)).toBase64() +
           '\n';
}

QByteArray PublicKeyOf(const QByteArray& privateKeyPem)
{
    const Key key = PrivateKey(privateKeyPem);
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1 || length != 32)
        return {};
    return QByteArray(reinterpret_cast<const char*>(raw), 32);
}

QByteArray BuiltInUpdateKey()
{
    return QByteArray::fromHex(QByteArrayLiteral(NOMI_UPDATE_PUBLIC_KEY_HEX));
}

QByteArray BuiltInVersion()
{
    return QByteArrayLiteral(NOMI_BUILD_VERSION);
}

bool IsProgramFile(int action, const QByteArray& bytes, const QString& localPath)
{
    if (action == 1 || action == 2)
        return true;
    if (bytes.startsWith("\x7f" "ELF") || bytes.startsWith("#!"))
        return true;
    const QString name = QFileInfo(localPath).fileName().toLower();
    static const char* const programEndings[] = {".so", ".exe", ".dll", ".ocx", ".sys", ".com", ".bat", ".cmd", ".sh"};
    for (const char* ending : programEndings)
        if (name.endsWith(QLatin1String(ending)))
            return true;
    if (name.contains(QLatin1String(".so.")))
        return true;
    // A file that replaces an executable one is run as the old one was.
    struct stat st {};
    return ::stat(QFile::encodeName(localPath).constData(), &st) == 0 && (st.st_mode & 0111) != 0;
}

} // namespace nomi::zupro
