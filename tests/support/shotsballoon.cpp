// A window's picture with its balloon drawn in, and the check of a balloon
// saved so (see shots.h).

#include "shots.h"

#include "ui/dialogs/balloontip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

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
