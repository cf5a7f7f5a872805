#pragma once
// Shared helpers of the upgrader tests: the event loop, waiting for an
// event, and a prompt that answers from a script.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <functional>

#include "zupro/upgraderun.h"

namespace nomi::zupro::testing {

inline void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_zupro";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// Runs the event loop until the condition holds (true) or the time is up.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A new Ed25519 private key (PEM).
inline QByteArray NewSigningKey()
{
    QByteArray pem;
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    BIO* bio = BIO_new(BIO_s_mem());
    if (key && bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        pem = QByteArray(data, size);
    }
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

// The private half of the build's update key pair (made in the build
// folder, cmake/UpdateKey.cmake), which the staged upgrader trusts; empty
// when the build was given the maker's key or none.
inline QByteArray BuildSigningKey()
{
    QFile file(QStringLiteral(NOMI_UPDATE_PRIVATE_KEY));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key the tests of a run sign with: the build's, else one of their own.
inline QByteArray SigningKey()
{
    static const QByteArray key = BuildSigningKey().isEmpty() ? NewSigningKey() : BuildSigningKey();
    return key;
}

// The version of this build: what a run takes as installed.
inline constexpr char kInstalled[] = NOMI_BUILD_VERSION;

class ScriptedPrompt final : public IZuproPrompt {
public:
    void ShowMessage(const QString& text) override { messages.append(text); }
    bool AskYesNo(const QString& text, const QString& caption) override
    {
        questions.append(caption + QLatin1Char('|') + text);
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    QStringList messages;
    QStringList questions;
    QList<bool> answers;
};

} // namespace nomi::zupro::testing
