#pragma once
// The seat layout: a floor plan of the café over a background bitmap with
// one seat per terminal, its icon following the terminal's status. In
// editing mode the cashier places, drags, rotates and deletes seats;
// locking the layout saves it to NomiConfig/SeatConfig.ini. In locked mode
// a click on a seat shows the terminal's state; in machine-menu mode a right
// click selects the terminal in the terminal view and opens its menu.
//
// Seats are stored at 1 or more on both axes, and a reload stops only at
// the first seat number without a terminal key, so no seat is lost.

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

#include "ui/dialogs/cashierdialog.h"

class CComputerList;
class CComputerListView;
class QComboBox;
class QMenu;

struct CSeat {
    int x = 1;
    int y = 1;
    int radius = 12;
    QString termId;
    QString ip;
    int orientation = 0; // 0..7, the icon's column
    int statusRow = 0;   // the icon's row, from the terminal's status
};

class CSeatList {
public:
    static QList<CSeat> Load(const QString& path);
    static bool Save(const QString& path, const QList<CSeat>& seats);
    // The sheet row of a terminal status; -1 keeps the row as it is.
    static int StatusRow(int status);
    // The first seat whose square holds the point; -1 when none.
    static int HitTest(const QList<CSeat>& seats, const QPoint& point);
};

class CDlgAddTerm : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 256, IDC_TERMID = 1306, IDC_IP = 1355 };
    CDlgAddTerm(const CComputerList* terminals, const QList<CSeat>& seats, QWidget* parent = nullptr);
    QString GetTermId() const { return m_termId; }
    QString GetIP() const { return m_ip; }
    QComboBox* TermIdCombo() const { return m_termCombo; }
    QComboBox* IpCombo() const { return m_ipCombo; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    // OK (also Enter) takes the chosen terminal: the plain dialog OK, not
    // the cashier dialogs' OK that does nothing.
    void OnOK() override { CLocalizedDialog::OnOK(); }

private:
    void OnTermSelected();

    const CComputerList* m_terminals;
    QList<CSeat> m_seats;
    QComboBox* m_termCombo;
    QComboBox* m_ipCombo;
    QString m_termId;
    QString m_ip;
};

class CSeatLayoutView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum Mode { ModeLocked = 0, ModeEdit = 1, ModeMachineMenu = 4 };
    enum Command {
        ID_LOCK = 33028, ID_EDIT = 33027, ID_LOAD = 33030, ID_MACHINE_MENU = 33122, ID_FIT = 33020,
        ID_SCROLL = 33021, ID_REDRAW = 33034, ID_DELETE = 33033, ID_ROTATE = 33038,
    };

    CSeatLayoutView(CComputerList* terminals, CComputerListView* terminalView, QWidget* parent = nullptr);
    ~CSeatLayoutView() override;

    QString ConfigPath() const;
    void LoadSeats();
    bool SaveSeats();
    void SetBackground(const QImage& image);

    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;
    void OnCommand(int id);

    // Mouse positions of the viewport to bitmap pixels.
    QPoint MapPoint(const QPoint& viewportPoint) const;
    void AddSeat(const QString& termId, const QString& ip, const QPoint& at, int orientation = 0);
    // The tooltip text of a seat.
    QString SeatTip(const CSeat& seat) const;

    QList<CSeat>& Seats() { return m_seats; }
    int Mode() const { return m_mode; }
    int Selected() const { return m_selected; }
    void SetSelected(int index) { m_selected = index; }
    bool IsFit() const { return m_fit; }
    bool HasIconSheet() const { return !m_sheet.isNull(); }
    QString LastTip() const { return m_lastTip; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateScrollSize();
    void Redraw();

    CComputerList* m_terminals;
    QPointer<CComputerListView> m_terminalView;
    QList<CSeat> m_seats;
    QImage m_background;
    QImage m_sheet;
    int m_mode = ModeLocked;
    int m_selected = -1;
    bool m_dragging = false;
    bool m_fit = false;
    QPoint m_anchor;
    QString m_lastTip;
};
