#include "ui/web/webloader.h"

#include "core/log/applog.h"

#include <QLibrary>

#include <memory>

namespace nomi::ui {

namespace {

struct LoadedLibrary {
    QString path;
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
    QLibrary file(library.path);
    file.setLoadHints(QLibrary::PreventUnloadHint);
    if (!file.load()) {
        CAppLog::GetInstance()->Write(QStringLiteral("web view library not loaded: %1").arg(file.errorString()));
        return nullptr;
    }
    library.entry = reinterpret_cast<WebViewLibraryEntry>(file.resolve("NomiCreateWebView"));
    if (!library.entry)
        CAppLog::GetInstance()->Write(QStringLiteral("web view library without its entry: %1").arg(library.path));
    return library.entry;
}

} // namespace

void InstallWebViewLibrary(const QString& path)
{
    auto library = std::make_shared<LoadedLibrary>();
    library->path = path;
    current() = library;
    SetWebViewFactory([library](QWidget* parent) -> WebView* {
        if (WebViewLibraryEntry entry = load(*library))
            return entry(parent);
        return new RecordingWebView(parent);
    });
}

bool IsWebViewLibraryLoaded()
{
    const std::shared_ptr<LoadedLibrary> library = current().lock();
    return library && library->entry != nullptr;
}

} // namespace nomi::ui
