// The entry of libNomiWeb.so: the program resolves it by name after loading
// the library (nomi::ui::InstallWebViewLibrary).

#include "ui/web/engine/webbrowser.h"
#include "ui/web/webloader.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) nomi::ui::WebView* NomiCreateWebView(QWidget* parent)
{
    return new CWebBrowser(parent);
}

// The loader and this entry agree on the signature.
static_assert(std::is_same_v<decltype(&NomiCreateWebView), nomi::ui::WebViewLibraryEntry>);
