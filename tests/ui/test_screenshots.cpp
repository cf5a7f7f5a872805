// Renders the message box and a localized dialog in Chinese and in English
// to PNG files (in the test's build folder, for a look by eye) and checks
// that no label or button text is clipped.

#include "uitest.h"

#include "ui/base/controlid.h"
#include "ui/dialogs/dlginputparam.h"
#include "ui/msgbox/msgboxdlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

using namespace nomi::ui;

namespace {

// Every visible label and button shows its whole text.
void expectNothingClipped(QWidget* window) {
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisible())
            continue;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
            EXPECT_LE(label->geometry().right(), window->width()) << label->text().toStdString();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QString text = button->text();
            text.remove(QLatin1Char('&'));
            EXPECT_LE(button->fontMetrics().horizontalAdvance(text) + 8, button->width()) << text.toStdString();
            EXPECT_LE(button->geometry().right(), window->width()) << text.toStdString();
            EXPECT_LE(button->geometry().bottom(), window->height()) << text.toStdString();
        }
    }
}

void save(QWidget* window, const QString& name) {
    const QString folder = QStringLiteral(NOMI_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QLatin1Char('/') + name));
}

struct Language {
    const char* tag;
    const char* container;
    QString message;
    QString caption;
    QString label;
    QString value;
};

TEST(Screenshots, MessageBoxAndLocalizedDialog) {
    uitest::ensureApp();
    const QList<Language> languages = {
        {"zh", "Nomi0.grc",
         QStringLiteral("会员卡余额不足，本次消费需要另外支付现金。是否继续为该会员办理结账并打印小票？请与顾客确认金额后再操作。"),
         QStringLiteral("修改备注"), QStringLiteral("请输入新的备注："), QStringLiteral("老会员")},
        {"en", "Nomi1.grc",
         QStringLiteral("The member's balance is not enough for this purchase; the rest must be paid in cash. "
                        "Check the member out and print the receipt?"),
         QStringLiteral("Edit remark"), QStringLiteral("Enter the new remark:"), QStringLiteral("regular")},
    };
    for (const Language& language : languages) {
        SCOPED_TRACE(language.tag);
        ASSERT_TRUE(uitest::loadStagedContainer(QLatin1String(language.container)));

        for (UINT style : {MB_OKCANCEL | MB_ICONQUESTION, MB_YESNO | MB_ICONWARNING, MB_OK}) {
            CMsgBoxDlg box;
            box.SetText(style == MB_OK ? QStringLiteral("OK") : language.message, true);
            box.m_nStyle = style;
            box.show();
            expectNothingClipped(&box);
            save(&box, QStringLiteral("msgbox-%1-%2.png").arg(QLatin1String(language.tag)).arg(style, 0, 16));
        }

        CDlgInputParam dlg;
        dlg.SetParams(language.caption, language.label, language.value);
        dlg.show();
        expectNothingClipped(&dlg);
        save(&dlg, QStringLiteral("inputparam-%1.png").arg(QLatin1String(language.tag)));
    }
}

} // namespace
