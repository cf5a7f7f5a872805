// keystore_counter_helper <store folder> <count>
// Draws <count> numbers from the shared serial counter and prints each one
// on its own line; exits 1 when a draw fails.
#include "platform/registry/keystore.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    nomi::platform::KeyStore store(QString::fromLocal8Bit(argv[1]));
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        const auto value = store.incrementDword(nomi::platform::RegistryRoot::CurrentUser,
                                                QStringLiteral("Software\\Corvanne\\Nomi\\NetBarInfo"),
                                                QStringLiteral("LocalSerialNo"));
        if (!value)
            return 1;
        std::printf("%u\n", static_cast<unsigned>(*value));
    }
    return 0;
}
