/*
 * Lets tests steer the window code through plain public fields: a test sets the duty and
 * local-mode values that the code will read, then checks the lists and counters that its calls
 * filled. Creating these objects installs nothing, so each test has to hand them over itself, for
 * instance through setRealNameFacade. app() has to run before the first widget is built, because
 * Qt widgets need an existing QApplication.
 */
#pragma once
// The main window tests' shared parts: the includes, a cashier state, a
// real-name interface and application services that record what reaches
// them, and the one application object of the program.

#include "center/cashier/currentcashier.h"
#include "core/crypto/crypto.h"
#include "core/netbar/netbarconfig.h"
#include "ui/web/webview.h"
#include "core/rights/cashierstate.h"
#include "core/rights/operatorrights.h"
#include "mainwnd/commandids.h"
#include "mainwnd/commandrules.h"
#include "mainwnd/duty/goodswindows.h"
#include "mainwnd/mainframe.h"
#include "members/cardcredit/ndcardcreditdlg.h"
#include "members/creditdirect/ndcreditdirectdlg.h"
#include "members/current/currentmember.h"
#include "realname/realnamefacade.h"
#include "mainwnd/programviews.h"
#include "mainwnd/smallwindows.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/util/workfolder.h"
#include "platform/registry/keystore.h"
#include "platform/toolkit/clock.h"
#include "terminals/localserver.h"
#include "terminals/views/activememberview.h"
#include "terminals/views/computerlistview.h"
#include "terminals/views/seatlayout.h"
#include "terminals/views/shortmsg.h"
#include "ui/base/appservices.h"
#include "ui/base/controlid.h"
#include "core/text/stringcontainer.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace nomi::mainwnd;
using nomi::realname::NoRealNameFacade;
using nomi::realname::setRealNameFacade;

namespace mainwndtest {

// Starts off duty with local mode 0. The getters read the fields at call time, so a test can
// change them while the object is in use.
struct FakeState : nomi::core::ICashierState {
    bool duty = false;
    int local = 0;
    QString GetUserId() const override { return QStringLiteral("demo"); }
    bool IsLoggedInAndOnDuty() const override { return duty; }
    int GetLocalModeState() const override { return local; }
};

struct RecordingFacade : NoRealNameFacade {
    QList<int> codes;
    QList<QByteArray> blocks;
    int cards = 0;
    int OnRealNameMsg(int code, const QByteArray& data) override
    {
        // Both lists grow together, so codes[i] and blocks[i] describe the same call.
        codes << code;
        blocks << data;
        return 7;
    }
    // The result counts the current call too: the first card gives 1, the second 2.
    int OnCardArrived() override { return ++cards; }
};

// Message boxes are recorded and answered with Cancel.
struct RecordingServices : nomi::ui::AppServices {
    QStringList boxes;
    QWidget* GetMainWnd() const override { return nullptr; }
    // Returns at once without opening a box, so no test blocks on a modal loop. Only the text is
    // kept; the flags are dropped.
    int MsgBox(const QString& text, nomi::ui::UINT, bool) override
    {
        boxes << text;
        return nomi::ui::IDCANCEL;
    }
    // Posts are reported as failed and leave no record, here and in the tab view variant.
    bool PostToMainWindow(nomi::ui::UINT, nomi::ui::WPARAM, nomi::ui::LPARAM) override { return false; }
    bool PostToMainTabView(nomi::ui::UINT, nomi::ui::WPARAM, nomi::ui::LPARAM) override { return false; }
};

// Never destroyed: once a window has been activated, the input devices go
// before the application at exit.
inline QApplication& app()
{
    // QApplication keeps references to argc and argv, so they must live as long as it does; locals
    // on the stack would dangle after the first call.
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    // Built on the first call only. As the function is inline, all source files that include it
    // share this one object.
    static QApplication* a = new testsupport::ProgramApplication(argc, argv);
    return *a;
}

} // namespace mainwndtest

using namespace mainwndtest;
