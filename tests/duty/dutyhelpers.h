#pragma once
// The duty tests' small helpers: a wait by time, the English texts for a
// while, and the answers to the program's message boxes.

#include "shots.h"

#include "core/db/nomidal.h"
#include "core/text/stringcontainer.h"
#include "ui/base/controlid.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace dutytest {

inline bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QTest::qWait(5);
    return done();
}

// A local registration of the cashier in the shift that took a deposit and
// a card fee in cash (member and opening rows, as the desk writes them).
inline bool addLocalRegistration(CNomiDAL& dal, int memberId, int deposit, int cardFee)
{
    CLocalMemberInfo member;
    member.memberId = memberId;
    member.classId = 9999;
    member.serialNum = QStringLiteral("LOC%1").arg(-memberId, 7, 10, QLatin1Char('0'));
    member.name = QStringLiteral("本地甲");
    member.deposit = deposit;
    member.costExpense = cardFee;
    return dal.AddMember(member);
}

// The English texts while it lives; the Chinese ones again afterwards.
struct EnglishTexts {
    EnglishTexts()
    {
        ok = CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                  QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi1.grc"));
    }
    ~EnglishTexts()
    {
        CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                             QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc"));
    }
    bool ok = false;
};
// Answers the program's message boxes as they show, in order, with the
// answers given (IDOK when they run out), and keeps their texts.
class BoxAnswers : public QObject {
public:
    explicit BoxAnswers(QList<int> answers = {}) : m_answers(std::move(answers))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box == m_last)
                return;
            m_last = box;
            texts << box->GetText();
            if (!picture.isEmpty())
                shots::Check(box, QStringLiteral("duty"), picture, language);
            box->done(m_answers.isEmpty() ? nomi::ui::IDOK : m_answers.takeFirst());
        });
        m_timer.start();
    }
    QStringList texts;
    // Boxes drawn under this name (duty/<picture>-<language>.png) while set.
    QString picture;
    shots::Language language = shots::Chinese;

private:
    QList<int> m_answers;
    QTimer m_timer;
    QPointer<CMsgBoxDlg> m_last;
};

} // namespace dutytest
