#pragma once
// CLocalizedPropertySheet: a settings sheet of localized pages.
//
// A navigation list of page names on the left, the chosen page on the
// right, OK and Cancel below; no Apply. A page runs its OnInitDialog when
// first shown (a page never shown was never created and writes nothing).
// Leaving a page, and OK, run the shown page's OnKillActive (its data
// exchange): when that refuses, the page stays shown and the sheet open.
// OK then runs OnOK of every created page in the order they were added.
//
// Texts are taken from the container without the "Unknown string ID" test:
// each entry of the list shows the text of its page's template id << 16,
// the caption the text of the sheet's caption number, the buttons texts
// 408 and 409. Without a loaded container the built-in texts stay.

#include "ui/base/wintypes.h"

#include <QDialog>
#include <QList>

class CLocalizedPropertyPage;
class QListWidget;
class QPushButton;
class QStackedWidget;

class CLocalizedPropertySheet : public QDialog {
    Q_OBJECT
public:
    enum { IDS_OK = 408, IDS_CANCEL = 409 };

    CLocalizedPropertySheet(nomi::ui::UINT captionId, const QString& builtInCaption, QWidget* parent = nullptr);
    ~CLocalizedPropertySheet() override;

    // Appends a page (the sheet takes ownership). Call InitSheet after the
    // last one.
    void AddPage(CLocalizedPropertyPage* page);
    // Texts of the list, the caption and the buttons; shows the first page.
    void InitSheet();

    int GetPageCount() const { return m_allPages.size(); }
    CLocalizedPropertyPage* GetPage(int index) const { return m_allPages.value(index); }
    CLocalizedPropertyPage* GetActivePage() const;
    // Shows the page at that index after the shown page's OnKillActive;
    // false (the shown page stays) when that refused.
    bool SetActivePage(int index);

    QListWidget* PageList() const { return m_list; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    void accept() override;

private:
    void onRowChanged(int row);

    nomi::ui::UINT m_captionId;
    QString m_builtInCaption;
    QListWidget* m_list;
    QStackedWidget* m_pages;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QList<CLocalizedPropertyPage*> m_allPages;
    bool m_switching = false;
};
