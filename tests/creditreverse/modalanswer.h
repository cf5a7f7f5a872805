#pragma once
// Answers the modal windows a dialog opens while a test clicks: each modal
// window that shows is handed to the next handler of the queue (which may
// look at it, fill it in and end it); the message boxes' texts are kept.

#include "ui/msgbox/msgboxdlg.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class ModalAnswer {
public:
    using Handler = std::function<void(QDialog&)>;

    ModalAnswer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    // The next modal window gets this handler.
    void then(Handler handler) { m_handlers.push_back(std::move(handler)); }
    // The next modal window ends with this result.
    void answer(int result)
    {
        then([result](QDialog& dialog) { dialog.done(result); });
    }
    bool done() const { return m_handlers.empty(); }

    QStringList boxes; // texts of the message boxes that showed
    int unexpected = 0; // modal windows no handler was queued for

private:
    void poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || dialog == m_last)
            return;
        if (auto* box = qobject_cast<CMsgBoxDlg*>(dialog))
            boxes << box->GetText();
        m_last = dialog;
        if (m_handlers.empty()) {
            // Nobody expected it: closed, so that the test does not hang.
            ++unexpected;
            dialog->reject();
            return;
        }
        Handler handler = std::move(m_handlers.front());
        m_handlers.pop_front();
        handler(*dialog);
    }

    QTimer m_timer;
    std::deque<Handler> m_handlers;
    QPointer<QDialog> m_last;
};
