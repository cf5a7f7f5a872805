#include "ui/web/webloader.h"

#include "core/log/applog.h"

#include <QLibrary>

#include <memory>

namespace nomi::ui {

namespace {

struct LoadedLibrary {
    QString path;
    WebViewLibraryMissing missing;
    bool tried = false;
    WebViewLibraryEntry entry = nullptr;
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
    if (library.tried)
        return library.entry;
    library.tried = true;
    // Never unloaded: WebEngine keeps threads and processes of its own
    // until the program ends.
    // QLibrary's error text carries the dynamic loader's own reason.
    QLibrary file(library.path);
    file.setLoadHints(QLibrary::PreventUnloadHint);
    QString reason;
    if (!file.load()) {
        reason = file.errorString();
    } else {
        library.entry = reinterpret_cast<WebViewLibraryEntry>(file.resolve("NomiCreateWebView"));
        if (!library.entry)
            reason = QStringLiteral("%1 lacks its entry NomiCreateWebView").arg(library.path);
    }
    if (!reason.isEmpty()) {
        CAppLog::GetInstance()->Write(QStringLiteral("web view library not loaded: %1").arg(reason));
        if (library.missing)
            library.missing(reason);
    }
    return library.entry;
}

} // namespace

void InstallWebViewLibrary(const QString& path, WebViewLibraryMissing missing)
{
    auto library = std::make_shared<LoadedLibrary>();
    library->path = path;
    library->missing = std::move(missing);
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
    return library ? library->path : QString();
}

bool IsWebViewLibraryLoaded()
{
    const std::shared_ptr<LoadedLibrary> library = current().lock();
    return library && library->entry != nullptr;
}

} // namespace nomi::ui
