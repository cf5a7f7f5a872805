#include "app/missingparts.h"

#include "core/log/applog.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "platform/http/httpclient.h"
#include "platform/toolkit/partloader.h"
#include "platform/toolkit/sharedlibrary.h"
#include "platform/toolkit/websandbox.h"
#include "ui/base/appservices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <mutex>
#include <vector>

namespace nomi::app {

namespace {

struct Reports {
    std::mutex mutex;
    QSet<int> told; // the parts the cashier was told of
    MissingPartNotice notice;
};

Reports& reports()
{
    static Reports r;
    return r;
}

void showInMessageBox(const QString& text)
{
    nomi::ui::appServices().MsgBox(text, nomi::ui::MB_OK | nomi::ui::MB_ICONWARNING, false);
}

} // namespace

QString PartName(Part part)
{
    switch (part) {
    case Part::HttpLibrary:
        return QStringLiteral("the HTTP library");
    case Part::WebView:
        return QStringLiteral("the web view library");
    case Part::PayCard:
        return QStringLiteral("the pay-card platform library");
    case Part::CardIssuer:
        return QStringLiteral("the card issuer library");
    case Part::Speech:
        return QStringLiteral("the speech library");
    case Part::Sound:
        return QStringLiteral("the sound library");
    case Part::Component:
        return QStringLiteral("the component library");
    }
    return {};
}

QString MissingPartText(Part part, const QString& file)
{
    // A sentence a line: the message box shows the lines as they are (its
    // own wrapping every 60 characters would cut English words).
    const QString name = QFileInfo(file).fileName();
    switch (part) {
    case Part::HttpLibrary:
        return nomi::util::formatText(LoadFormat(9700, QStringLiteral("缺少网络通信组件 %s，收银台无法连接中心：\n"
                                                 "登录、充值、结账等中心业务都不能进行。\n"
                                                 "这不是中心故障，收银台不会进入本地模式。\n"
                                                 "请联系技术人员重新安装收银台。")),
                                      name);
    case Part::WebView:
        return nomi::util::formatText(LoadFormat(9701, QStringLiteral("缺少网页显示组件 %s：\n"
                                                 "侧边栏的系统公告和Zantle页面将是空白的。\n"
                                                 "请联系技术人员重新安装收银台。")),
                                      name);
    case Part::PayCard:
        return nomi::util::formatText(LoadFormat(9702, QStringLiteral("缺少点卡平台组件 %s：\n"
                                                 "点卡销售（F11）和客户端现金购买点卡的提示都不能使用。\n"
                                                 "请联系技术人员重新安装收银台。")),
                                      name);
    case Part::CardIssuer:
        return nomi::util::formatText(LoadFormat(9703, QStringLiteral("缺少发卡器组件 %s：\n"
                                                 "读卡器无法打开，刷卡不起作用。\n"
                                                 "请联系技术人员重新安装收银台。")),
                                      name);
    case Part::Speech:
    case Part::Sound:
    case Part::Component:
        return {};
    }
    return {};
}

namespace {

// Tells the cashier `text` once per run under `key`, from the event loop of
// the GUI thread: a loader may run on a worker, or in the middle of
// building a window.
void tellOnce(int key, std::function<QString()> text)
{
    Reports& r = reports();
    {
        std::lock_guard lock(r.mutex);
        if (r.told.contains(key))
            return;
        r.told.insert(key);
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [text = std::move(text)] {
            MissingPartNotice notice;
            {
                std::lock_guard lock(reports().mutex);
                notice = reports().notice;
            }
            const QString shown = text();
            if (notice)
                notice(shown);
            else
                showInMessageBox(shown);
        },
        Qt::QueuedConnection);
}

// The key of the web views' notice beside the parts'.
constexpr int kWebViewsRefused = 100;

} // namespace

void ReportMissingPart(Part part, const QString& file, const QString& /*reason: logged by the loader*/)
{
    tellOnce(int(part), [part, file] { return MissingPartText(part, file); });
}

void LogPartsToProgramLog()
{
    nomi::platform::SetPartLogSink([](const QString& line) { CAppLog::GetInstance()->Write(line); });
}

QString WebViewsRefusedText()
{
    return LoadTextOr(9704, QStringLiteral("收银台以 root 身份运行，而网页组件的沙箱没有关闭：\n"
                                           "侧边栏的系统公告、Zantle页面和点卡平台都不能显示。\n"
                                           "请以普通用户身份运行收银台，"
                                           "或设置环境变量 QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。"));
}

void ReportWebViewsRefused(const QString& reason)
{
    CAppLog::GetInstance()->Write(QStringLiteral("web views left out: %1").arg(reason));
    tellOnce(kWebViewsRefused, [] { return WebViewsRefusedText(); });
}

void SetMissingPartNotice(MissingPartNotice notice)
{
    std::lock_guard lock(reports().mutex);
    reports().notice = std::move(notice);
}

void ResetMissingPartReports()
{
    std::lock_guard lock(reports().mutex);
    reports().told.clear();
}

QList<PartFile> ProgramParts(const QString& webViewLibrary, const QString& payCardLibrary,
                             const QString& speechLibrary, const QString& soundLibrary)
{
    QList<PartFile> parts{{Part::HttpLibrary, nomi::platform::http::LibraryFileName()}};
    if (!webViewLibrary.isEmpty())
        parts.append({Part::WebView, webViewLibrary});
    if (!payCardLibrary.isEmpty())
        parts.append({Part::PayCard, payCardLibrary});
    parts.append({Part::CardIssuer, QString::fromLatin1(kCardIssuerLibrary)});
    if (!speechLibrary.isEmpty())
        parts.append({Part::Speech, speechLibrary});
    if (!soundLibrary.isEmpty())
        parts.append({Part::Sound, soundLibrary});
    return parts;
}

QList<PartFile> ProgramComponents(const QStringList& progIds,
                                  const nomi::platform::automation::ComponentRegistry& registry)
{
    QList<PartFile> components;
    for (const QString& progId : progIds) {
        const auto registration = registry.lookup(progId);
        components.append({Part::Component, registration ? registration->library : QString(), progId});
    }
    return components;
}

QList<Part> CheckPartsAtStartup(const QList<PartFile>& parts)
{
    QList<Part> absent;
    for (const PartFile& p : parts) {
        if (p.part == Part::Component) {
            // Loaded only from an absolute path to a file.
            if (QFileInfo(p.file).isAbsolute() && QFileInfo(p.file).isFile())
                continue;
            absent.append(p.part);
            CAppLog::GetInstance()->Write(
                p.file.isEmpty()
                    ? QStringLiteral("start-up check: the component %1 is not registered").arg(p.progId)
                    : QStringLiteral("start-up check: %1 %2 of the component %3 is not installed (not found at that "
                                     "path)")
                          .arg(PartName(p.part), p.file, p.progId));
            continue;
        }
        if (!nomi::platform::FindSharedLibrary(p.file).isEmpty())
            continue;
        absent.append(p.part);
        CAppLog::GetInstance()->Write(QStringLiteral("start-up check: %1 %2 is not installed (not found %3)")
                                          .arg(PartName(p.part), p.file,
                                               p.file.contains(QLatin1Char('/'))
                                                   ? QStringLiteral("at that path")
                                                   : QStringLiteral("where the dynamic loader looks")));
    }
    if (const QString refusal = nomi::platform::WebEngineRefusal(); !refusal.isEmpty())
        CAppLog::GetInstance()->Write(QStringLiteral("start-up check: web views will be left out: %1").arg(refusal));
    return absent;
}

} // namespace nomi::app
