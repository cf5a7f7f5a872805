// Lineset: moves the café's database server to another port everywhere it
// is configured. "Lineset <address> <port>" instead tests a TCP connection
// and ends with exit code 1 when it opens, else 0, showing nothing.

#include "platform/process/newfiles.h"
#include "lineset/frmmain.h"
#include "lineset/testconnect.h"
#include "lineset/texts.h"

#include <QApplication>

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const auto test = nomi::lineset::ParseCommandLine(arguments))
        return nomi::lineset::TestConnect(test->address, test->port) ? 1 : 0;

    QApplication app(argc, argv);
    nomi::lineset::setTextLanguage(nomi::lineset::systemTextLanguage());
    const auto services = nomi::platform::createServiceControl();
    nomi::lineset::CMessageBoxPrompt prompt;
    nomi::lineset::frmMain window(nomi::lineset::LinesetPlaces::fromEnvironment(), *services, prompt);
    prompt.setParent(&window);
    window.show();
    return app.exec();
}
