#pragma once
// Secrets kept at rest in a settings file (the café's pre-shared key in
// Nomi.ini), protected for the user on this machine: encrypted with
// AES-256-GCM under a key of this machine and user, stored in a file that
// only its owner may read (mode 0600 in the key store folder, mode 0700).
// The protected text carries a prefix, so a value written in clear by an
// older program is still recognised and read as it is. This covers the
// settings file only: the key's copy in the database (systemconfig row
// currNetBar) stays in clear, as the café's other programs read it there.
//
// The key file is created with random bytes on first use. A file that
// others may read or write, that belongs to someone else or has the wrong
// size is not used: the secret then cannot be protected or opened.

#include <QString>

#include <optional>

namespace nomi::core {

class LocalSecretBox {
public:
    // A box whose key lives in keyFile; empty: defaultKeyFile().
    explicit LocalSecretBox(const QString& keyFile = QString());

    // "<key store folder>/local-secret.key".
    static QString defaultKeyFile();
    const QString& keyFile() const { return m_keyFile; }

    // True when the stored text is in the protected form.
    static bool isProtectedText(const QString& stored);

    // The protected text of the secret, bound to its purpose (the setting's
    // name). nullopt, with the reason in *error, when the key cannot be read
    // or created.
    std::optional<QString> protect(const QString& secret, const QString& purpose, QString* error = nullptr) const;

    // The secret of a stored text: a protected text is opened (nullopt, with
    // the reason, when it cannot be: another machine's or user's key, another
    // purpose, a damaged text); any other text is the secret itself.
    std::optional<QString> unprotect(const QString& stored, const QString& purpose, QString* error = nullptr) const;

private:
    QString m_keyFile;
};

} // namespace nomi::core
