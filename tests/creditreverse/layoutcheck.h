#pragma once
// The layout check of a dialog as its users see it: every control shown
// lies inside the window, shows its whole text and overlaps no other; then
// the shared check draws it (build/tests/screenshots/members/<name>-<lang>).

#include "memberdialogfixture.h"
#include "shots.h"
#include "ui/base/controlid.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

inline void CheckLayout(QWidget& dialog, const QString& name, shots::Language language,
                        const shots::Options& options = {})
{
    using namespace nomi::ui;
    QList<QWidget*> shown;
    for (QWidget* control : controlsOf(&dialog)) {
        if (!control->isVisibleTo(&dialog) || control->parentWidget() != &dialog)
            continue;
        const QString text = GetWindowText(control);
        EXPECT_TRUE(dialog.rect().contains(control->geometry())) << text.toStdString();
        if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && label->wordWrap())
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << text.toStdString();
        else
            EXPECT_LE(textWidthNeeded(control), control->width()) << text.toStdString();
        for (QWidget* other : std::as_const(shown)) {
            // A group box frames the controls inside it.
            if (control->inherits("QGroupBox") || other->inherits("QGroupBox"))
                continue;
            EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                << text.toStdString() << " / " << GetWindowText(other).toStdString();
        }
        shown << control;
    }
    shots::Options withData = options;
    withData.dataTexts += memberstest::CafeDataTexts();
    shots::Check(&dialog, QStringLiteral("members"), name, language, withData);
}
