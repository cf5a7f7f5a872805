// The four dialogs as the cashier sees them, in Chinese and in English,
// with an account shown: no two controls overlap and every caption and
// button shows its whole text; each is drawn through the shared layout
// check (build/tests/screenshots/members).

#include "acct2fixture.h"

#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "members/netid/dlgchangenetid.h"
#include "members/password/modifypwddlg.h"
#include "members/upgrade/ndpointexchangedlg.h"
#include "members/upgrade/ndupgradedlg.h"
#include "shots.h"
#include "ui/base/controlid.h"

#include <QLabel>

#include <memory>

using namespace acct2test;

namespace {

using AccountDialogLayout = AccountDialogTest;

} // namespace

TEST_F(AccountDialogLayout, NothingOverlapsOrIsCut)
{
    struct Dialog {
        const char* name;
        // A factory and not a finished dialog, because each one has to be built after its language
        // is loaded, and anew for each language.
        std::function<std::unique_ptr<CNDDialogBase>()> make;
    };
    const QList<Dialog> dialogs = {
        {"modifypwd", [] { return std::make_unique<CModifyPwdDlg>(); }},
        {"changenetid", [] { return std::make_unique<CDlgChangeNetId>(); }},
        {"upgrade", [] { return std::make_unique<CNDUpgradeDlg>(); }},
        {"pointexchange", [] { return std::make_unique<CNDPointExchangeDlg>(); }},
    };
    // Read before the look and the language are set up, so that the last line can put the same
    // folder back.
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    for (int language : {0, 1}) {
        // The loop value is also the file number: 0 loads Nomi0.grc for Chinese, 1 loads Nomi1.grc
        // for English.
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi%1.grc").arg(language)));
        for (const Dialog& d : dialogs) {
            SCOPED_TRACE(std::string(d.name) + (language ? " en" : " zh"));
            std::unique_ptr<CNDDialogBase> dialog = d.make();
            dialog->show();
            query(*dialog, QStringLiteral("A1000001"));
            QList<QWidget*> controls;
            for (QWidget* w : nomi::ui::controlsOf(dialog.get())) {
                // Only visible direct children are compared. A control nested in another one lies
                // inside its parent and would count as an overlap, and its geometry is in that
                // parent's coordinates, not the dialog's.
                if (w->isVisible() && w->parentWidget() == dialog.get())
                    controls << w;
            }
            for (int i = 0; i < controls.size(); ++i) {
                QWidget* a = controls[i];
                EXPECT_TRUE(dialog->rect().contains(a->geometry())) << nomi::ui::controlId(a);
                const int needed = nomi::ui::textWidthNeeded(a);
                auto* label = qobject_cast<QLabel*>(a);
                // A label that wraps may need more width for its text than it has, since it breaks
                // the text into lines, so the width rule skips it.
                if (!(label && label->wordWrap()))
                    EXPECT_LE(needed, a->width()) << nomi::ui::controlId(a);
                // Starting at i + 1 takes each pair once and never compares a control with itself:
                // 4 controls give 6 pairs. Controls that merely touch pass, for example one
                // covering x 0 to 9 and the next starting at 10.
                for (int j = i + 1; j < controls.size(); ++j)
                    EXPECT_FALSE(a->geometry().intersects(controls[j]->geometry()))
                        << nomi::ui::controlId(a) << " and " << nomi::ui::controlId(controls[j]);
            }
            shots::Options options;
            options.dataTexts = memberstest::CafeDataTexts();
            shots::Check(dialog.get(), QStringLiteral("members"), QLatin1String(d.name),
                         language ? shots::English : shots::Chinese, options);
        }
    }
    nomi::core::setWorkFolder(workFolder);
}
