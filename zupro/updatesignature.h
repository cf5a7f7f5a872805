#pragma once
// What the maker signed in an update.
//
// The update service's list carries one more file beside the others, the
// manifest (a file named kManifestName, fetched like any other file and
// checked against its list MD5). It is text:
//
//     NOMI-UPDATE-MANIFEST 1
//     version 3.0.0.2
//     file <sha256 hex> <remote path as in the list>
//     ...
//     signature <base64 of the Ed25519 signature>
//
// The signature covers every byte before the "signature" line. The
// upgrader installs or runs a program of the update only when the manifest
// verifies against the public key built into it, names the file's remote
// path with the SHA-256 of the bytes received, and its version is not
// older than the installed one. Signatures go through OpenSSL (EVP).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace nomi::zupro {

// The manifest's file name (the remote path after its last '/').
inline constexpr char kManifestName[] = "NomiUpdate.manifest";

struct UpdateManifest {
    QByteArray version;                      // dotted numbers
    QMap<QByteArray, QByteArray> sha256;     // remote path -> lower-case hex
};

struct ManifestCheck {
    bool verified = false;
    QString why;  // when not verified
    UpdateManifest manifest;
};

// Parses the manifest and verifies its signature against a raw 32-byte
// Ed25519 public key (empty key: never verified).
ManifestCheck VerifyManifest(const QByteArray& text, const QByteArray& publicKey);

// A signed manifest for the given files (remote path, bytes) with a PEM
// private key; empty and *error set when it cannot sign. Used by the
// simulated update service, the demo and the tests.
QByteArray SignManifest(const QByteArray& version, const QList<QPair<QByteArray, QByteArray>>& files,
                        const QByteArray& privateKeyPem, QString* error = nullptr);

// The raw public key of a PEM private key (tests); empty on failure.
QByteArray PublicKeyOf(const QByteArray& privateKeyPem);

// The key built into this program (raw 32 bytes), empty when it was built
// without one.
QByteArray BuiltInUpdateKey();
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
bool IsProgramFile(int action, const QByteArray& bytes, const QString& localPath);

} // namespace nomi::zupro
