#pragma once
// The real web view as the program gets it: from the shared library
// libNomiWeb.so (the WebEngine view) beside the program, loaded when the
// first view is made rather than at start-up, so that WebEngine and the
// libraries it brings are not loaded before the login window.

#include "ui/web/webview.h"

#include <QString>

#include <functional>

namespace nomi::ui {

// The library's entry "NomiCreateWebView": a new view in the parent.
using WebViewLibraryEntry = WebView* (*)(QWidget* parent);

// Told once, when the library cannot be loaded, with the reason (the
// dynamic loader's own text, or the missing entry).
using WebViewLibraryMissing = std::function<void(const QString& reason)>;

// Told once, when web views may not be made in this process, with the
// reason (platform/toolkit/websandbox.h).
using WebViewsRefused = std::function<void(const QString& reason)>;

// Makes CreateWebView create the views of the library at `path`. Nothing is
// loaded now; the first CreateWebView decides whether web views may be made
// at all (not as root with the web engine's sandbox on, where the first
// view would end the program: then `refused` is told why, or without it the
// program log, once) and loads the library. When it cannot be loaded (or
// lacks the entry) the reason is written to the program log and given to
// `missing`, once. Without views or library every view is a recording
// stand-in that shows nothing.
void InstallWebViewLibrary(const QString& path, WebViewLibraryMissing missing = {}, WebViewsRefused refused = {});

// The path of the installed library (empty when none is installed).
QString WebViewLibraryPath();

// Whether the library of the installed factory has been loaded (false
// before the first view and when none is installed).
bool IsWebViewLibraryLoaded();

} // namespace nomi::ui
