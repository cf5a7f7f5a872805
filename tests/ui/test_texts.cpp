// The program's texts in both text containers:
// - every text number the code looks up (found in the sources: the lookups
//   with their built-in texts, the views' and the menus' tables, the
//   command ids of the context menus, the texts of the dialogs' controls) is
//   in Nomi0.grc with the built-in Chinese text and in Nomi1.grc in English;
// - every text used as a format takes the arguments of its call, in both
//   containers and built in;
// - each dialog, rendered in both languages, passes the shared layout check
//   (the pictures go to build/tests/screenshots/dialogs).

#include "uitest.h"
#include "shots.h"

#include "center/cashier/cashiertexts.h"
#include "center/dialogs/dlgbosspwd.h"
#include "center/dialogs/dlgdutylocal.h"
#include "center/dialogs/nomilogindlg.h"
#include "core/util/textformat.h"
#include "members/cardcredit/ndcardcreditdlg.h"
#include "members/creditdirect/ndcreditdirectdlg.h"
#include "realname/photo/dlgphotodetail.h"
#include "terminals/computerlist.h"
#include "terminals/views/seatlayout.h"
#include "terminals/views/shortmsg.h"
#include "terminals/views/viewhost.h"
#include "ui/base/controlid.h"
#include "ui/msgbox/msgboxdlg.h"
#include "core/text/stringcontainer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <memory>

using namespace nomi::ui;

namespace {

const QString kSourceDir = QStringLiteral(NOMI_SOURCE_DIR);

// A text number the code uses, with its built-in text where the code has one.
struct Use {
    QStringList builtIns; // one per place that gives one (a menu item and a toolbar button may differ)
    QStringList where;
};
using Uses = std::map<int, Use>;

void addUse(Uses& uses, int id, const QString& builtIn, const QString& where) {
    Use& use = uses[id];
    if (!builtIn.isNull() && !use.builtIns.contains(builtIn))
        use.builtIns.append(builtIn);
    if (!use.where.contains(where))
        use.where.append(where);
}

QString readSource(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// The value of C++ string literals as written in the source, adjacent
// literals joined ("a" "b"), with the escapes the texts use.
QString literalValue(const QString& literals) {
    static const QRegularExpression piece(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QString out;
    for (auto it = piece.globalMatch(literals); it.hasNext();) {
        QString s = it.next().captured(1);
        s.replace(QLatin1String("\\r"), QLatin1String("\r"))
            .replace(QLatin1String("\\n"), QLatin1String("\n"))
            .replace(QLatin1String("\\\""), QLatin1String("\""))
            .replace(QLatin1String("\\\\"), QLatin1String("\\"));
        out += s;
    }
    return out;
}

// Enumerators "NAME = number" of the headers (command and control ids).
QHash<QString, int> idNames(const QStringList& headers) {
    static const QRegularExpression enumerator(QStringLiteral(R"(\b((?:ID|kText)\w*)\s*=\s*(\d+))"));
    QHash<QString, int> names;
    for (const QString& header : headers)
        for (auto it = enumerator.globalMatch(readSource(kSourceDir + QLatin1Char('/') + header)); it.hasNext();) {
            const auto m = it.next();
            names.insert(m.captured(1), m.captured(2).toInt());
        }
    return names;
}

// The text numbers found in the sources, with their built-in texts.
Uses usesInSources() {
    const QString lit = QStringLiteral(R"re(((?:\s*"(?:[^"\\]|\\.)*")+))re");
    // Lookups with a built-in text, table rows of built-in texts, switch
    // cases returning them, menu items with their command ids.
    const QList<QRegularExpression> withText = {
        QRegularExpression(QStringLiteral(R"((?:LoadTextOr|LoadFormat)\(\s*(\w+),\s*(?:QStringLiteral\(|QString::fromUtf16\(u))") + lit),
        QRegularExpression(QStringLiteral(R"(\{\s*(\d+|kText\w+|ID_\w+),\s*(?:QStringLiteral\(|u))") + lit),
        QRegularExpression(QStringLiteral(R"(case (\d+):\s*return QStringLiteral\()") + lit),
    };
    const QRegularExpression menuItem(QStringLiteral(R"((?:AddCommand\(\w+,|\badd\()\s*QStringLiteral\()") + lit +
                                      QStringLiteral(R"(\),\s*(ID_\w+)\))"));
    // Lookups by number alone.
    const QRegularExpression byNumber(QStringLiteral(
        R"(\b(?:ViewText|ViewFormat|cashierText|cashierFormat|loadText|text|LoadText|LoadTextOr|LoadFormat)\(\s*(\d+|kText\w+)\s*[,)])"));
    // The toolbar's key hints are not texts.
    const QRegularExpression hints(QStringLiteral(R"(const Hint kHints\[\] = \{.*?\};)"),
                                   QRegularExpression::DotMatchesEverythingOption);

    const QHash<QString, int> names =
        idNames({QStringLiteral("mainwnd/commandids.h"), QStringLiteral("center/cashier/cashiertexts.h")});
    Uses uses;
    for (const char* area : {"app", "mainwnd", "center", "terminals", "members", "ui", "core/util"}) {
        QDirIterator files(kSourceDir + QLatin1Char('/') + QLatin1String(area), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString where = QDir(kSourceDir).relativeFilePath(path);
            // Each file's own enumerators first (the views' command ids are
            // per view: the same name means another number elsewhere).
            QHash<QString, int> local = names;
            QString header = path;
            header.replace(QLatin1String(".cpp"), QLatin1String(".h"));
            if (header != path && QFile::exists(header))
                local.insert(idNames({QDir(kSourceDir).relativeFilePath(header)}));
            const auto resolve = [&](const QString& token) {
                bool ok = false;
                const int n = token.toInt(&ok);
                return ok ? n : local.value(token, 0);
            };
            QString source = readSource(path);
            source.remove(hints);
            for (const QRegularExpression& re : withText)
                for (auto it = re.globalMatch(source); it.hasNext();) {
                    const auto m = it.next();
                    if (const int id = resolve(m.captured(1)))
                        addUse(uses, id, literalValue(m.captured(2)), where);
                }
            for (auto it = menuItem.globalMatch(source); it.hasNext();) {
                const auto m = it.next();
                if (const int id = resolve(m.captured(2)))
                    addUse(uses, id, literalValue(m.captured(1)), where);
            }
            for (auto it = byNumber.globalMatch(source); it.hasNext();) {
                const auto m = it.next();
                if (const int id = resolve(m.captured(1)))
                    addUse(uses, id, QString(), where);
            }
        }
    }
    return uses;
}

// The dialogs of the program, built without a container (their built-in
// texts), with a name for their pictures.
struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<CLocalizedDialog>()> make;
};

QList<DialogCase> dialogs() {
    static CComputerList noTerminals;
    return {
        {"msgbox", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CMsgBoxDlg>(); }},
        {"bosspwd", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CDlgBossPwd>(); }},
        {"bosspwdex", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CDlgBossPwdEx>(); }},
        {"dutylocal", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CDlgDutyLocal>(); }},
        {"login", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CNomiLoginDlg>(); }},
        {"shortmsg", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CShortMsgDlg>(nullptr); }},
        {"unlock", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CUnlockScreenDlg>(); }},
        {"addterm", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CDlgAddTerm>(&noTerminals, QList<CSeat>{}); }},
        {"photodetail", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CDlgPhotoDetail>(nullptr); }},
        {"creditdirect", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CNDCreditDirectDlg>(); }},
        {"cardcredit", []() -> std::unique_ptr<CLocalizedDialog> { return std::make_unique<CNDCardCreditDlg>(); }},
    };
}

// The numbers of a dialog's texts (its caption and every label, button and
// group box with an id of its own) with the built-in texts.
void addDialogUses(Uses& uses, QWidget* dialog, const char* name) {
    const UINT tpl = templateId(dialog);
    if (!dialog->windowTitle().isEmpty())
        addUse(uses, int(textNumber(tpl, 0)), dialog->windowTitle(), QLatin1String(name));
    for (QWidget* control : controlsOf(dialog)) {
        const bool textual = qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control) ||
                             qobject_cast<QGroupBox*>(control);
        const QString text = GetWindowText(control);
        if (textual && !text.isEmpty())
            addUse(uses, int(textNumber(tpl, controlId(control))), text, QLatin1String(name));
    }
}

// The texts of a container as the program sees them.
QHash<int, QString> loadContainer(const char* file, const Uses& uses) {
    CStringContainer& texts = CStringContainer::GetInstance();
    EXPECT_TRUE(texts.Load(QStringLiteral(TEXTBANK_LIBRARY),
                           QStringLiteral(NOMI_DATA_SOURCE_DIR "/NomiConfig/") + QLatin1String(file)));
    QHash<int, QString> out;
    for (const auto& [id, use] : uses)
        if (const QString t = texts.GetText(UINT(id)); t != UnknownStringId())
            out.insert(id, t);
    texts.Unload();
    return out;
}

bool hasChinese(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

class Texts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::ensureApp(); }
    void SetUp() override { CStringContainer::GetInstance().Unload(); }
    void TearDown() override { CStringContainer::GetInstance().Unload(); }
};

TEST_F(Texts, EveryNumberTheCodeUsesIsInBothContainers) {
    Uses uses = usesInSources();
    for (const DialogCase& c : dialogs()) {
        const std::unique_ptr<CLocalizedDialog> dialog = c.make();
        addDialogUses(uses, dialog.get(), c.name);
    }
    ASSERT_GT(uses.size(), 150u); // the scan found the lookups

    const QHash<int, QString> zh = loadContainer("Nomi0.grc", uses);
    const QHash<int, QString> en = loadContainer("Nomi1.grc", uses);
    for (const auto& [id, use] : uses) {
        const std::string context = std::to_string(id) + " (" + use.where.join(QLatin1Char(',')).toStdString() + ")";
        ASSERT_TRUE(zh.contains(id)) << "not in Nomi0.grc: " << context;
        ASSERT_TRUE(en.contains(id)) << "not in Nomi1.grc: " << context;
        if (!use.builtIns.isEmpty())
            EXPECT_TRUE(use.builtIns.contains(zh.value(id)))
                << "Chinese text differs from the built-in one: " << context << " " << zh.value(id).toStdString();
        if (hasChinese(zh.value(id)))
            EXPECT_FALSE(hasChinese(en.value(id))) << "English text with Chinese characters: " << context << " "
                                                   << en.value(id).toStdString();
    }
}

// Each text used as a format, with the kinds of the arguments its call
// passes (s text, d integer, f floating point).
TEST_F(Texts, EveryFormatTextTakesTheArgumentsOfItsCall) {
    const struct {
        int id;
        const char16_t* kinds;
        std::function<QString()> builtIn;
    } formats[] = {
        {158, u"ss", [] { return nomi::terminals::ViewFormat(158).builtIn; }},
        {179, u"ddfdfdfdfdfdfdf", [] { return nomi::terminals::ViewFormat(179).builtIn; }},
        {261, u"sssssssss", [] { return nomi::terminals::ViewFormat(261).builtIn; }},
        {274, u"d", [] { return nomi::terminals::ViewFormat(274).builtIn; }},
        {309, u"s", [] { return nomi::terminals::ViewFormat(309).builtIn; }},
        {164, u"ds", [] { return nomi::center::cashierFormat(164).builtIn; }},
        {235, u"ds", [] { return nomi::center::cashierFormat(235).builtIn; }},
        {176, u"ff", [] { return nomi::center::cashierFormat(176).builtIn; }},
        {202, u"sff", [] { return nomi::center::cashierFormat(202).builtIn; }},
        {9102, u"ss", [] { return QStringLiteral("“%s”不是有效的金额（%s）：请输入不小于0、最多两位小数的金额，例如19.99。"); }},
        {9107, u"d", [] { return QStringLiteral("小数超过%d位"); }},
        {190, u"s", [] { return QStringLiteral("%s(未上班)"); }},
        {192, u"s", [] { return QStringLiteral("%s，确定要退出Mirrowen收银台？"); }},
        {311, u"ss", [] { return QStringLiteral("%s(上班时间：%s)"); }},
        {312, u"s", [] { return QStringLiteral("%s，您还没上班，请先上班！"); }},
    };
    Uses uses;
    for (const auto& f : formats)
        uses[f.id] = Use{};
    const QHash<int, QString> zh = loadContainer("Nomi0.grc", uses);
    const QHash<int, QString> en = loadContainer("Nomi1.grc", uses);
    for (const auto& f : formats) {
        const QString builtIn = f.builtIn();
        EXPECT_TRUE(nomi::util::formatTakes(builtIn, f.kinds)) << f.id << " built in";
        EXPECT_TRUE(nomi::util::formatTakes(zh.value(f.id), f.kinds)) << f.id << " in Nomi0.grc";
        EXPECT_TRUE(nomi::util::formatTakes(en.value(f.id), f.kinds)) << f.id << " in Nomi1.grc";
    }
}

// A combo box is one line high and every control lies within the window
// (whole texts, gaps and edges are the shared layout check's).
void expectWhole(QWidget* window, const std::string& where) {
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window))
            continue;
        if (qobject_cast<QComboBox*>(control) != nullptr)
            EXPECT_LT(control->height(), 2 * control->fontMetrics().lineSpacing() + 12) << where << " combo box";
        const QRect inWindow(control->mapTo(window, QPoint(0, 0)), control->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << where << " " << GetWindowText(control).toStdString();
    }
}

TEST_F(Texts, DialogsShowTheirTextsWholeInBothLanguages) {
    shots::UseProgramLook();
    for (const char* language : {"Nomi0.grc", "Nomi1.grc"}) {
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_DATA_SOURCE_DIR "/NomiConfig/") + QLatin1String(language)));
        for (const DialogCase& c : dialogs()) {
            const std::unique_ptr<CLocalizedDialog> dialog = c.make();
            if (auto* box = qobject_cast<CMsgBoxDlg*>(dialog.get()))
                box->SetText(QStringLiteral("%1 %2").arg(LoadText(15597568), LoadText(15597569)), true);
            dialog->show();
            const std::string where = std::string(c.name) + " " + language;
            expectWhole(dialog.get(), where);
            shots::Check(dialog.get(), QStringLiteral("dialogs"), QLatin1String(c.name),
                         QLatin1String(language) == QLatin1String("Nomi0.grc") ? shots::Chinese : shots::English);
            dialog->hide();
        }
        CStringContainer::GetInstance().Unload();
    }
}

TEST_F(Texts, SendMessageDialogShowsItsScopeOnOneLine) {
    CShortMsgDlg dialog(nullptr);
    dialog.show();
    auto* scope = qobject_cast<QComboBox*>(dialog.GetDlgItem(CShortMsgDlg::IDC_SCOPE));
    ASSERT_NE(scope, nullptr);
    auto* message = dialog.GetDlgItem(CShortMsgDlg::IDC_MESSAGE);
    EXPECT_FALSE(scope->geometry().intersects(message->geometry()));
    EXPECT_EQ(scope->height(), scope->sizeHint().height());
    EXPECT_FALSE(scope->currentText().isEmpty());
}

} // namespace
