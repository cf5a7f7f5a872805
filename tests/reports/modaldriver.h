#pragma once
// Drives modal windows offscreen: steps run in order, each waiting until a
// visible window of its object name appears (checked whenever the event
// loop runs, also inside nested modal loops), then acting on it. Actions
// that open another modal window must be queued, not run inline.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace nomi::test {

inline QWidget* visibleWindow(const QString& objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == objectName)
            return w;
    return nullptr;
}

class ModalDriver : public QObject {
public:
    using Action = std::function<void(QWidget*)>;

    ModalDriver()
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    }

    ModalDriver& then(const QString& objectName, Action action)
    {
        steps_.push_back({objectName, std::move(action)});
        timer_.start();
        return *this;
    }

    // Closes a message box with its OK (or the given) button, keeping its
    // title and text.
    ModalDriver& answer(const QString& objectName, QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        return then(objectName, [this, button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            seen << w->windowTitle() + QStringLiteral("|") + (box ? box->text() : QString());
            if (box && box->button(button))
                box->button(button)->click();
            else
                w->close();
        });
    }

    bool done() const { return next_ == steps_.size(); }
    qsizetype remaining() const { return steps_.size() - next_; }
    QStringList seen; // title|text of the boxes answered

private:
    struct Step {
        QString objectName;
        Action action;
    };
    void poll()
    {
        if (done()) {
            timer_.stop();
            return;
        }
        if (QWidget* w = visibleWindow(steps_[next_].objectName)) {
            Step step = steps_[next_++];
            step.action(w);
        }
    }

    QTimer timer_;
    QList<Step> steps_;
    qsizetype next_ = 0;
};

// Records and closes every window that is shown while it lives.
class WindowCloser : public QObject {
public:
    WindowCloser()
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || w->objectName() == QLatin1String("keepOpen"))
                    continue;
                auto* box = qobject_cast<QMessageBox*>(w);
                shown << w->objectName() + QStringLiteral("|") + w->windowTitle() + QStringLiteral("|")
                             + (box ? box->text() : QString());
                w->close();
            }
        });
        timer_.start();
    }
    QStringList shown;

private:
    QTimer timer_;
};

} // namespace nomi::test
