#pragma once
// CSetOfNomiPropertySheet: the cashier settings sheet (caption text 194).
//
// A navigation list of page names on the left, the chosen page on the
// right, OK (text 408) and Cancel (text 409) below; no Apply. A page is
// created when first shown, and OK runs the OK of every page that was
// shown. For now the sheet holds the voice page alone; the other settings
// pages join it in the list.

#include <QDialog>

class CCashierConfig;
class CNetBarConfig;
class CTTS;
class CSetPageOfTTS;
class CLocalizedPropertyPage;
class QListWidget;
class QPushButton;
class QStackedWidget;

class CSetOfNomiPropertySheet : public QDialog {
    Q_OBJECT
public:
    enum { IDS_CAPTION = 194, IDS_OK = 408, IDS_CANCEL = 409 };

    // Null arguments: the program's settings, net-bar configuration and
    // prompts (handed to the pages).
    explicit CSetOfNomiPropertySheet(QWidget* parent = nullptr, CCashierConfig* config = nullptr,
                                     CNetBarConfig* netBar = nullptr, CTTS* tts = nullptr);
    ~CSetOfNomiPropertySheet() override;

    CSetPageOfTTS* TTSPage() const { return m_ttsPage; }
    QListWidget* PageList() const { return m_list; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    void accept() override;

private:
    void addPage(CLocalizedPropertyPage* page, const QString& name);

    QListWidget* m_list;
    QStackedWidget* m_pages;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    CSetPageOfTTS* m_ttsPage;
    QList<CLocalizedPropertyPage*> m_allPages;
};
