/*
 * Holds the one shared set of pause lengths, and a pause that runs a nested event loop so that
 * painting and timers go on.
 */
#include "members/checkout/checkoutwaits.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace nomi::members {

CheckOutWaits& checkOutWaits()
{
    static CheckOutWaits waits;
    return waits;
}

void PauseWithButtonsOff(QWidget* dialog, int milliseconds)
{
    if (milliseconds <= 0)
        return;
    // Only buttons found enabled are remembered, so one already off stays off; a QPointer turns
    // null if its button is destroyed during the loop.
    QList<QPointer<QAbstractButton>> turnedOff;
    if (dialog != nullptr) {
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->isEnabled()) {
                button->setEnabled(false);
                turnedOff << button;
            }
        }
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    for (const QPointer<QAbstractButton>& button : turnedOff)
        if (button)
            button->setEnabled(true);
}

} // namespace nomi::members
