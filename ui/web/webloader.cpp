#include "ui/web/webloader.h"

#include "core/log/applog.h"
#include "platform/toolkit/partloader.h"
#include "platform/toolkit/websandbox.h"

#include <memory>
#include <mutex>

namespace nomi::ui {

namespace {

struct LoadedLibrary {
    LoadedLibrary(const QString& path, WebViewLibraryMissing missing)
        // Never unloaded: WebEngine keeps threads and processes of its own
        // until the program ends. The loader logs its reason and hands it to
        // `missing`.
        : part(QStringLiteral("the web view library"), path, {"NomiCreateWebView"}, {}, std::move(missing))
    {
    }
    nomi::platform::PartLibrary part;
    WebViewsRefused refused;
    std::once_flag decided;
    bool allowed = false;
};

// The library of the installed factory (gone once another factory
// replaces it).
std::weak_ptr<LoadedLibrary>& current()
{
    static std::weak_ptr<LoadedLibrary> library;
    return library;
}

WebViewLibraryEntry load(LoadedLibrary& library)
{
    // Decided before the first view is made, once: where the web engine
    // would end the program, no view is ever made and the library is not
    // loaded.
    std::call_once(library.decided, [&library] {
        const QString refusal = nomi::platform::WebEngineRefusal();
        library.allowed = refusal.isEmpty();
        if (!library.allowed) {
            if (library.refused)
                library.refused(refusal);
            else
                CAppLog::GetInstance()->Write(QStringLiteral("web views left out: %1").arg(refusal));
        }
    });
    if (!library.allowed || !library.part.Load())
        return nullptr;
    return library.part.Resolve<WebViewLibraryEntry>("NomiCreateWebView");
}

} // namespace

void InstallWebViewLibrary(const QString& path, WebViewLibraryMissing missing, WebViewsRefused refused)
{
    auto library = std::make_shared<LoadedLibrary>(path, std::move(missing));
    library->refused = std::move(refused);
    current() = library;
    SetWebViewFactory([library](QWidget* parent) -> WebView* {
        if (WebViewLibraryEntry entry = load(*library))
            return entry(parent);
        return new RecordingWebView(parent);
    });
}

QString WebViewLibraryPath()
{
    const std::shared_ptr<LoadedLibrary> library = current().lock();
    return library ? library->part.File() : QString();
}

bool IsWebViewLibraryLoaded()
{
    const std::shared_ptr<LoadedLibrary> library = current().lock();
    return library && library->part.IsLoaded();
}

} // namespace nomi::ui
