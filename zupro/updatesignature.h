#pragma once
// What the maker signed in an update.
//
// The update service's list carries one more file beside the others, the
// manifest (a file named kManifestName, fetched like any other file and
// checked against its list MD5). It is text, lines ending in LF:
//
//     NOMI-UPDATE-MANIFEST 2
//     version 3.0.0.2
//     location 2
//     file<TAB>sha256<TAB>size<TAB>action<TAB>level<TAB>remote path<TAB>target
//     ...
//     signature <base64 of the Ed25519 signature>
//
// One "file" line per line of the list: the SHA-256 of the file's bytes
// (64 lower-case hex digits), their size in bytes, the list line's action
// and level (whole numbers), its remote path and its target, byte for byte
// as the list writes them (8-bit text; the target may be empty). Fields
// hold no TAB, CR or LF. The "location" line names the location whose list
// the manifest is for (0, 1 or 2): a manifest served for another location
// is refused, so that one location's signed update cannot be replayed at
// another. The signature covers every byte before the "signature" line,
// the version and location included. (A manifest without a location line,
// as signed before, still verifies: it keeps its place as the record of
// an installed update, but no update is taken from it.)
//
// Once a key is built into the upgrader the manifest is the whole update:
// a list line is fetched and installed only when a "file" line names the
// same remote path, target, action and level, and the bytes received have
// that SHA-256 and size; a list line without one installs nowhere. A
// manifest of the first form ("NOMI-UPDATE-MANIFEST 1", which named remote
// paths and hashes only) is refused: it does not say where a file goes or
// whether it runs. Signatures go through OpenSSL (EVP).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace nomi::zupro {

// The manifest's file name (the remote path after its last '/').
inline constexpr char kManifestName[] = "NomiUpdate.manifest";

struct ManifestEntry {
    QByteArray sha256;      // lower-case hex
    qint64 size = 0;
    int action = 0;
    int level = 0;
    QByteArray remotePath;  // as in the list
    QByteArray target;      // as in the list
};

// The entry of one file of an update: its bytes' hash and size.
ManifestEntry EntryFor(const QByteArray& bytes, int action, int level, const QByteArray& remotePath,
                       const QByteArray& target);

struct UpdateManifest {
    QByteArray version;  // dotted numbers
    int location = -1;   // -1: the manifest names none
    QList<ManifestEntry> entries;
    // The entry that names a list line exactly; null when there is none.
    const ManifestEntry* Find(const QByteArray& remotePath, const QByteArray& target, int action, int level) const;

    QHash<QByteArray, qsizetype> index;  // Key() -> position in entries
    static QByteArray Key(const QByteArray& remotePath, const QByteArray& target, int action, int level);
};

struct ManifestCheck {
    bool verified = false;
    QString why;  // when not verified
    UpdateManifest manifest;
};

// Parses the manifest and verifies its signature against a raw 32-byte
// Ed25519 public key (empty key: never verified).
ManifestCheck VerifyManifest(const QByteArray& text, const QByteArray& publicKey);

// A signed manifest naming the given entries with a PEM private key; empty
// and *error set when it cannot sign (not an Ed25519 key, a field holding
// a TAB, CR or LF, a version that is not dotted numbers). Used by the
// maker's signing (nomi-sim-update --sign-key), the demo and the tests.
QByteArray SignManifest(const QByteArray& version, int location, const QList<ManifestEntry>& entries,
                        const QByteArray& privateKeyPem, QString* error = nullptr);

// The raw public key of a PEM private key (tests); empty on failure.
QByteArray PublicKeyOf(const QByteArray& privateKeyPem);

// The key built into this program (raw 32 bytes), empty when it was built
// without one.
QByteArray BuiltInUpdateKey();
// The keys the maker signed with before (raw 32 bytes each): they keep the
// floor their updates set, and install nothing.
QList<QByteArray> BuiltInEarlierUpdateKeys();
// The version of this build (dotted numbers).
QByteArray BuiltInVersion();

// True for "1", "3.0.0.2" ...: one to four parts of at most nine digits.
bool IsVersion(const QByteArray& version);
// <0, 0, >0 as a is older, the same or newer than b (missing parts are 0).
int CompareVersions(const QByteArray& a, const QByteArray& b);

QByteArray Sha256Hex(const QByteArray& bytes);

// Whether a file of an update is a program: run or registered by its list
// line (action 1 or 2), an ELF file or a script ("#!"), a shared library or
// a Windows program by its name, or it would replace an executable file.
// Without a built-in key these are refused and data files taken as before.
bool IsProgramFile(int action, const QByteArray& bytes, const QString& localPath);

} // namespace nomi::zupro
