#pragma once
// A window's request to the center in the background, as the window shows
// it: a busy bar and a busy cursor while it runs; meanwhile the window's
// input goes nowhere (no second request can start) except to its cancel
// button, which cancels the request, as Escape and closing the window do.
// The window keeps repainting all along (see PostWatch).

#include "drosk/httppost.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>

class QAbstractButton;
class QProgressBar;
class QWidget;

namespace nomi::drosk {

class CBusyGuard final : public QObject {
    Q_OBJECT
public:
    // The bar is placed at `barPlace` in the window.
    CBusyGuard(QWidget* window, QAbstractButton* cancel, const QRect& barPlace);

    // What the window hands to HttpPost and RunInBackground.
    PostWatch* Watch() const { return m_watch; }
    bool IsBusy() const { return m_watch->IsBusy(); }
    // Whether the window's last request was cancelled.
    bool WasCancelled() const { return m_watch->WasCancelled(); }
    QProgressBar* Bar() const { return m_bar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void busyChanged(bool busy);
    // Filters the events of the window and of each of its widgets not
    // filtered yet, while the request runs.
    void watchWindow();

    QWidget* m_window;
    QAbstractButton* m_cancel;
    QProgressBar* m_bar;
    PostWatch* m_watch;
    // The window and its widgets, filtered while the request runs, by
    // their address as the filter is given it.
    QHash<QObject*, QPointer<QWidget>> m_watched;
};

} // namespace nomi::drosk
