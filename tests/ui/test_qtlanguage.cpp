// Qt's own widgets in the desk's language: a date control's calendar pop-up
// names the month and the days in Chinese in the Chinese desk and in English
// in the English one, whatever the machine's own locale, and the shared
// layout check draws with the same set-up. The pictures go to
// build/tests/screenshots/ui/calendar-<lang>.png.

#include "uitest.h"
#include "shots.h"

#include "ui/base/qttranslations.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QLocale>
#include <QTableView>
#include <QToolButton>

namespace {

// The calendar's month button and its row of day names.
struct CalendarTexts {
    QString month;
    QStringList days;
};

CalendarTexts calendarTexts(QCalendarWidget* calendar)
{
    CalendarTexts texts;
    if (auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton")))
        texts.month = month->text();
    if (auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"))) {
        const QAbstractItemModel* model = view->model();
        for (int column = 0; column < model->columnCount(); ++column)
            texts.days << model->data(model->index(0, column)).toString();
    }
    return texts;
}

TEST(QtLanguage, TheCalendarPopUpSpeaksTheDesksLanguage)
{
    uitest::ensureApp();
    // A machine whose own locale is neither language.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        shots::Language language;
        QString month;
        QString monday;
    } cases[] = {
        {shots::Chinese, QStringLiteral("十二月"), QStringLiteral("周一")},
        {shots::English, QStringLiteral("December"), QStringLiteral("Mon")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shots::tag(c.language).toStdString());
        nomi::ui::InstallQtTranslations(c.language == shots::Chinese ? 0 : 1);
        QDateTimeEdit edit(QDateTime(QDate(2026, 12, 16), QTime(9, 30)));
        edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        edit.setCalendarPopup(true);
        edit.show();
        QCalendarWidget* calendar = edit.calendarWidget();
        ASSERT_NE(calendar, nullptr);
        const CalendarTexts texts = calendarTexts(calendar);
        EXPECT_EQ(texts.month, c.month);
        EXPECT_TRUE(texts.days.contains(c.monday)) << texts.days.join(u' ').toStdString();
        // The date the cashier types stays in the desk's own form.
        EXPECT_EQ(edit.text(), QStringLiteral("2026-12-16 09:30:00"));
        calendar->resize(calendar->sizeHint());
        EXPECT_TRUE(calendar->grab().save(shots::folder(QStringLiteral("ui")) +
                                          QStringLiteral("/calendar-%1.png").arg(shots::tag(c.language))));
    }
}

} // namespace
