// The pay-card dialog and the verify dialog with their pages, against two
// simulated centers (main and backup) on 127.0.0.1: the probe and its
// fall-back, the probe stopped with its dialog, the opened page's keys, a
// "vek" link caught and posted to the verify page with its headers, the
// verify page's print, notice and close, links of frames, of other origins,
// reached by a redirect or asked for while a load of another origin or the
// window's own load is under way, sent to the whole page from a frame of
// another origin, or clicked by a script of the page, refused (the cashier
// told in the window),
// a load that ends without a document leaving the next link working, and a
// page of another origin without the external object.
// Runs under
// Xvfb (or offscreen); as root WebEngine's sandbox is off.

#undef QT_NO_CAST_FROM_ASCII
#include "vekpcp/paycarddlg.h"

#include "platform/datax/datax.h"
#include "platform/text/codepage.h"
#include "shots.h"
#include "sim/center/simcenter.h"

#include "vekpcptestapp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include <dlfcn.h>
#include <unistd.h>

using namespace nomi::vekpcp;

namespace {

const bool kPrepared = vekpcptest::prepareWebEngine();

QApplication& app()
{
    return vekpcptest::app("vekpcp_paycarddlg");
}

bool waitLong(const std::function<bool()>& predicate)
{
    return vekpcptest::waitFor(predicate, 30000);
}

QVariant evaluate(CWebBrowser* view, const QString& script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    waitLong([&] { return done; });
    return result;
}

QString md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

const QString kSalt = "k3v9q2m7x1p8r4t6z";
const QString kKey = "5E0A93C7B1D4F268";

std::unique_ptr<nomi::sim::SimCenter> startCenter()
{
    QFile file(QStringLiteral(NOMI_TEST_SOURCE_DIR "/../../data/demo/center.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    auto center = std::make_unique<nomi::sim::SimCenter>(QJsonDocument::fromJson(file.readAll()).object());
    EXPECT_TRUE(center->start());
    return center;
}

// Waits until the page has drawn its document twice: a person clicks on
// what the window shows, and a click that reaches a document the engine
// has not drawn yet can be lost (seen once right after a reload).
bool waitUntilDrawn(CWebBrowser* view)
{
    evaluate(view, "window.nomiTestDrawn = false; requestAnimationFrame(function () {"
                   " requestAnimationFrame(function () { window.nomiTestDrawn = true; }); }); true");
    return waitLong([&] { return evaluate(view, "window.nomiTestDrawn === true").toBool(); });
}

// Clicks the page's first buy link with the mouse, as the cashier would: a
// click of the page's own scripts is no person's (and does not stop a load
// the window started).
bool clickBuyLink(CWebBrowser* view)
{
    if (!waitUntilDrawn(view))
        return false;
    const QVariantList box =
        evaluate(view, "var r = document.querySelector('a.buy').getBoundingClientRect();"
                       "[r.left + r.width / 2, r.top + r.height / 2]")
            .toList();
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    if (box.size() != 2)
        return false;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(box[0].toInt(), box[1].toInt()));
    return true;
}

class PayCardDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kPrepared);
        app();
        main = startCenter();
        backup = startCenter();
        QFile ini(dir.filePath("VekPcp.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Install]\nLTCodeSalt=" + kSalt.toLatin1() + "\nPayKey=" + kKey.toLatin1() + "\n");
        ini.close();
        SetSettingsPath(ini.fileName());
        SetAddressProvider([] { return QStringList{"169.254.1.2", "10.0.0.5"}; });
        SetProbeTimeouts({0, 3000, 3000, 3000});
        CPayCardDlg::SetMessageSink([this](const QString& text) { messages << text; });
    }
    void TearDown() override
    {
        CPayCardDlg::SetMessageSink(nullptr);
        SetAddressProvider(nullptr);
        SetProbeTimeouts({});
    }

    QByteArray element(int mainPort = 0, int backupPort = 0) const
    {
        return nomi::platform::toAnsi(QStringLiteral(
                   "<VekPayCard Version=\"1\" CashId=\"3\" DomainId=\"1\" NetbarId=\"12345\" Cashier=\"demo\" "
                   "DutyId=\"100\" CasherPwd=\"%1\" VekServer=\"127.0.0.1:%2\">http://127.0.0.1:%2/netbar/common/"
                   "pointcard.jsp|http://127.0.0.1:%3/netbar/common/pointcard.jsp</VekPayCard>")
                                           .arg(md5("demo123"))
                                           .arg(mainPort ? mainPort : main->port())
                                           .arg(backupPort ? backupPort : backup->port()));
    }

    // Receipts print as PDF files into a folder of the test's own, which it gives.
    QString printIntoPdfs()
    {
        const QString pdfDir = dir.filePath("pdf");
        QDir().mkpath(pdfDir);
        qputenv("NOMI_RECEIPT_PDF_DIR", QFile::encodeName(pdfDir));
        return pdfDir;
    }

    // A dialog opened at its home page, once the page loaded.
    std::unique_ptr<CPayCardDlg> open(int cashWay = 0, int backupPort = 0)
    {
        auto dialog = std::make_unique<CPayCardDlg>();
        EXPECT_TRUE(dialog->ReadParams(element(0, backupPort)));
        bool loaded = false;
        const auto connection =
            QObject::connect(dialog->GetBrowser(), &CWebBrowser::DocumentCompleted, [&](const QString& url) {
                loaded = !url.isEmpty() && url != "about:blank";
            });
        dialog->show();
        dialog->OpenHomePage(cashWay, 0);
        EXPECT_TRUE(waitLong([&] { return loaded; }));
        QObject::disconnect(connection);
        return dialog;
    }

    QTemporaryDir dir;
    std::unique_ptr<nomi::sim::SimCenter> main, backup;
    QStringList messages;
};

TEST_F(PayCardDlgTest, OpensTheMainCentersRedirectWithTheOpenKeys)
{
    auto dialog = open(1);
    EXPECT_EQ(dialog->windowTitle(), " Tavrelo Kerrow(Nomi)");
    EXPECT_EQ(dialog->size(), QSize(950, 640));
    const QUrl opened(dialog->GetOpenedAddress());
    EXPECT_EQ(opened.port(), main->port());
    EXPECT_EQ(opened.path(), "/netbar/common/pointcardlist.jsp");
    const QUrlQuery q(opened);
    EXPECT_EQ(q.queryItemValue("CashWay"), "1");
    EXPECT_EQ(q.queryItemValue("IsOpen"), "0");
    EXPECT_EQ(q.queryItemValue("LocalIp"), "10.0.0.5");
    EXPECT_EQ(q.queryItemValue("LTCode"),
              md5(("10.0.0.5" + q.queryItemValue("lt") + kSalt).toLatin1()).toUpper());
    // The center accepted the signature and the time code: the cards show,
    // and the page has the dialog's external object.
    EXPECT_EQ(evaluate(dialog->GetBrowser(), "document.querySelectorAll('a.buy').length").toInt(), 3);
    EXPECT_TRUE(waitLong([&] {
        return evaluate(dialog->GetBrowser(), "typeof window.external.PrintText").toString() == "function";
    }));
    // The window has no text of its own beside the caller's caption: drawn
    // and checked as it stands for both languages of the program. Its close
    // button lies over the page's corner by design.
    shots::Options options;
    options.skip = {dialog->findChild<QAbstractButton*>("payCardClose")};
    for (const shots::Language language : {shots::Chinese, shots::English})
        shots::Check(dialog.get(), QStringLiteral("vekpcp"), QStringLiteral("paycard"), language, options);
    // Its own close (there is no title bar without a window manager) closes
    // it, and it never keeps the program running by itself.
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_QuitOnClose));
    auto* close = dialog->findChild<QAbstractButton*>("payCardClose");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->geometry().right(), dialog->width() - 5);
    close->click();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PayCardDlgTest, ProbeFallsBackToTheBackupWithTheSameQuery)
{
    main->setDown(true);
    {
        auto dialog = open();
        EXPECT_EQ(QUrl(dialog->GetOpenedAddress()).port(), backup->port());
        EXPECT_EQ(evaluate(dialog->GetBrowser(), "document.querySelectorAll('a.buy').length").toInt(), 3);
    }
    // Both down: the signed main address.
    backup->setDown(true);
    {
        auto dialog = std::make_unique<CPayCardDlg>();
        ASSERT_TRUE(dialog->ReadParams(element()));
        dialog->OpenHomePage(0, 1);
        ASSERT_TRUE(waitLong([&] { return !dialog->GetOpenedAddress().isEmpty(); }));
        const QUrl opened(dialog->GetOpenedAddress());
        EXPECT_EQ(opened.port(), main->port());
        EXPECT_EQ(opened.path(), "/netbar/common/pointcard.jsp");
        EXPECT_TRUE(QUrlQuery(opened).hasQueryItem("check"));
        EXPECT_EQ(QUrlQuery(opened).queryItemValue("IsOpen"), "1");
    }
    // Main answers 200: no backup, the signed main address.
    main->setDown(false);
    backup->setDown(false);
    main->setPointCardPlain(true);
    {
        auto dialog = std::make_unique<CPayCardDlg>();
        ASSERT_TRUE(dialog->ReadParams(element()));
        dialog->OpenHomePage(0, 0);
        ASSERT_TRUE(waitLong([&] { return !dialog->GetOpenedAddress().isEmpty(); }));
        EXPECT_EQ(QUrl(dialog->GetOpenedAddress()).path(), "/netbar/common/pointcard.jsp");
    }
}

TEST_F(PayCardDlgTest, ADialogThatGoesStopsItsProbe)
{
    // A main center that takes the connection and never answers, with the
    // program's long time-outs.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    bool dropped = false;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = silent.nextPendingConnection();
        held << socket;
        QObject::connect(socket, &QTcpSocket::disconnected, [&] { dropped = true; });
    });
    SetProbeTimeouts({0, 120000, 120000, 120000});
    auto dialog = std::make_unique<CPayCardDlg>();
    ASSERT_TRUE(dialog->ReadParams(element(silent.serverPort())));
    dialog->OpenHomePage(0, 0);
    ASSERT_TRUE(waitLong([&] { return !held.isEmpty(); }));
    // The dialog goes while the probe waits: the probe ends with it and
    // lets the connection go, long before any time-out.
    dialog.reset();
    EXPECT_TRUE(waitLong([&] { return dropped; }));
    EXPECT_TRUE(main->verifyRequests().isEmpty());
    qDeleteAll(held);
}

TEST_F(PayCardDlgTest, TheCenterRefusesABadSignature)
{
    main->setPointCardBadSignature(true);
    auto dialog = open();
    EXPECT_EQ(evaluate(dialog->GetBrowser(), "document.getElementById('error') !== null").toBool(), true);
    EXPECT_EQ(evaluate(dialog->GetBrowser(), "document.querySelectorAll('a.buy').length").toInt(), 0);
}

TEST_F(PayCardDlgTest, BadParametersOrSettingsGiveNoDialog)
{
    CPayCardDlg dialog;
    EXPECT_FALSE(dialog.ReadParams("<VekPayCard>"));
    EXPECT_FALSE(dialog.ReadParams("<Other/>"));
    QFile ini(dir.filePath("VekPcp.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Install]\nLTCodeSalt=" + kSalt.toLatin1() + "\nPayKey=short\n");
    ini.close();
    EXPECT_FALSE(dialog.ReadParams(element()));
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0], "XML参数有误！");
    EXPECT_EQ(messages[1], "找不到节点VekPayCard！");
    EXPECT_TRUE(messages[2].contains("PayKey"));
    EXPECT_FALSE(messages[2].contains(kSalt));
}

// The cashier program's end of the notice channel.
struct NoticeReceiver {
    QList<QPair<int, QByteArray>> notices;
    CDataXCallbackReceiver receiver{[this](int, int, int p1, int, const char* data, quint32 length) {
        notices << qMakePair(p1, QByteArray(data, int(length)));
        return 1;
    }};
};

TEST_F(PayCardDlgTest, VekLinkPostsTheSignedRequestAndTheVerifyPageFinishes)
{
    NoticeReceiver nomi;
    ASSERT_EQ(nomi.receiver.Create(QStringLiteral("VekPcp-0ED70A77-233A-43c0-9490-962283436DF5"), 4096, 10000), 1);
    const QString pdfDir = printIntoPdfs();
    auto dialog = open();
    // Plain links are left to the browser; a "VEK" one is caught.
    const QString link = evaluate(dialog->GetBrowser(), "document.querySelector('a.buy').href").toString();
    ASSERT_TRUE(link.startsWith("vek://")) << link.toStdString();
    evaluate(dialog->GetBrowser(), "var a = document.querySelector('a.buy'); a.href = 'VEK' + a.href.substring(3); true");
    ASSERT_TRUE(clickBuyLink(dialog->GetBrowser()));
    ASSERT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() != nullptr; }));
    EXPECT_EQ(dialog->GetVerifyDlg()->size(), QSize(580, 430));
    EXPECT_EQ(dialog->GetVerifyDlg()->windowModality(), Qt::WindowModal);
    // The page prints, tells member 1001's terminal and closes the dialog.
    ASSERT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() == nullptr; }));
    qunsetenv("NOMI_RECEIPT_PDF_DIR");
    ASSERT_EQ(main->verifyRequests().size(), 1);
    const auto request = main->verifyRequests().first();
    EXPECT_TRUE(request.accepted);
    const auto header = [&](const char* name) {
        for (const auto& [key, value] : request.headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return QByteArray();
    };
    EXPECT_EQ(header("User-Agent"), "QUESSEL");
    EXPECT_EQ(header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(header("Accept-Language").startsWith("zh-cn"));
    const QByteArray body = request.body;
    const qsizetype hashAt = body.lastIndexOf("&Hash=");
    EXPECT_EQ(body.mid(hashAt + 6), md5(body.left(hashAt) + "&payKey=" + kKey.toLatin1()).toLatin1());
    EXPECT_TRUE(body.startsWith("domainId=1&netBarId=12345&cashier=demo&dutyId=100&vek=http%3A%2F%2F"));
    // The card's 30.00 is the selling shift's point-card sales, as the
    // hand-over reads them from ShiftTotal.
    EXPECT_EQ(main->stateValue(QStringLiteral("duty:demo:thirdPartCash")), 3000);
    EXPECT_EQ(backup->stateValue(QStringLiteral("duty:demo:thirdPartCash")), 0);
    ASSERT_TRUE(waitLong([&] { return !nomi.notices.isEmpty(); }));
    EXPECT_EQ(nomi.notices.first().first, 1001);
    EXPECT_FALSE(QDir(pdfDir).entryList({"*.pdf"}).isEmpty());
}

// A script of the center's own page (an advertisement's, a statistics
// script) that clicks a "vek" link, one it made or the page's own, is no
// person's click: the link is refused, and the cashier's own click after
// it is signed.
TEST_F(PayCardDlgTest, AScriptOfThePageIsNotAClick)
{
    printIntoPdfs();
    auto dialog = open();
    CWebBrowser* view = dialog->GetBrowser();
    const QString own = evaluate(view, "document.querySelector('a.buy').href").toString();
    const struct {
        const char* what;
        QString script;
        QString link;
    } cases[] = {
        {"a link the script made",
         "var a = document.createElement('a'); a.href = 'vek://127.0.0.1/netbar/buy?card=4';"
         "document.body.appendChild(a); a.click(); true",
         "vek://127.0.0.1/netbar/buy?card=4"},
        {"the page's own link", "document.querySelector('a.buy').click(); true", own},
    };
    qsizetype refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        evaluate(view, c.script);
        ASSERT_TRUE(waitLong([&] { return dialog->GetRefusedLinks().size() == refused + 1; }));
        ++refused;
        EXPECT_EQ(dialog->GetRefusedLinks().last(), c.link);
        EXPECT_EQ(dialog->GetRefusalReasons().last(), "not the page's own link");
    }
    vekpcptest::settle(300);
    EXPECT_EQ(dialog->GetVerifyDlg(), nullptr);
    EXPECT_TRUE(main->verifyRequests().isEmpty());

    ASSERT_TRUE(clickBuyLink(view));
    ASSERT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() != nullptr; }));
    ASSERT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() == nullptr; }));
    qunsetenv("NOMI_RECEIPT_PDF_DIR");
    ASSERT_EQ(main->verifyRequests().size(), 1);
    EXPECT_TRUE(main->verifyRequests().first().accepted);
    EXPECT_EQ(dialog->GetRefusedLinks().size(), refused);
}

// A web server of another origin: "/link.html" follows a "vek" link as
// soon as it loads, "/ad.html" is a link all over that sends the whole
// page to a "vek" link, every other path is a plain page.
struct OtherOrigin {
    QTcpServer server;
    OtherOrigin()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const QByteArray request = socket->readAll();
                const QByteArray page =
                    request.startsWith("GET /link.html")
                        ? "<html><body><script>location.href = 'vek://127.0.0.1/netbar/buy?card=9';</script>"
                          "</body></html>"
                    : request.startsWith("GET /ad.html")
                        ? "<html><body style=\"margin:0\"><a target=\"_top\" "
                          "href=\"vek://127.0.0.1/netbar/buy?card=5\" style=\"position:absolute;left:0;top:0;"
                          "width:100%;height:100%\">50% off</a></body></html>"
                        : "<html><head><title>other</title></head><body>x</body></html>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(page.size()) + "\r\n\r\n" + page);
                socket->disconnectFromHost();
            });
        });
    }
    QString address(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path));
    }
};

TEST_F(PayCardDlgTest, OnlyTheCentersMainFrameHasVekLinksSigned)
{
    OtherOrigin other;
    auto dialog = open();
    // A frame of another origin inside the center's page.
    dialog->GetBrowser()->page()->runJavaScript(
        QStringLiteral("var f = document.createElement('iframe'); f.src = '%1'; document.body.appendChild(f);")
            .arg(other.address("/link.html")));
    ASSERT_TRUE(waitLong([&] { return dialog->GetRefusedLinks().size() == 1; }));
    // A frame of the center's own origin is refused as well.
    dialog->GetBrowser()->page()->runJavaScript(
        "var g = document.createElement('iframe'); document.body.appendChild(g);"
        "g.contentWindow.location.href = 'vek://127.0.0.1/netbar/buy?card=8';");
    ASSERT_TRUE(waitLong([&] { return dialog->GetRefusedLinks().size() == 2; }));
    // A page of another origin shown in the dialog itself.
    dialog->GetBrowser()->Navigate(other.address("/link.html"));
    ASSERT_TRUE(waitLong([&] { return dialog->GetRefusedLinks().size() == 3; }));
    for (const QString& link : dialog->GetRefusedLinks())
        EXPECT_TRUE(link.startsWith("vek://127.0.0.1/netbar/buy")) << link.toStdString();
    EXPECT_EQ(dialog->GetVerifyDlg(), nullptr);
    EXPECT_TRUE(main->verifyRequests().isEmpty());
}

TEST_F(PayCardDlgTest, APageOfAnotherOriginSeesNoExternalObject)
{
    OtherOrigin other;
    auto dialog = open();
    bool loaded = false;
    QObject::connect(dialog->GetBrowser(), &CWebBrowser::DocumentCompleted, [&](const QString& url) {
        loaded = url.contains(QString::number(other.server.serverPort()));
    });
    dialog->GetBrowser()->Navigate(other.address("/x.html"));
    ASSERT_TRUE(waitLong([&] { return loaded; }));
    vekpcptest::settle(200);
    EXPECT_NE(evaluate(dialog->GetBrowser(), "typeof (window.external && window.external.PrintText)").toString(),
              "function");
    // A call through the channel itself is refused by the origin check.
    EXPECT_FALSE(dialog->IsTrustedPage(dialog->GetBrowser()->url()));
}

// A web server that answers "/to-vek" with a redirect to a "vek" link,
// holds "/hold" unanswered, answers the point-card page with a redirect to
// "/hold", "/download" with a file to save and "/nothing" with 204 (loads
// that end without a document), and serves elsewhere a page with a "vek"
// link of its own.
struct Redirector {
    QTcpServer server;
    QList<QTcpSocket*> held;
    Redirector()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray request = socket->readAll();
                if (request.startsWith("GET /hold")) {
                    held << socket;
                    return;
                }
                if (request.startsWith("GET /to-vek")) {
                    socket->write("HTTP/1.1 302 Found\r\nLocation: vek://127.0.0.1/netbar/buy?card=7\r\n"
                                  "Content-Length: 0\r\nConnection: close\r\n\r\n");
                } else if (request.startsWith("GET /netbar/common/pointcard.jsp")) {
                    socket->write("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" +
                                  QByteArray::number(server.serverPort()) +
                                  "/hold\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                } else if (request.startsWith("GET /download")) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                  "Content-Disposition: attachment; filename=\"cards.bin\"\r\n"
                                  "Content-Length: 4\r\nConnection: close\r\n\r\ncard");
                } else if (request.startsWith("GET /nothing")) {
                    socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                } else {
                    const QByteArray page = "<html><body><a class=\"buy\" href=\"vek://127.0.0.1/netbar/buy?card=6\">"
                                            "buy</a></body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(page.size()) + "\r\n\r\n" + page);
                }
                socket->disconnectFromHost();
            });
        });
    }
    QString address(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path));
    }
};

// Loads the address in the dialog's view as the cashier's own navigation
// and waits for the page.
bool show(CPayCardDlg* dialog, const QString& address)
{
    bool loaded = false;
    const auto connection = QObject::connect(dialog->GetBrowser(), &CWebBrowser::DocumentCompleted,
                                             [&](const QString& url) { loaded = url == address; });
    dialog->GetBrowser()->Navigate(address);
    const bool done = waitLong([&] { return loaded; });
    QObject::disconnect(connection);
    return done;
}

TEST_F(PayCardDlgTest, VekLinksReachedByARedirectAreRefused)
{
    // The redirecting server is the backup center: its pages are trusted.
    Redirector redirector;
    auto dialog = open(0, redirector.server.serverPort());
    // The center's page goes to a server of another origin, which answers
    // with a redirect to a "vek" link.
    Redirector other;
    dialog->GetBrowser()->page()->runJavaScript(
        QStringLiteral("location.href = '%1'").arg(other.address("/to-vek")));
    ASSERT_TRUE(waitLong([&] { return dialog->GetRefusedLinks().size() == 1; }));
    // A trusted page whose own server redirects.
    ASSERT_TRUE(show(dialog.get(), redirector.address("/page")));
    dialog->GetBrowser()->page()->runJavaScript("location.href = '/to-vek'");
    ASSERT_TRUE(waitLong([&] { return dialog->GetRefusedLinks().size() == 2; }));
    EXPECT_EQ(dialog->GetRefusedLinks(),
              QStringList({"vek://127.0.0.1/netbar/buy?card=7", "vek://127.0.0.1/netbar/buy?card=7"}));
    EXPECT_EQ(dialog->GetRefusalReasons(), QStringList({"redirect", "redirect"}));
    EXPECT_EQ(dialog->GetVerifyDlg(), nullptr);
    // That page's own link is taken.
    ASSERT_TRUE(clickBuyLink(dialog->GetBrowser()));
    EXPECT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() != nullptr; }));
    EXPECT_EQ(dialog->GetRefusedLinks().size(), 2);
}

TEST_F(PayCardDlgTest, NoVekLinkWhileALoadOfAnotherOriginIsUnderWay)
{
    printIntoPdfs();
    Redirector other;
    auto dialog = open();
    CWebBrowser* view = dialog->GetBrowser();
    // The page starts a load of another origin, which does not answer yet,
    // and then its own link is clicked: the answer could be a redirect to
    // the link.
    view->page()->runJavaScript(QStringLiteral("location.href = '%1'").arg(other.address("/hold")));
    ASSERT_TRUE(waitLong([&] { return !other.held.isEmpty(); }));
    // The click ends that load before the engine asks about the link.
    ASSERT_TRUE(clickBuyLink(view));
    ASSERT_TRUE(waitLong([&] { return !dialog->GetRefusedLinks().isEmpty() || dialog->GetVerifyDlg() != nullptr; }));
    EXPECT_EQ(dialog->GetRefusalReasons(), QStringList({"load under way"}));
    EXPECT_EQ(dialog->GetVerifyDlg(), nullptr);
    // The center's page commits again: its link is taken and the sale made.
    bool reloaded = false;
    QObject::connect(view, &CWebBrowser::DocumentCompleted, [&] { reloaded = true; });
    view->reload();
    ASSERT_TRUE(waitLong([&] { return reloaded; }));
    ASSERT_TRUE(clickBuyLink(view));
    ASSERT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() != nullptr; }))
        << dialog->GetRefusalReasons().join(", ").toStdString();
    ASSERT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() == nullptr; }));
    qunsetenv("NOMI_RECEIPT_PDF_DIR");
    ASSERT_EQ(main->verifyRequests().size(), 1);
    EXPECT_TRUE(main->verifyRequests().first().accepted);
    EXPECT_EQ(dialog->GetRefusedLinks().size(), 1);
    qDeleteAll(other.held);
}

// The program's text container in the program's text library, as the
// program loads them (the platform reads the texts of that library).
bool loadTexts(shots::Language language)
{
    static void* library = ::dlopen(TEXTBANK_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!library)
        return false;
    auto load = reinterpret_cast<int (*)(const char*)>(::dlsym(library, "LoadStringContainer"));
    const QByteArray path = QFile::encodeName(QStringLiteral(NOMI_TEST_SOURCE_DIR "/../../data/NomiConfig/") +
                                              shots::container(language));
    return load && load(path.constData()) == 1;
}

// An advertisement of another origin in a frame of the center's page, whose
// link sends the whole page to a "vek" link: the navigation is the main
// frame's, yet the page did not ask for it. The cashier's click on it is
// refused; the page's own link is taken after it.
TEST_F(PayCardDlgTest, AFrameOfAnotherOriginCannotSendThePageToAVekLink)
{
    printIntoPdfs();
    OtherOrigin other;
    auto dialog = open();
    CWebBrowser* view = dialog->GetBrowser();
    evaluate(view, QStringLiteral("var f = document.createElement('iframe'); f.onload = function () { window.adShown = "
                                  "true; }; f.src = '%1'; f.style = 'position:fixed;right:0;bottom:0;width:300px;"
                                  "height:120px;border:0'; document.body.appendChild(f); true")
                       .arg(other.address("/ad.html")));
    ASSERT_TRUE(waitLong([&] { return evaluate(view, "window.adShown === true").toBool(); }));
    ASSERT_TRUE(waitUntilDrawn(view));
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() - 150, view->height() - 60));
    ASSERT_TRUE(waitLong([&] { return dialog->GetRefusedLinks().size() == 1; }));
    EXPECT_EQ(dialog->GetRefusedLinks().first(), "vek://127.0.0.1/netbar/buy?card=5");
    EXPECT_EQ(dialog->GetRefusalReasons().first(), "not the page's own link");
    vekpcptest::settle(300);
    EXPECT_EQ(dialog->GetVerifyDlg(), nullptr);

    ASSERT_TRUE(clickBuyLink(view));
    ASSERT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() != nullptr; }));
    ASSERT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() == nullptr; }));
    qunsetenv("NOMI_RECEIPT_PDF_DIR");
    ASSERT_EQ(main->verifyRequests().size(), 1);
    EXPECT_TRUE(main->verifyRequests().first().accepted);
    EXPECT_EQ(dialog->GetRefusedLinks().size(), 1);
}

TEST_F(PayCardDlgTest, TheWindowsOwnReloadOverAPageOfAnotherOriginSignsNoLinkOfThatPage)
{
    // The backup center answers its point-card page with a load that does
    // not end.
    Redirector backupCenter;
    auto dialog = open(0, backupCenter.server.serverPort());
    CWebBrowser* view = dialog->GetBrowser();
    auto* notice = dialog->findChild<QLabel*>("vekRefusedNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    // A page of another origin with a "vek" link of its own is shown.
    Redirector other;
    ASSERT_TRUE(show(dialog.get(), other.address("/page")));
    // The window goes to its home page again (a toast's button or F11),
    // while the page of the other origin still runs, and its link is
    // clicked then.
    main->setDown(true);
    dialog->OpenHomePage(1, 1);
    ASSERT_TRUE(waitLong([&] { return !backupCenter.held.isEmpty(); }));
    EXPECT_FALSE(dialog->IsShownPageTrusted());
    ASSERT_TRUE(clickBuyLink(view));
    ASSERT_TRUE(waitLong([&] { return dialog->GetRefusedLinks().size() == 1; }));
    EXPECT_EQ(dialog->GetRefusedLinks().first(), "vek://127.0.0.1/netbar/buy?card=6");
    EXPECT_EQ(dialog->GetRefusalReasons().first(), "untrusted page");
    vekpcptest::settle(300);
    EXPECT_EQ(dialog->GetVerifyDlg(), nullptr);
    EXPECT_TRUE(main->verifyRequests().isEmpty());
    EXPECT_TRUE(backup->verifyRequests().isEmpty());

    // The cashier is told in the window, in the program's language (the
    // platform's own Chinese text without a loaded container).
    ASSERT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("未执行这次购买"))) << notice->text().toStdString();
    EXPECT_LE(notice->geometry().bottom(), dialog->height());
    EXPECT_LT(view->geometry().bottom(), notice->geometry().top());
    for (const shots::Language language : {shots::English, shots::Chinese}) {
        ASSERT_TRUE(loadTexts(language));
        const qsizetype before = dialog->GetRefusedLinks().size();
        ASSERT_TRUE(clickBuyLink(view));
        ASSERT_TRUE(waitLong([&] { return dialog->GetRefusedLinks().size() == before + 1; }));
        if (language == shots::English) {
            EXPECT_TRUE(notice->text().startsWith("This purchase was not started")) << notice->text().toStdString();
        }
        shots::Options options;
        options.skip = {dialog->findChild<QAbstractButton*>("payCardClose")};
        shots::Check(dialog.get(), QStringLiteral("vekpcp"), QStringLiteral("paycard-refused"), language, options);
    }
    qDeleteAll(backupCenter.held);
}

TEST_F(PayCardDlgTest, ALoadThatEndsWithoutADocumentLeavesTheNextBuyLinkWorking)
{
    printIntoPdfs();
    Redirector other;
    auto dialog = open();
    CWebBrowser* view = dialog->GetBrowser();
    int sales = 0;
    // A download link of another origin, and an answer without a document:
    // the page stays, and its buy link works once that load has ended.
    for (const char* path : {"/download", "/nothing"}) {
        SCOPED_TRACE(path);
        bool ended = false;
        const auto connection =
            QObject::connect(view->page(), &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo& info) {
                ended = ended || info.status() != QWebEngineLoadingInfo::LoadStartedStatus;
            });
        view->page()->runJavaScript(QStringLiteral("location.href = '%1'").arg(other.address(path)));
        ASSERT_TRUE(waitLong([&] { return ended; }));
        QObject::disconnect(connection);
        EXPECT_TRUE(dialog->IsShownPageTrusted());
        ASSERT_TRUE(clickBuyLink(view));
        ASSERT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() != nullptr || !dialog->GetRefusedLinks().isEmpty(); }));
        ASSERT_TRUE(dialog->GetRefusedLinks().isEmpty()) << dialog->GetRefusalReasons().join(", ").toStdString();
        ASSERT_TRUE(waitLong([&] { return dialog->GetVerifyDlg() == nullptr; }));
        ++sales;
        ASSERT_EQ(main->verifyRequests().size(), sales);
        EXPECT_TRUE(main->verifyRequests().last().accepted);
    }
    qunsetenv("NOMI_RECEIPT_PDF_DIR");
}

} // namespace
