#pragma once
// CMsgBoxDlg: the program's message box. It takes the MB_* style flags of
// a system message box, sizes itself to the text, draws the style's icon
// and shows OK/Cancel, Yes/No or a single OK button. DoModal returns the id
// of the button that ended it: 1 (OK), 2 (Cancel, Esc or the close box),
// 6 (Yes) or 7 (No). Left and Right move the focus between the two buttons.

#include "ui/dialogs/localizeddialog.h"

#include <QPixmap>

class QLabel;
class QPushButton;

class CMsgBoxDlg : public CLocalizedDialog {
    Q_OBJECT
public:
    enum { IDD = 238, IDC_STATIC_TEXT = 1259 };

    explicit CMsgBoxDlg(QWidget* parent = nullptr);
    ~CMsgBoxDlg() override;

    // Stores the message as given (GetText gives it back); `wrap` changes
    // nothing of how it shows: the box lays every text out alike (see the
    // note below GetTextLabel).
    void SetText(const QString& text, bool wrap);
    QString GetText() const { return m_strText; }

    int DoModal();

    // A box about one matter (a row whose fate is being checked, by its
    // key): set before DoModal. While such a box is open, the matter's
    // outcome takes its place (ReplaceOpenText), so that a box telling how
    // it ended never opens inside it and the last word the cashier reads
    // is the outcome.
    void SetTopic(const QString& topic) { m_topics = {TopicPart{topic, {}}}; }
    // A matter of a box and its words in the box's text: the outcome takes
    // the place of those words only (the whole text when they are empty or
    // not found), so that a window's own words stay beside it.
    struct TopicPart {
        QString topic;
        QString part;
    };
    // The topic of the next box made on this thread (one box takes it; an
    // empty topic forgets it): for a caller whose box is made further down.
    static void SetNextTopic(const QString& topic);
    // The same for a box about several matters, each with its words.
    static void SetNextTopics(const QList<TopicPart>& topics);
    // The open box of that topic shows `text` in place of its own (or of
    // the topic's words in it; laid out anew, the information icon); true
    // when one was open. GUI thread.
    static bool ReplaceOpenText(const QString& topic, const QString& text, bool wrap);

    // Set by the caller before DoModal: the caption (empty keeps the
    // caption of the box) and the style flags.
    QString m_strCaption;
    nomi::ui::UINT m_nStyle = 0;

    // What the box shows (for tests and screenshots).
    QPixmap GetIcon() const { return m_icon; }
    QPushButton* GetButton(int id) const;
    QLabel* GetTextLabel() const { return m_text; }

    // How the box lays its text out: the text's own lines stay; a line
    // longer than about 60 of its characters wraps by the desk's one rule
    // (ui/base/linebreaks.h), whether or not wrapping was asked for, so a
    // picture of a box drawn either way is what the cashier sees. Lines are
    // never cut at a count of characters.

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Centres the box at `centre`, then moves it beside the balloons shown
    // that it would cover, where the screen has room: the balloon's text
    // stays readable beside the box.
    void placeAt(const QPoint& centre);
    void layoutToText();
    void chooseIcon();
    void layoutButtons();

    QString m_strText;
    // The text as given (before wrapping) and whether it was wrapped.
    QString m_rawText;
    bool m_wrapped = false;
    QList<TopicPart> m_topics;
    QPixmap m_icon;
    QLabel* m_text;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_yes;
    QPushButton* m_no;
};
