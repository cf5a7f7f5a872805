#pragma once
// The cashier's notice of the café database going away and coming back.
//
// The DAL tells every change of its state (CNomiDAL::SetStateHook) on the
// thread that found it; the hook installed here asks the DAL then what kind
// of outage it is (CNomiDAL::GetOutageKind, GetOutageReason) and hands all
// of it to the GUI thread by a queued call, where the notice shows one
// non-modal box on the main window:
// - a server that does not answer: text 9860 (本地数据库没有响应 ...);
// - a server that answers and refuses the desk for how it is set up (a
//   wrong user or password, a database that does not exist, an unknown
//   host): text 9862, which says the database is set up wrongly and names
//   the server's reason;
// once for the outage however many operations fail meanwhile (again when
// its kind or reason changes), turned into a short note when the database
// answers again (text 9861), which closes itself. The next outage shows the
// box again.
//
// One voice for one fault: while a message box of its own is open modally
// (a sale's, a credit's), the notice waits until it is closed, so that it
// neither covers that box nor opens where it takes no click. While the
// notice tells an outage, the pending rows show no box of their own for
// rows that only wait (CPendingRows::SetOutageNotice). The button's text is
// the text bank's, as every other box's.
//
// The box follows the window the cashier works in and outlives it: over a
// modal dialog that is not a message box (a credit, a check-out, the login
// after a hand-over) it is that dialog's own, where it takes clicks and
// stays above it; when that dialog closes it goes back to the main window
// and stays until the database answers again or the cashier closes it. It
// is placed beside the window the cashier works in, within the screen,
// where it covers least of it (on the main window, towards its lower right
// corner), never over the middle of its fields and buttons, and never over
// a row of the output bar, its headers, the fast lane or a balloon of any
// window while the screen has free room for it: when a row is added or a
// balloon shows under it, it moves off them.

#include "core/db/nomidal.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QTimer;
class QWidget;

namespace nomi::mainwnd {

class DatabaseNotice : public QObject {
public:
    // How often the notice looks whether the window the cashier works in
    // changed (a modal dialog opened or a box waits for one to close).
    static constexpr int kLookMs = 200;

    // The notice belongs to `frame` (its child); its box opens over it.
    explicit DatabaseNotice(QWidget* frame);

    // GUI thread: the DB state changed from `before` to `now`
    // (CNomiDAL::DBState values); while it is unreachable, `kind` says why
    // (CNomiDAL::Unreachable or MisSet) and `reason` is the server's
    // reason of a MisSet outage.
    void StateChanged(int before, int now, int kind = CNomiDAL::Unreachable, const QString& reason = {});

    // The box shown now, or null.
    QMessageBox* Box() const { return m_box; }
    // True while a box waits for a modal message box to close.
    bool Waiting() const { return m_waiting != Nothing; }

    // How long the note of the database's return stays (default ten seconds).
    void SetBackNoteTime(int milliseconds) { m_backNoteMs = milliseconds; }

private:
    enum Wanted { Nothing, Away, Back };
    // Shows what is wanted now, or waits while a modal message box is open.
    void present();
    void show(Wanted what);
    QMessageBox* openBox();
    // The window the box belongs to now: the modal dialog the cashier works
    // in, or the main window.
    QWidget* ownerNow() const;
    // Gives the box to `owner` (a dialog or the main window) and, when it
    // shows, places it beside that window and raises it.
    void moveTo(QWidget* owner);
    // The window the cashier works in: the active one, unless that is the
    // box or a message box; else the one the box belongs to.
    QWidget* workWindow() const;
    // Places the shown box beside the window the cashier works in.
    void place();
    // Where the box at its own width finds no free place beside the window
    // `work`: the box made narrower (its text wrapped by the notice) so
    // that it stands to the window's right or left, along its side, clear
    // of `keepClear`; false, the box as it was, where no such place is.
    bool placeNarrowed(const QRect& area, const QRect& work, const QList<QRect>& keepClear);
    // Moves the box when the window the cashier works in changed.
    void follow();
    // The dialog the box belongs to is hidden: the box goes to the main
    // window before it could go with the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* m_frame;
    QPointer<QMessageBox> m_box;
    // The window the box was last placed beside.
    QPointer<QWidget> m_placedBeside;
    QTimer* m_waitTimer;
    QTimer* m_followTimer;
    Wanted m_waiting = Nothing;
    QString m_awayText;
    // The text of the box as it was given (placeNarrowed wraps it).
    QString m_boxText;
    int m_backNoteMs = 10000;
};

// What the cashier reads in the main window `frame` (global rectangles):
// the rows of the output bar's lists, their column headers (which say what
// the rows hold) and the fast lane (the command box at the top). The
// notice's box and the balloons of other windows keep clear of them.
QList<QRect> DeskReadPlaces(const QWidget* frame);

// Makes the notice of `frame` and hooks it to the DAL's state changes.
DatabaseNotice* InstallDatabaseNotice(QWidget* frame, CNomiDAL& dal);
// Removes the hook (before the frame goes).
void UninstallDatabaseNotice(CNomiDAL& dal);

}  // namespace nomi::mainwnd
