#pragma once
// The password window: changes the logged-in account's password at the
// center (chgpwd.jsp) and can register the holder's full name with it.

#include <QDialog>
#include <QPixmap>
#include <QString>

class QLineEdit;
class QPushButton;

namespace nomi::drosk {

class CBusyGuard;
class ILoginPrompt;

class frmPwd final : public QDialog {
    Q_OBJECT
public:
    // `programFolder` holds the "image" folder with the background picture.
    frmPwd(ILoginPrompt& prompt, const QString& programFolder, QWidget* parent = nullptr);

    QLineEdit* userName() const { return m_txtUserName; }
    QLineEdit* oldPassword() const { return m_txtOldPwd; }
    QLineEdit* newPassword1() const { return m_txtNewPwd1; }
    QLineEdit* newPassword2() const { return m_txtNewPwd2; }
    QLineEdit* realName() const { return m_txtRealName; }

    // The OK button: the checks, the request (in the background, see
    // CBusyGuard) and its answer.
    void Ok();
    CBusyGuard* Busy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void info(const QString& text);

    ILoginPrompt& m_prompt;
    QPixmap m_background;
    QLineEdit* m_txtUserName;
    QLineEdit* m_txtOldPwd;
    QLineEdit* m_txtNewPwd1;
    QLineEdit* m_txtNewPwd2;
    QLineEdit* m_txtRealName;
    QPushButton* m_imgOk;
    QPushButton* m_imgCancel;
    CBusyGuard* m_busy;
};

} // namespace nomi::drosk
