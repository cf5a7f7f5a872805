// A window's picture with its balloon drawn in, the check of a balloon
// saved so, and the whole screen's picture (see shots.h).

#include "shots.h"

#include "ui/dialogs/balloontip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <tuple>

namespace shots {

QPixmap WithBalloon(QWidget* window, const CPPToolTip* balloon)
{
    const QRect shownWindow(window->mapToGlobal(QPoint(0, 0)), window->size());
    const bool withBalloon = balloon && balloon->IsVisible();
    const QRect shown =
        withBalloon ? shownWindow | QRect(balloon->Position(), balloon->Window()->size()) : shownWindow;
    QPixmap picture(shown.size());
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(shownWindow.topLeft() - shown.topLeft(), window->grab());
    if (withBalloon)
        balloon->PaintOnto(painter, shown.topLeft());
    return picture;
}

QImage Desk()
{
    QImage desk(QGuiApplication::primaryScreen()->size(), QImage::Format_RGB32);
    desk.fill(Qt::darkCyan);
    QPainter painter(&desk);
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            windows << window;
    const auto depth = [](const QWidget* w) {
        int d = 0;
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            ++d;
        return d;
    };
    // Balloons over the windows, a child window over its parent, and of
    // windows on one level the larger under the smaller (the main window
    // under the windows it opened).
    const auto key = [&](const QWidget* w) {
        return std::make_tuple(w->windowType() == Qt::ToolTip, depth(w), -qint64(w->width()) * w->height());
    };
    std::stable_sort(windows.begin(), windows.end(), [&](const QWidget* a, const QWidget* b) { return key(a) < key(b); });
    painter.setPen(Qt::black);
    for (QWidget* window : windows) {
        const QRect at = window->geometry();
        if (!window->mask().isEmpty()) {
            painter.save();
            painter.setClipRegion(window->mask().translated(at.topLeft()));
            painter.drawPixmap(at.topLeft(), window->grab());
            painter.restore();
            continue;
        }
        painter.drawPixmap(at.topLeft(), window->grab());
        painter.drawRect(at.adjusted(0, 0, -1, -1));
    }
    return desk;
}

void CheckBalloon(QWidget* window, const CPPToolTip* balloon, const QString& area, const QString& name,
                  Language language, const Options& options)
{
    const QString where = QStringLiteral("%1/%2-%3").arg(area, name, tag(language));
    useQtLanguage(language);
    QApplication::processEvents();
    if (balloon == nullptr || !balloon->IsVisible()) {
        ADD_FAILURE() << where.toStdString() << ": no balloon shows";
        return;
    }
    EXPECT_TRUE(WithBalloon(window, balloon).save(folder(area) + QStringLiteral("/%1-%2.png").arg(name, tag(language))))
        << where.toStdString();
    for (const QString& p : problems(balloon->Window(), language, options))
        ADD_FAILURE() << where.toStdString() << ": " << p.toStdString();
}

} // namespace shots
