// The cashier settings sheet as a whole: what its OK and Cancel write to
// Nomi.ini, Scandock.ini and systemconfig, the data exchange that keeps a
// page open, the labels from the container, the file mode of Nomi.ini, and
// every page drawn and checked in Chinese and English.

#include "core/text/stringcontainer.h"
#include "mainwnd/settings/colorbutton.h"
#include "mainwnd/settings/printsetpage.h"
#include "mainwnd/settings/setpageofcommon.h"
#include "mainwnd/settings/setpageofmonitor.h"
#include "mainwnd/settings/setpageofseat.h"
#include "settingsfixture.h"
#include "shots.h"
#include "ui/base/looks.h"
#include "ui/base/controlid.h"
#include "uitest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

namespace {

using Sheet = CSetOfNomiPropertySheet;
enum { Common, Monitor, Monitor2, Duty, Register, Credit, JXC, Seat, Print, Voice };

class SettingsSheet : public SettingsTest {
protected:
    struct Snapshot {
        QMap<QString, QString> nomi;
        QMap<QString, QString> scandock;
        QStringList rows;
    };
    Snapshot snapshot() { return {iniValues(nomiIni()), iniValues(scandockIni()), allRows()}; }
    int fileMode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
};

template <typename T>
T* control(QWidget* page, int id) {
    return qobject_cast<T*>(nomi::ui::GetDlgItem(page, id));
}

// What the sheet writes on OK (followed by the main frame's Save) and on
// Cancel, as the changes between the files and rows before and after.
TEST_F(SettingsSheet, OkAndCancelWriteExactlyWhatThePagesChanged) {
    const struct {
        const char* name;
        std::function<void(Sheet&)> act;
        bool ok;
        std::vector<const char*> nomiKeys;
        std::vector<const char*> scandockKeys;
        std::vector<const char*> rowsChanged;
    } cases[] = {
        {"only the common page, every control changed",
         [](Sheet& s) {
             QWidget* page = s.CommonPage();
             for (QCheckBox* box : page->findChildren<QCheckBox*>())
                 box->setChecked(!box->isChecked());
             control<QComboBox>(page, CSetPageOfCommon::IDC_COMBO_FONT)->setCurrentIndex(2);
             control<QComboBox>(page, CSetPageOfCommon::IDC_COMBO_SCANNER)->setCurrentIndex(5);
             control<QComboBox>(page, CSetPageOfCommon::IDC_COMBO_SWIPE)->setCurrentIndex(2);
             control<QComboBox>(page, CSetPageOfCommon::IDC_COMBO_ENTER)->setCurrentIndex(1);
             control<QComboBox>(page, CSetPageOfCommon::IDC_COMBO_DCLICK)->setCurrentIndex(0);
         },
         true,
         {"monitor/fonttype", "monitor/openaftersave", "monitor/pauserevmsg", "monitor/showallcomputer",
          "nomi/enmergencyvisible", "nomi/msgautohide", "nomi/msgleftbottom", "nomi/operationafterdclick",
          "nomi/operationafterenter", "nomi/operationafterswipingcard", "nomi/showlastusernetid"},
         {"scan_load/load_id"},
         {"UserRCheckIn|1|0|"}},
        {"every page visited, nothing changed",
         [](Sheet& s) {
             for (int page = 0; page < s.GetPageCount(); ++page)
                 ASSERT_TRUE(s.SetActivePage(page));
         },
         true,
         // The PC classes were never written: they get their start value (shown).
         {"monitor/pcclasstype1", "monitor/pcclasstype2"},
         {},
         {}},
        {"a class colour chosen, then Cancel",
         [](Sheet& s) {
             ASSERT_TRUE(s.SetActivePage(Monitor2));
             CNomiColorButton* button = s.Monitor2Page()->ClassColorButton();
             button->SetColorDialog([](const QColor&, QWidget*) { return QColor(0x80, 0x00, 0xFF); });
             button->ChooseOther();
             s.Monitor2Page()->ThresholdEdit()->setText(QStringLiteral("9"));
         },
         false,
         {"color/usertype1"},
         {},
         {}},
    };
    const auto texts = [](const std::vector<const char*>& list) {
        QStringList out;
        for (const char* text : list)
            out << QString::fromLatin1(text);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Snapshot before = snapshot();
        {
            auto s = sheet();
            c.act(*s);
            if (c.ok) {
                QTest::mouseClick(s->OkButton(), Qt::LeftButton);
                ASSERT_EQ(s->result(), QDialog::Accepted);
                ASSERT_TRUE(m_config->Save());
            } else {
                QTest::mouseClick(s->CancelButton(), Qt::LeftButton);
                ASSERT_EQ(s->result(), QDialog::Rejected);
            }
        }
        const Snapshot after = snapshot();
        EXPECT_EQ(changedKeys(before.nomi, after.nomi), texts(c.nomiKeys));
        EXPECT_EQ(changedKeys(before.scandock, after.scandock), texts(c.scandockKeys));
        QStringList rows;
        for (const QString& row : after.rows)
            if (!before.rows.contains(row))
                rows << row;
        EXPECT_EQ(rows, texts(c.rowsChanged));
        EXPECT_TRUE(m_services.messages.isEmpty()) << m_services.messages.join(u'\n').toStdString();
    }
    EXPECT_EQ(iniValues(scandockIni()).value(QStringLiteral("scan_load/load_id")), QStringLiteral("5"));
    EXPECT_EQ(iniValues(nomiIni()).value(QStringLiteral("monitor/pcclasstype2")), QStringLiteral("1"));
    // 0xFF0080 picked in the dialog is stored as Windows colour 0x00FF0080 and
    // shown again by a new sheet.
    EXPECT_EQ(iniValues(nomiIni()).value(QStringLiteral("color/usertype1")), QString::number(0xFF0080));
    auto s = sheet(Monitor2);
    EXPECT_EQ(s->Monitor2Page()->ClassColorButton()->GetColor(), 0xFF0080u);
}

// A page that refuses its values keeps the sheet on it, for leaving the
// page and for OK alike, and nothing is written.
TEST_F(SettingsSheet, RefusedValuesKeepThePageAndTheSheet) {
    auto s = sheet(Print);
    QComboBox* size = s->PrintPage()->FontSizeList();
    size->setEditText(QStringLiteral("x"));
    EXPECT_FALSE(s->SetActivePage(Common));
    EXPECT_EQ(s->GetActivePage(), s->PrintPage());
    EXPECT_EQ(s->PageList()->currentRow(), int(Print));
    QTest::mouseClick(s->OkButton(), Qt::LeftButton);
    EXPECT_NE(s->result(), QDialog::Accepted);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(m_services.messages,
              QStringList({QStringLiteral("请输入一个整数。"), QStringLiteral("请输入一个整数。")}));
    EXPECT_EQ(m_config->GetFontSize(), 10);
    size->setEditText(QStringLiteral("14"));
    QTest::mouseClick(s->OkButton(), Qt::LeftButton);
    EXPECT_EQ(s->result(), QDialog::Accepted);
    EXPECT_EQ(m_config->GetFontSize(), 14);
}

// A picture picked on the seat page is taken at once in memory; Cancel does
// not undo it and the file keeps its value until the next save.
TEST_F(SettingsSheet, SeatPictureThenCancelStaysInMemoryOnly) {
    const QString picture = m_dir.filePath(QStringLiteral("plan.BMP"));
    auto s = sheet(Seat);
    QString filterSeen;
    s->SeatPage()->SetFileDialog([&](QWidget*, const QString&) { return picture; });
    QTest::mouseClick(s->SeatPage()->BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(s->SeatPage()->PathEdit()->text(), picture);
    QTest::mouseClick(s->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(m_config->GetSeatBitmapPath(), picture);
    EXPECT_EQ(iniValues(nomiIni()).value(QStringLiteral("seatplan/seatbitmappath")), QString());
}

// Nomi.ini holds passwords and installation values: it is the owner's only,
// when created and whenever rewritten.
TEST_F(SettingsSheet, NomiIniStaysOwnerOnly) {
    EXPECT_EQ(fileMode(nomiIni()), 0600);
    ASSERT_EQ(::chmod(QFile::encodeName(nomiIni()).constData(), 0644), 0);
    {
        auto s = sheet(Register);
        s->accept();
    }
    ASSERT_TRUE(m_config->Save());
    EXPECT_EQ(fileMode(nomiIni()), 0600);
    // A colour written straight to a new file creates it owner-only too.
    QFile::remove(nomiIni());
    ASSERT_TRUE(m_config->SetUserTypeColor(1, 255));
    EXPECT_EQ(fileMode(nomiIni()), 0600);
}

// The sheet's texts come from the container as they stand: a page whose
// number it lacks shows the container's sentinel.
TEST_F(SettingsSheet, LabelsWithoutTheirNumberShowTheSentinel) {
    ASSERT_TRUE(uitest::loadContainer({QStringLiteral("[194] SettingsSheet.Caption = \" 收银台设置\""),
                                       QStringLiteral("[12713984] SetPageOfCommon.Caption = \"基本设置\""),
                                       QStringLiteral("[408] SheetOK = \"确定\"")}));
    auto s = sheet();
    EXPECT_EQ(s->windowTitle(), QStringLiteral(" 收银台设置"));
    EXPECT_EQ(s->PageList()->item(Common)->text(), QStringLiteral("基本设置"));
    EXPECT_EQ(s->PageList()->item(Monitor)->text(), UnknownStringId());
    EXPECT_EQ(s->PageList()->item(Voice)->text(), UnknownStringId());
    EXPECT_EQ(s->OkButton()->text(), QStringLiteral("确定"));
    EXPECT_EQ(s->CancelButton()->text(), UnknownStringId());
    // A list whose text is missing gets the sentinel as its one entry.
    QComboBox* font = control<QComboBox>(s->CommonPage(), CSetPageOfCommon::IDC_COMBO_FONT);
    ASSERT_EQ(font->count(), 1);
    EXPECT_EQ(font->itemText(0), UnknownStringId());
}

// Every page in both languages: the texts of the container, shown whole.
TEST_F(SettingsSheet, EveryPageInBothLanguages) {
    const struct {
        const char* container;
        const char* language;
        QString caption, common, voice;
    } cases[] = {
        {"Nomi0.grc", "zh", QStringLiteral(" 收银台设置"), QStringLiteral("基本设置"), QStringLiteral("语音设置")},
        {"Nomi1.grc", "en", QStringLiteral(" Cashier Settings"), QStringLiteral("General"), QStringLiteral("Voice")},
    };
    const char* names[] = {"common", "monitor", "monitor2", "duty", "register",
                           "credit", "jxc",     "seat",     "print", "voice"};
    // The café's own names (ID types, user classes, areas, stores) are its data.
    shots::Options options;
    options.dataTexts = QStringList{QStringLiteral("身份证"), QStringLiteral("军官证"), QStringLiteral("普通会员"),
                                    QStringLiteral("临时用户"), QStringLiteral("大厅"),   QStringLiteral("包间"),
                                    QStringLiteral("一号仓"),   QStringLiteral("三号仓"), QStringLiteral("五号仓")};
    nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
    QHash<QString, int> entryCounts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(uitest::loadStagedContainer(QString::fromLatin1(c.container)));
        auto s = sheet();
        EXPECT_EQ(s->windowTitle(), c.caption);
        EXPECT_EQ(s->PageList()->item(Common)->text(), c.common);
        EXPECT_EQ(s->PageList()->item(Voice)->text(), c.voice);
        for (int i = 0; i < s->GetPageCount(); ++i) {
            ASSERT_TRUE(s->SetActivePage(i));
            CLocalizedPropertyPage* page = s->GetPage(i);
            EXPECT_NE(s->PageList()->item(i)->text(), UnknownStringId());
            for (QWidget* w : nomi::ui::controlsOf(page)) {
                if (!(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w)))
                    continue;
                if (qobject_cast<CNomiColorButton*>(w) || !w->isVisibleTo(page) || nomi::ui::GetWindowText(w) == u"...")
                    continue;
                const QString text = nomi::ui::GetWindowText(w);
                EXPECT_NE(CStringContainer::GetInstance().GetText(
                              nomi::ui::textNumber(page->GetTemplateId(), nomi::ui::controlId(w))),
                          UnknownStringId())
                    << names[i] << ": " << text.toStdString();
                if (!qobject_cast<QGroupBox*>(w))
                    EXPECT_GE(w->width(), nomi::ui::textWidthNeeded(w)) << names[i] << ": " << text.toStdString();
            }
            // No two controls overlap, and none leaves the page.
            QList<QWidget*> shown;
            for (QWidget* w : nomi::ui::controlsOf(page))
                if (w->isVisibleTo(page) && !qobject_cast<QGroupBox*>(w))
                    shown << w;
            for (int a = 0; a < shown.size(); ++a) {
                EXPECT_TRUE(page->rect().contains(shown[a]->geometry()))
                    << names[i] << ": " << nomi::ui::GetWindowText(shown[a]).toStdString();
                for (int b = a + 1; b < shown.size(); ++b)
                    EXPECT_FALSE(shown[a]->geometry().intersects(shown[b]->geometry()))
                        << names[i] << ": " << nomi::ui::GetWindowText(shown[a]).toStdString() << " / "
                        << nomi::ui::GetWindowText(shown[b]).toStdString();
            }
            for (QComboBox* list : page->findChildren<QComboBox*>()) {
                for (int e = 0; e < list->count(); ++e)
                    EXPECT_NE(list->itemText(e), UnknownStringId()) << names[i];
                // A translated list has the entries of the Chinese one (an
                // entry's index is the stored value).
                const QString key = QStringLiteral("%1/%2").arg(i).arg(nomi::ui::controlId(list));
                if (QLatin1String(c.language) == QLatin1String("zh"))
                    entryCounts.insert(key, list->count());
                else
                    EXPECT_EQ(list->count(), entryCounts.value(key)) << names[i] << " list " << nomi::ui::controlId(list);
            }
            shots::Check(s.get(), QStringLiteral("settings"), QString::fromLatin1(names[i]),
                         QLatin1String(c.language) == QLatin1String("zh") ? shots::Chinese : shots::English, options);
        }
        CStringContainer::GetInstance().Unload();
    }
}

} // namespace
