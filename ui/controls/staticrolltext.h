#pragma once
// CStaticRollText: a framed white box that shows a rotating list of short
// texts one at a time and slides from one text to the next (down, up, left
// or right). The fast-lane bar feeds it one text whose pieces end with "|".
//
// Every interval (timer 1) the next text comes; the change is shown in six
// frames at progress 0, 20, .. 100, one per repaint, with a repaint every
// 200 ms (timer 2) while a change runs. The first frame is the old text
// and the last the new one, each exactly as it stands when shown alone:
// a change that ends (or a box that stops) never leaves a line scrolled
// part of the way on the screen.

#include "ui/base/wintypes.h"

#include <QFont>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>

class QPainter;

class CStaticRollText : public QWidget {
    Q_OBJECT
public:
    // Directions of the change.
    enum Mode { ModeDown = 0, ModeUp = 1, ModeFromLeft = 2, ModeFromRight = 3 };
    enum TimerId { TimerNext = 1, TimerStep = 2 };
    static constexpr int kDefaultInterval = 5000;
    static constexpr int kStepInterval = 200;

    explicit CStaticRollText(QWidget* parent = nullptr);
    ~CStaticRollText() override;

    // Cuts the text at every separator and queues each piece that a
    // separator follows (text after the last separator is dropped; an empty
    // piece between two separators is queued as an empty text).
    void AddText(const QString& text, QChar separator);
    // Interval 0 means 5000 ms; `reserved` is not used. Shows the next text
    // at once and then one every interval.
    void Start(int intervalMs, int reserved, int mode);
    // Ends a running change and stops changing; the text stays.
    void Stop();
    // Empties the queue and the text shown.
    void Clear();

    // The next text (timer 1).
    void ShowNext();
    // The timers' work: 1 = next text, 2 = repaint the change.
    void OnTimer(int id);

    // The text shown now: each current text followed by five blanks, with
    // trailing white space trimmed.
    QString JoinLines() const;

    // Not owned; null uses the control's own font. Set before Start.
    QFont* m_pFont = nullptr;

    // State, for the owner and the tests.
    int GetMode() const { return m_mode; }
    int GetInterval() const { return m_interval; }
    bool IsChanging() const { return m_changing; }
    int GetProgress() const { return m_progress; }
    QString GetPreviousText() const { return m_previousText; }
    QStringList GetQueue() const;
    bool IsRunning() const { return m_nextTimer.isActive(); }
    bool IsStepTimerRunning() const { return m_stepTimer.isActive(); }
    int NextTimerInterval() const { return m_nextTimer.interval(); }

protected:
    virtual int GetMarginX() const { return 4; }
    virtual int GetMarginY() const { return 0; }
    virtual void Draw(QPainter& painter);
    virtual void DrawBorder(QPainter& painter, const QRect& rect);
    virtual void DrawBackground(QPainter& painter, const QRect& rect);
    // `rect`: the area of the text, inside the border and the margins.
    virtual void DrawRollText(QPainter& painter, const QRect& rect, const QString& text);
    virtual void DrawTransition(QPainter& painter, const QRect& rect, const QString& oldText,
                                const QString& newText, int progress);

    void paintEvent(QPaintEvent* event) override;

    int m_nBorderWidth = 1;
    nomi::ui::COLORREF m_crBorder = 0xFFFFFF;
    nomi::ui::COLORREF m_crText = 0x505050;

private:
    QFont drawFont() const;
    void endChange();

    int m_mode = ModeUp;
    std::deque<QString> m_queue;
    int m_textsPerStep = 1;
    QStringList m_current;
    int m_interval = kDefaultInterval;
    QString m_previousText;
    int m_progress = 0;
    bool m_changing = false;
    QTimer m_nextTimer;
    QTimer m_stepTimer;
};
