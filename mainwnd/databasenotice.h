#pragma once
// The cashier's notice of the café database going away and coming back.
//
// The DAL tells every change of its state (CNomiDAL::SetStateHook) on the
// thread that found it; the hook installed here hands it to the GUI thread
// by a queued call, where the notice shows one non-modal box on the main
// window when the database stops answering (text 9860), once for the
// outage however many operations fail meanwhile, and turns it into a short
// note when the database answers again (text 9861), which closes itself.
// The next outage shows the box again.

#include <QObject>
#include <QPointer>

class CNomiDAL;
class QMessageBox;
class QWidget;

namespace nomi::mainwnd {

class DatabaseNotice : public QObject {
public:
    // The notice belongs to `frame` (its child); its box opens over it.
    explicit DatabaseNotice(QWidget* frame);

    // GUI thread: the DB state changed from `before` to `now`
    // (CNomiDAL::DBState values).
    void StateChanged(int before, int now);

    // The box shown now, or null.
    QMessageBox* Box() const { return m_box; }

    // How long the note of the database's return stays (default ten seconds).
    void SetBackNoteTime(int milliseconds) { m_backNoteMs = milliseconds; }

private:
    QMessageBox* openBox();

    QWidget* m_frame;
    QPointer<QMessageBox> m_box;
    int m_backNoteMs = 10000;
};

// Makes the notice of `frame` and hooks it to the DAL's state changes.
DatabaseNotice* InstallDatabaseNotice(QWidget* frame, CNomiDAL& dal);
// Removes the hook (before the frame goes).
void UninstallDatabaseNotice(CNomiDAL& dal);

}  // namespace nomi::mainwnd
