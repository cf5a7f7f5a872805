/*
 * Signs and checks update manifests with Ed25519 and judges which files count as programs.
 * SignManifest writes a text body and appends a signature line over it; VerifyManifest splits the
 * text at that line, checks the signature and only then reads the entries, which Find looks up
 * later. The two must agree on every byte of the form, down to the LF that ends the body. Version
 * checks, hashing and the keys built in by the build serve both this and the callers.
 */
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
#ifndef NOMI_UPDATE_EARLIER_KEYS_HEX
#define NOMI_UPDATE_EARLIER_KEYS_HEX ""
#endif
#ifndef NOMI_BUILD_VERSION
#define NOMI_BUILD_VERSION "0"
#endif

namespace nomi::zupro {

namespace {

const QByteArray kFirstLine("NOMI-UPDATE-MANIFEST 2");
const QByteArray kFirstLineOld("NOMI-UPDATE-MANIFEST 1");
const QByteArray kSignatureWord("signature ");

// These deleters let the OpenSSL objects be released on every early return.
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

// Gives an empty key both for PEM that cannot be read and for a key of another type, so callers
// need one test. The BIO reads straight from the PEM's memory without copying it, so `pem` must
// outlive it.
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

// Upper case is refused because Sha256Hex writes lower case: a hash then has one spelling and can
// be compared as bytes.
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

// One to four parts of one to nine digits. An empty version splits into one empty part and is
// refused, as is "1..2". Nine digits keep each part well within the range CompareVersions reads.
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

ManifestEntry EntryFor(const QByteArray& bytes, int action, int level, const QByteArray& remotePath,
                       const QByteArray& target)
{
    return {Sha256Hex(bytes), bytes.size(), action, level, remotePath, target};
}

// The four values together identify an entry: the same file with another action or level is
// another key. TAB keeps the parts apart without doubt, since fields split at TABs hold none and
// SignManifest refuses them.
QByteArray UpdateManifest::Key(const QByteArray& remotePath, const QByteArray& target, int action, int level)
{
    return remotePath + '\t' + target + '\t' + QByteArray::number(action) + '\t' + QByteArray::number(level);
}

// The index holds positions in `entries`, not pointers. The pointer returned points into this
// manifest and lasts only while the manifest lives and its entries are unchanged.
const ManifestEntry* UpdateManifest::Find(const QByteArray& remotePath, const QByteArray& target, int action,
                                          int level) const
{
    const auto it = index.constFind(Key(remotePath, target, action, level));
    return it == index.cend() ? nullptr : &entries[*it];
}

// Every refusal returns a fresh result made by Refused, so entries read before a bad line never
// reach the caller.
ManifestCheck VerifyManifest(const QByteArray& text, const QByteArray& publicKey)
{
    if (publicKey.size() != 32)
        return Refused(QStringLiteral("no signing key is built into this upgrader"));
    if (text.startsWith(kFirstLineOld + '\n'))
        return Refused(QStringLiteral("the manifest is of the first form, which does not name where a file goes "
                                      "or whether it runs; the update must be signed again"));
    // The last such line is taken, so any earlier one stays part of the signed body. `at` is the
    // LF before the word, and the body keeps that LF because SignManifest signs it too.
    const qsizetype at = text.lastIndexOf("\n" + kSignatureWord);
    // The LF belongs to the comparison: without it a first line that merely begins the same way
    // would pass.
    if (!text.startsWith(kFirstLine + '\n') || at < 0)
        return Refused(QStringLiteral("the manifest is not in its form"));
    const QByteArray body = text.left(at + 1);
    // Bad base64 decodes to nothing here, so the length test below catches it as well as a short
    // signature.
    const QByteArray signature =
        QByteArray::fromBase64(text.mid(at + 1 + kSignatureWord.size()).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (signature.size() != 64)
        return Refused(QStringLiteral("the manifest's signature is not in its form"));

    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(publicKey.constData()), 32));
    Context context(EVP_MD_CTX_new());
    // Ed25519 hashes internally, so no digest is named and the body is checked in one call.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Refused(QStringLiteral("the signature cannot be checked"));
    if (EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         std::size_t(signature.size()), reinterpret_cast<const unsigned char*>(body.constData()),
                         std::size_t(body.size())) != 1)
        return Refused(QStringLiteral("the manifest's signature does not verify against the built-in key"));

    // Signed by the maker: now read what it says.
    ManifestCheck check;
    UpdateManifest& manifest = check.manifest;
    const QList<QByteArray> lines = body.split('\n');
    // Starts at 1 because the first line was matched above. The body ends in LF, so the last piece
    // of the split is empty and is skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        auto lineRefused = [i] { return Refused(QStringLiteral("the manifest's line %1 is not in its form").arg(i + 1)); };
        if (line.startsWith("version ")) {
            manifest.version = line.mid(8);
            continue;
        }
        if (line.startsWith("location ")) {
            bool ok = false;
            manifest.location = line.mid(9).toInt(&ok);
            if (!ok || manifest.location < 0)
                return lineRefused();
            continue;
        }
        const QList<QByteArray> fields = line.split('\t');
        // Empty fields survive the split, so an entry without a target still has seven; only the
        // remote path must not be empty.
        if (fields.size() != 7 || fields[0] != "file" || !IsLowerHex(fields[1], 64))
            return lineRefused();
        bool sizeOk = false, actionOk = false, levelOk = false;
        ManifestEntry entry;
        entry.sha256 = fields[1];
        entry.size = fields[2].toLongLong(&sizeOk);
        entry.action = fields[3].toInt(&actionOk);
        entry.level = fields[4].toInt(&levelOk);
        entry.remotePath = fields[5];
        entry.target = fields[6];
        if (!sizeOk || entry.size < 0 || !actionOk || !levelOk || entry.remotePath.isEmpty())
            return lineRefused();
        // Built from the parsed numbers, not their text: actions "1" and "01" give one key and
        // count as the same file.
        const QByteArray k = UpdateManifest::Key(entry.remotePath, entry.target, entry.action, entry.level);
        if (manifest.index.contains(k))
            return Refused(QStringLiteral("the manifest names one file twice (line %1)").arg(i + 1));
        // The size before the append is the position the entry is about to take.
        manifest.index.insert(k, manifest.entries.size());
        manifest.entries.append(entry);
    }
    // Also refuses a manifest without any version line, as an empty version fails the check.
    if (!IsVersion(manifest.version))
        return Refused(QStringLiteral("the manifest names no version"));
    check.verified = true;
    return check;
}

// Returns the whole signed text, or an empty array with the reason in `error`, which may be null.
QByteArray SignManifest(const QByteArray& version, int location, const QList<ManifestEntry>& entries,
                        const QByteArray& privateKeyPem, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    if (!IsVersion(version))
        return fail(QStringLiteral("the version is not dotted numbers"));
    if (location < 0)
        return fail(QStringLiteral("no location"));
    QByteArray body = kFirstLine + "\nversion " + version + "\nlocation " + QByteArray::number(location) + '\n';
    for (const ManifestEntry& e : entries) {
        // A TAB would shift the fields of the line and a line end would split it, so
        // VerifyManifest would read something other than what was meant.
        for (const QByteArray* field : {&e.remotePath, &e.target}) {
            if (field->contains('\t') || field->contains('\r') || field->contains('\n'))
                return fail(QStringLiteral("a remote path or target holds a TAB, CR or LF: ") +
                            QString::fromLatin1(e.remotePath));
        }
        if (e.remotePath.isEmpty() || !IsLowerHex(e.sha256, 64))
            return fail(QStringLiteral("an entry without a remote path or hash"));
        body += "file\t" + e.sha256 + '\t' + QByteArray::number(e.size) + '\t' + QByteArray::number(e.action) +
                '\t' + QByteArray::number(e.level) + '\t' + e.remotePath + '\t' + e.target + '\n';
    }
    const Key key = PrivateKey(privateKeyPem);
    Context context(EVP_MD_CTX_new());
    if (!key || !context)
        return fail(QStringLiteral("not an Ed25519 private key"));
    unsigned char signature[64];
    // Goes in as the room in the buffer and comes back as the bytes written.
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
    // The length is not checked here; VerifyManifest refuses any key that is not 32 bytes.
    return QByteArray::fromHex(QByteArrayLiteral(NOMI_UPDATE_PUBLIC_KEY_HEX));
}

QList<QByteArray> BuiltInEarlierUpdateKeys()
{
    QList<QByteArray> keys;
    // Keys are separated by commas. A piece that does not decode to 32 bytes is dropped, so a
    // stray comma adds no key.
    for (const QByteArray& hex : QByteArrayLiteral(NOMI_UPDATE_EARLIER_KEYS_HEX).split(',')) {
        const QByteArray key = QByteArray::fromHex(hex.trimmed());
        if (key.size() == 32)
            keys.append(key);
    }
    return keys;
}

QByteArray BuiltInVersion()
{
    return QByteArrayLiteral(NOMI_BUILD_VERSION);
}

// Any one sign is enough: the action, the first bytes, the name, or the mode of the file now at
// `localPath`. `bytes` is the new content, while the mode is that of the old file, so call this
// before the old one is replaced.
bool IsProgramFile(int action, const QByteArray& bytes, const QString& localPath)
{
    if (action == 1 || action == 2)
        return true;
    // The literal is split because E is a hex digit and would otherwise be taken into the \x
    // escape.
    if (bytes.startsWith("\x7f" "ELF") || bytes.startsWith("#!"))
        return true;
    const QString name = QFileInfo(localPath).fileName().toLower();
    static const char* const programEndings[] = {".so", ".exe", ".dll", ".ocx", ".sys", ".com", ".bat", ".cmd", ".sh"};
    for (const char* ending : programEndings)
        if (name.endsWith(QLatin1String(ending)))
            return true;
    // Versioned libraries such as libx.so.1 do not end in .so.
    if (name.contains(QLatin1String(".so.")))
        return true;
    // A file that replaces an executable one is run as the old one was.
    struct stat st {};
    // Any of the three execute bits counts. Where no file stands yet, stat fails and the answer is
    // false.
    return ::stat(QFile::encodeName(localPath).constData(), &st) == 0 && (st.st_mode & 0111) != 0;
}

} // namespace nomi::zupro
