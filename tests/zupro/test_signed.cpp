// What the upgrader writes and runs from an update service it cannot trust:
// a program only when the maker's signed manifest names it with its hash
// and a version not older than the installed one; data files as they come.

#include "runfixture.h"

#include "zupro/updatesignature.h"

#include <QFileInfo>

using namespace nomi::zupro;
using namespace nomi::zupro::testing;

namespace {

const QByteArray kScript("#!/bin/sh\necho updated\n");

// How the service signs (or not) the list of one case.
enum class Signing {
    Signed,        // the trusted key, the installed version
    Unsigned,      // no manifest at all
    OtherKey,      // a manifest signed with a key the upgrader does not know
    OtherFile,     // the manifest names another file only
    OtherHash,     // the manifest names the file with other bytes' hash
    Older,         // signed for a version before the installed one
    Tampered,      // a signed manifest changed after signing
};

struct Case {
    const char* name;
    QList<SimUpdateFile> files;
    Signing signing;
    bool installed;        // the new bytes are in place
    QByteArray oldBytes;   // what stood there before (empty: nothing)
    bool withKey = true;   // the upgrader was built with a key
};

} // namespace

TEST_F(RunFixture, OnlyWhatTheMakerSignedIsWrittenAndRun)
{
    QByteArray elf("\x7f" "ELF\x02\x01\x01", 7);
    elf += QByteArray(64, '\0');
    const QList<Case> cases = {
        {"signed program", {File("pub/tool", kScript, 0, 1)}, Signing::Signed, true, {}},
        {"unsigned program", {File("pub/tool", kScript, 0, 1)}, Signing::Unsigned, false, {}},
        {"unsigned program over an old one", {File("pub/tool", kScript, 0, 1)}, Signing::Unsigned, false, "old"},
        {"program signed with another key", {File("pub/tool", kScript, 0, 1)}, Signing::OtherKey, false, {}},
        {"signature for another file", {File("pub/tool", kScript, 0, 1), File("pub/notes.txt", "notes")},
         Signing::OtherFile, false, {}},
        {"signature for other bytes", {File("pub/tool", kScript, 0, 1)}, Signing::OtherHash, false, {}},
        {"manifest changed after signing", {File("pub/tool", kScript, 0, 1)}, Signing::Tampered, false, {}},
        {"signed but older", {File("pub/tool", kScript, 0, 1)}, Signing::Older, false, {}},
        {"signed, but built without a key", {File("pub/tool", kScript, 0, 1)}, Signing::Signed, false, {}, false},
        {"registered library, unsigned", {File("pub/x.so", "lib", 0, 2)}, Signing::Unsigned, false, {}},
        {"ELF program never run, unsigned", {File("pub/helper", elf)}, Signing::Unsigned, false, {}},
        {"shared library by name, unsigned", {File("pub/libNomiPlatform.so", "lib")}, Signing::Unsigned, false, {}},
        {"file over an executable one, unsigned", {File("pub/tool", "echo data")}, Signing::Unsigned, false, "#!x"},
        {"unsigned data file", {File("pub/notes.txt", "notes")}, Signing::Unsigned, true, {}},
        {"data file, the signature broken", {File("pub/notes.txt", "notes")}, Signing::OtherKey, true, {}},
    };
    WriteSettings(2);
    const QByteArray otherKey = NewSigningKey();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimUpdateFile& file = c.files.first();
        const QString name = QFileInfo(QFile::decodeName(file.remotePath)).fileName();
        const QString local = module + name;
        for (const SimUpdateFile& f : c.files)
            QFile::remove(module + QFileInfo(QFile::decodeName(f.remotePath)).fileName());
        QFile::remove(local + QStringLiteral(".bak"));
        QFile::remove(module + QLatin1String(kVersionFileName));
        if (!c.oldBytes.isEmpty()) {
            WriteFile(local, c.oldBytes);
            QFile::setPermissions(local, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        started.clear();
        prompt.messages.clear();
        updateKey = c.withKey ? PublicKeyOf(SigningKey()) : QByteArray();

        QList<SimUpdateFile> served = c.files;
        ASSERT_TRUE(sim.SetSigning({}, {}));
        auto manifestOf = [&](const QByteArray& key, const QByteArray& version,
                              const QList<QPair<QByteArray, QByteArray>>& named) {
            SimUpdateFile manifest;
            manifest.remotePath = kManifestName;
            manifest.bytes = SignManifest(version, named, key);
            return manifest;
        };
        const QList<QPair<QByteArray, QByteArray>> all = {{file.remotePath, file.bytes}};
        switch (c.signing) {
        case Signing::Signed:
            ASSERT_TRUE(sim.SetSigning(SigningKey(), kInstalled));
            break;
        case Signing::Unsigned:
            break;
        case Signing::OtherKey:
            served.append(manifestOf(otherKey, kInstalled, all));
            break;
        case Signing::OtherFile:
            served.append(manifestOf(SigningKey(), kInstalled, {{"pub/notes.txt", "notes"}}));
            break;
        case Signing::OtherHash:
            served.append(manifestOf(SigningKey(), kInstalled, {{file.remotePath, "genuine"}}));
            break;
        case Signing::Older:
            served.append(manifestOf(SigningKey(), "3.0.0.0", all));
            break;
        case Signing::Tampered: {
            SimUpdateFile manifest = manifestOf(SigningKey(), kInstalled, {{file.remotePath, "genuine"}});
            manifest.bytes.replace(Sha256Hex("genuine"), Sha256Hex(file.bytes));
            served.append(manifest);
            break;
        }
        }
        sim.SetFiles(2, served);
        log.Close();
        QFile::remove(module + QStringLiteral("Zupro.log"));
        Run(AfterLevels(1));

        EXPECT_EQ(ReadFile(local), c.installed ? file.bytes : c.oldBytes.isEmpty() ? "<missing>" : c.oldBytes);
        const bool ran = StartedPrograms().contains(local);
        EXPECT_EQ(ran, c.installed && file.action == 1);
        if (!c.installed) {
            EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".bak")));
            // The refused download is gone from the Temp folder at once,
            // not left there until the next run.
            EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("Temp/") + name));
            // Logged and told, by name.
            EXPECT_TRUE(Log().contains(QFile::encodeName(local) + " refused: ")) << Log().toStdString();
            ASSERT_EQ(prompt.messages.size(), 1);
            EXPECT_TRUE(prompt.messages.first().contains(local));
        } else {
            EXPECT_TRUE(prompt.messages.isEmpty());
        }
        // Nomi is started again after the step either way.
        EXPECT_TRUE(StartedPrograms().contains(module + QStringLiteral("Nomi")));
    }
}

// A signed update sets the version below which none is taken afterwards,
// though the upgrader itself was not replaced (no rollback).
TEST_F(RunFixture, NoUpdateOlderThanOneInstalled)
{
    WriteSettings(2);
    ASSERT_TRUE(sim.SetSigning(SigningKey(), "3.0.1.5"));
    sim.SetFiles(2, {File("pub/tool", "#!/bin/sh\necho 3.0.1.5\n", 0, 1)});
    Run(AfterLevels(1));
    EXPECT_EQ(ReadFile(module + QStringLiteral("tool")), "#!/bin/sh\necho 3.0.1.5\n");
    EXPECT_EQ(ReadFile(module + QLatin1String(kVersionFileName)), "3.0.1.5\n");

    ASSERT_TRUE(sim.SetSigning(SigningKey(), "3.0.1.2"));
    sim.SetFiles(2, {File("pub/tool", "#!/bin/sh\necho 3.0.1.2\n", 0, 1)});
    started.clear();
    Run(AfterLevels(1));
    EXPECT_EQ(run->InstalledVersion(), "3.0.1.5");
    EXPECT_EQ(ReadFile(module + QStringLiteral("tool")), "#!/bin/sh\necho 3.0.1.5\n");
    EXPECT_FALSE(StartedPrograms().contains(module + QStringLiteral("tool")));
    EXPECT_TRUE(Log().contains("older than the installed 3.0.1.5"));
}

TEST(UpdateManifest, VersionsCompareByNumber)
{
    EXPECT_LT(CompareVersions("3.0.0.9", "3.0.0.10"), 0);
    EXPECT_EQ(CompareVersions("3.0", "3.0.0.0"), 0);
    EXPECT_GT(CompareVersions("4", "3.99.99.99"), 0);
    for (const char* bad : {"", "3..1", "v3", "1.2.3.4.5", "1234567890"})
        EXPECT_FALSE(IsVersion(bad)) << bad;
}
