// Drosk: the managers' client of the billing center. It logs a manager in
// to the center's manager pages, plainly or with the USB key, and shows the
// pages in its own browser. Its settings lie beside it in Drosk.ini.

#include "platform/process/newfiles.h"
#include "drosk/browser.h"
#include "drosk/frmlogin.h"
#include "drosk/settings.h"
#include "drosk/texts.h"
#include "drosk/usbkey.h"
#include "platform/registry/keystore.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    using namespace nomi::drosk;
    setTextLanguage(systemTextLanguage());

    const QString program = QCoreApplication::applicationFilePath();
    const QString folder = QCoreApplication::applicationDirPath();
    appSettings() = LoadAppSettings(SettingsFileFor(program));
    RegisterProgramPath(nomi::platform::KeyStore(), program);

    QuilletKey key(QDir(folder).filePath(QStringLiteral("libQuillet.so")));
    CMessageBoxPrompt prompt;
    DroskShell shell(prompt, folder);
    frmLogin login(key, prompt, shell, folder);
    prompt.setParent(&login);
    shell.setLoginWindow(&login);
    // Before any page: as root with the web engine's sandbox on, the first
    // page would end Drosk; it goes on without its browser and says why.
    shell.StartBrowser();
    login.Login(0);
    return app.exec();
}
