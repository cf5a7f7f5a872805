// Nomi: the cashier desk of the internet café.

#include "app/cashierapp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nomi"));
    QApplication::setQuitOnLastWindowClosed(true);
    int result = 0;
    {
        CCashierApp app(CCashierApp::Edges::program(QApplication::applicationFilePath()));
        if (app.InitInstance())
            result = application.exec();
        app.ExitInstance();
    }
    return result;
}
