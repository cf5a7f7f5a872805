#include "drosk/frmlogin.h"

#include "drosk/busyguard.h"
#include "drosk/frmserverconfig.h"
#include "drosk/httppost.h"
#include "drosk/macaddress.h"
#include "drosk/settings.h"
#include "drosk/tea.h"
#include "drosk/texts.h"
#include "drosk/usbkey.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace nomi::drosk {

namespace {

// The title of the information boxes.
QString infoTitle() { return say(QStringLiteral("提示"), QStringLiteral("Note")); }

const QString kProgramName = QStringLiteral("Drosk");
const QString kNetworkFailed = QStringLiteral("网络连接失败!");
const QString kWrongPassword = QStringLiteral("用户名/密码错误!");

// The reply without CR and LF, read as acceptance, refusal or neither.
struct Reply {
    enum class Kind { Accepted, Refused, Other };
    Kind kind = Kind::Other;
    QString message; // of a refusal
    QString text;    // the whole reply without line breaks
};

Reply readReply(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    Reply r;
    r.text = text;
    if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) {
        r.kind = Reply::Kind::Accepted;
    } else if (text.left(5).compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) {
        r.kind = Reply::Kind::Refused;
        r.message = text.mid(6);
    }
    return r;
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    return label;
}

QPushButton* makeImageButton(QWidget* parent, const QString& name, const QString& picture,
                             const QString& fallbackText, const QRect& place)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setFocusPolicy(Qt::NoFocus);
    const QPixmap pixmap(picture);
    if (QFile::exists(picture) && !pixmap.isNull()) {
        button->setFlat(true);
        button->setIcon(QIcon(pixmap));
        button->setIconSize(pixmap.size().boundedTo(place.size()));
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        button->setToolTip(fallbackText);
    } else {
        button->setText(fallbackText);
    }
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

void CMessageBoxPrompt::ShowMessage(const QString& text, Icon icon, const QString& title)
{
    QMessageBox box(icon == Icon::Error ? QMessageBox::Critical
                    : icon == Icon::None ? QMessageBox::NoIcon
                                         : QMessageBox::Information,
                    title, text,
                    QMessageBox::Ok, m_parent);
    box.exec();
}

frmLogin::frmLogin(IUsbKey& key, ILoginPrompt& prompt, ILoginShell& shell, const QString& programFolder,
                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_key(key), m_prompt(prompt), m_shell(shell),
      m_programFolder(programFolder)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(say(QStringLiteral("系统登录"), QStringLiteral("System login")));
    setFixedSize(399, 249);
    setAttribute(Qt::WA_DeleteOnClose, false);

    const QString image = m_programFolder + QStringLiteral("/image/");
    m_lblVEK = makeLabel(this, QString(), QRect(0, 0, 399, 64));
    m_lblVEK->setObjectName(QStringLiteral("lblVEK"));
    m_lblVEK->setCursor(Qt::PointingHandCursor);

    m_lblServer = makeLabel(this, say(QStringLiteral("中心(&C):"), QStringLiteral("&Center:")), QRect(36, 78, 74, 22));
    m_lblUser = makeLabel(this, say(QStringLiteral("账号(&U):"), QStringLiteral("&User:")), QRect(36, 108, 74, 22));
    m_lblPassword = makeLabel(this, say(QStringLiteral("密码(&P):"), QStringLiteral("&Password:")), QRect(36, 138, 74, 22));

    m_cboServer = new QComboBox(this);
    m_cboServer->setObjectName(QStringLiteral("cboServer"));
    m_cboServer->setEditable(true);
    m_cboServer->setInsertPolicy(QComboBox::NoInsert);
    m_cboServer->setCompleter(nullptr);
    m_cboServer->setGeometry(112, 78, 196, 22);
    m_lblServer->setBuddy(m_cboServer);

    m_txtUserName = new QLineEdit(this);
    m_txtUserName->setObjectName(QStringLiteral("txtUserName"));
    m_txtUserName->setGeometry(112, 108, 196, 22);
    m_lblUser->setBuddy(m_txtUserName);

    m_txtPassword = new QLineEdit(this);
    m_txtPassword->setObjectName(QStringLiteral("txtPassword"));
    m_txtPassword->setEchoMode(QLineEdit::Password);
    m_txtPassword->setGeometry(112, 138, 196, 22);
    m_lblPassword->setBuddy(m_txtPassword);

    // The two links: underlined plain texts, the reset one in red.
    m_lblConfig = makeLabel(this, say(QStringLiteral("配置文件"), QStringLiteral("Servers")), QRect(318, 80, 64, 20));
    m_lblConfig->setObjectName(QStringLiteral("lblConfig"));
    m_lblConfig->setCursor(Qt::PointingHandCursor);
    m_lblResetPwd = makeLabel(this, say(QStringLiteral("忘记密码"), QStringLiteral("Forgot?")), QRect(318, 140, 64, 20));
    for (QLabel* link : {m_lblConfig, m_lblResetPwd}) {
        link->setTextFormat(Qt::PlainText);
        QFont underlined = link->font();
        underlined.setUnderline(true);
        link->setFont(underlined);
    }
    m_lblResetPwd->setStyleSheet(QStringLiteral("color: #ff0000"));
    m_lblResetPwd->setObjectName(QStringLiteral("lblResetPwd"));
    m_lblResetPwd->setCursor(Qt::PointingHandCursor);

    m_chkSafeLogin = new QCheckBox(say(QStringLiteral("安全登录"), QStringLiteral("Secure login")), this);
    m_chkSafeLogin->setObjectName(QStringLiteral("chkSafeLogin"));
    m_chkSafeLogin->setGeometry(112, 168, 96, 20);
    m_chkSavePassword = new QCheckBox(say(QStringLiteral("保存密码"), QStringLiteral("Remember")), this);
    m_chkSavePassword->setObjectName(QStringLiteral("chkSavePassword"));
    m_chkSavePassword->setGeometry(212, 168, 96, 20);
    m_chkSavePassword->setEnabled(false);

    m_imgOk = makeImageButton(this, QStringLiteral("imgOk"), picturePath(image, QStringLiteral("ok.gif")),
                              say(QStringLiteral("登录"), QStringLiteral("Log in")), QRect(112, 202, 80, 28));
    m_imgCancel = makeImageButton(this, QStringLiteral("imgCancel"), picturePath(image, QStringLiteral("cancel.gif")),
                                  say(QStringLiteral("取消"), QStringLiteral("Cancel")), QRect(220, 202, 80, 28));
    m_imgVEK = makeImageButton(this, QStringLiteral("imgVEK"), picturePath(image, QStringLiteral("vek.gif")),
                               say(QStringLiteral("论坛"), QStringLiteral("Forum")), QRect(330, 202, 56, 28));

    m_busy = new CBusyGuard(this, m_imgCancel, QRect(36, 236, 327, 8));

    setTabOrder(m_cboServer, m_txtUserName);
    setTabOrder(m_txtUserName, m_txtPassword);
    setTabOrder(m_txtPassword, m_chkSafeLogin);
    setTabOrder(m_chkSafeLogin, m_chkSavePassword);

    connect(m_cboServer, &QComboBox::activated, this, [this](int index) { selectEntry(index); });
    connect(m_cboServer->lineEdit(), &QLineEdit::textEdited, this, [this] { m_selected = -1; });
    connect(m_chkSafeLogin, &QCheckBox::clicked, this, [this] { safeLoginToggled(); });
    connect(m_imgOk, &QPushButton::clicked, this, [this] { DoLogin(); });
    connect(m_imgCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(m_imgVEK, &QPushButton::clicked, this, [this] { openUrl(appSettings().ForumUrl); });

    // The window sees every key first; name and password boxes select their
    // text when they gain the focus; the links react to a click.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);

    LoadWindow();
}

QString frmLogin::ProgramVersion()
{
    return QStringLiteral("1.0.91");
}

QString frmLogin::NormalizePath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return path;
}

void frmLogin::LoadWindow()
{
    const QString image = m_programFolder + QStringLiteral("/image/");
    const QString background = picturePath(image, QStringLiteral("window.jpg"));
    m_background = QFile::exists(background) ? QPixmap(background) : QPixmap();
    update();
    m_txtUserName->setText(currentConnection().UserName);

    const QString file = appSettings().IniFile;
    m_cboServer->clear();
    m_selected = -1;
    for (int n = 1;; ++n) {
        const QString section = QStringLiteral("server%1").arg(n);
        const QString address = GetIniString(section, QStringLiteral("ServerAddress"), QString(), file);
        if (address.isEmpty())
            break;
        const QString name = GetIniString(section, QStringLiteral("ServerName"), QString(), file);
        m_cboServer->addItem(name.isEmpty() ? address : name);
    }
    if (m_cboServer->count() > 0)
        selectEntry(0);
}

void frmLogin::selectEntry(int index)
{
    if (index < 0 || index >= m_cboServer->count())
        return;
    m_cboServer->setCurrentIndex(index);
    m_cboServer->setEditText(m_cboServer->itemText(index));
    m_selected = index;
    serverChosen();
}

QString frmLogin::section() const
{
    return QStringLiteral("server%1").arg(m_selected + 1);
}

void frmLogin::serverChosen()
{
    if (m_selected < 0)
        return;
    const QString file = appSettings().IniFile;
    const bool safe = GetIniInt(section(), QStringLiteral("safeLogin"), 0, file) == 1;
    const bool save = GetIniInt(section(), QStringLiteral("savePassword"), 0, file) == 1;
    m_chkSafeLogin->setChecked(safe);
    m_chkSavePassword->setChecked(save);
    m_chkSavePassword->setEnabled(safe);
    if (!safe || !save) {
        m_txtPassword->clear();
        return;
    }
    fillFromSavedEntry();
}

void frmLogin::fillFromSavedEntry()
{
    if (m_selected < 0)
        return;
    std::uint32_t id = 0;
    if (!m_key.KeyGetID(&id))
        return;
    const QString idText = KeyIdText(id);
    const QString entry = GetIniString(section(), idText, QString(), appSettings().IniFile);
    const QStringList parts = entry.split(QLatin1Char(','));
    if (parts.size() < 2)
        return;
    m_txtUserName->setText(parts[0]);
    QString idKey;
    if (!m_key.TeaFunction(Tea::String2Hex(idText), &idKey))
        return;
    QByteArray bytes = Tea::Hex2Byte(Tea::DecodeString(parts[1], idKey));
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    m_txtPassword->setText(platform::fromAnsi(bytes));
}

void frmLogin::safeLoginToggled()
{
    m_chkSavePassword->setEnabled(m_chkSafeLogin->isChecked());
    if (m_chkSavePassword->isEnabled())
        fillFromSavedEntry();
}

void frmLogin::serverBoxLeft()
{
    const QString text = m_cboServer->currentText().trimmed();
    for (int i = 0; i < m_cboServer->count(); ++i) {
        if (m_cboServer->itemText(i) == text) {
            selectEntry(i);
            return;
        }
    }
}

void frmLogin::Login(int number)
{
    if (number > 0) {
        selectEntry(number - 1);
    } else if (!currentConnection().ServerText.isEmpty()) {
        const int at = m_cboServer->findText(currentConnection().ServerText, Qt::MatchExactly);
        if (at >= 0) {
            selectEntry(at);
        } else {
            m_cboServer->setEditText(currentConnection().ServerText);
            m_selected = -1;
        }
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    QCoreApplication::processEvents();
    if (number > 0 && m_chkSavePassword->isChecked() && m_chkSafeLogin->isChecked())
        DoLogin();
}

void frmLogin::info(const QString& text)
{
    m_prompt.ShowMessage(text, ILoginPrompt::Icon::Information, infoTitle());
}

void frmLogin::error(const QString& text)
{
    m_prompt.ShowMessage(text, ILoginPrompt::Icon::Error, kProgramName);
}

std::optional<QString> CMessageBoxPrompt::AskText(const QString& prompt, const QString& title)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, QString(), &ok);
    return ok ? std::optional<QString>(text) : std::nullopt;
}

bool CMessageBoxPrompt::EditServerList(QWidget* parent)
{
    frmServerConfig editor(parent ? parent : m_parent);
    editor.exec();
    return appSettings().ConfigSaved;
}

void frmLogin::ResetPasswordClicked()
{
    if (m_cboServer->currentText().trimmed().isEmpty()) {
        info(QStringLiteral("请选择或输入服务器地址!"));
        return;
    }
    if (m_txtUserName->text().trimmed().isEmpty()) {
        info(QStringLiteral("请输入您的登录账户名称!"));
        return;
    }
    if (!m_resetThrottle.mayReset()) {
        m_prompt.ShowMessage(QStringLiteral("刚才您已尝试过重置密码，请等待30秒后再试"), ILoginPrompt::Icon::None,
                             infoTitle());
        return;
    }
    const std::optional<QString> answer = m_prompt.AskText(
        QStringLiteral("请输入您在Pellu管家中预先登记的11位手机号码，系统会将重置后新密码通过短信发到您的手机上"),
        QStringLiteral("重置密码"));
    if (!answer || answer->trimmed().isEmpty())
        return;
    if (!ReadsAsPhoneNumber(*answer)) {
        m_prompt.ShowMessage(QStringLiteral("您输入的手机号码无效!"), ILoginPrompt::Icon::None, infoTitle());
        return;
    }
    DoLogin(*answer);
    m_resetThrottle.markSent();
}

void frmLogin::ConfigClicked()
{
    appSettings().ConfigSaved = false;
    if (m_prompt.EditServerList(this) && appSettings().ConfigSaved)
        LoadWindow();
}

bool frmLogin::DoResetPassword(const QString& protocol, const QString& address, int port, const QString& objectPath,
                               const QString& userName, const QString& phoneNumber)
{
    const QString body =
        FormBody({{QStringLiteral("userid"), userName}, {QStringLiteral("phoneno"), phoneNumber}});
    const QString answer = HttpPost(protocol, address, port, objectPath, body, m_busy->Watch());
    if (m_busy->WasCancelled())
        return false;
    const ReplyOutcome outcome = ResetReply(answer);
    if (outcome.ok)
        m_prompt.ShowMessage(outcome.message, ILoginPrompt::Icon::None, kProgramName);
    else
        info(outcome.message);
    return outcome.ok;
}

void frmLogin::DoLogin(const QString& text)
{
    if (m_busy->IsBusy())
        return;
    const QString serverText = m_cboServer->currentText().trimmed();
    const QString userName = m_txtUserName->text().trimmed();
    if (serverText.isEmpty() || userName.isEmpty()) {
        info(QStringLiteral("服务器或用户名称不能为空!"));
        return;
    }
    const AppSettings& settings = appSettings();
    QString protocol = settings.DefaultProtocol;
    int port = settings.DefaultServerPort;
    QString path = settings.DefaultServerPath;
    QString domain;
    QString address = serverText;
    if (m_selected >= 0) {
        const QString s = section();
        const QString file = settings.IniFile;
        protocol = GetIniString(s, QStringLiteral("protocol"), settings.DefaultProtocol, file);
        port = PortOrDefault(GetIniInt(s, QStringLiteral("serverport"), settings.DefaultServerPort, file),
                             DefaultPortFor(protocol));
        path = GetIniString(s, QStringLiteral("serverpath"), settings.DefaultServerPath, file);
        domain = GetIniString(s, QStringLiteral("serverdomain"), QString(), file);
        address = GetIniString(s, QStringLiteral("ServerAddress"), QString(), file);
        if (address.isEmpty())
            address = serverText;
    }
    path = NormalizePath(path);
    if (text.size() == 11) {
        DoResetPassword(protocol, address, port, path + QStringLiteral("resetpwd.jsp"), userName, text);
        return;
    }
    if (!text.isEmpty())
        return;
    const bool safe = m_chkSafeLogin->isChecked();
    const QString objectPath = path + (safe ? QStringLiteral("safelogin.jsp") : QStringLiteral("clogin.jsp"));
    const QString password = m_txtPassword->text().trimmed();
    const QString version = ProgramVersion();
    auto run = [&](const QString& to) {
        return safe ? DoSafeLogin(protocol, to, port, objectPath, userName, password, version)
                    : DoPlainLogin(protocol, to, port, objectPath, userName, password, version);
    };
    bool ok = run(address);
    QString newAddress;
    if (!ok && !domain.isEmpty() && !m_busy->WasCancelled()) {
        QString resolved;
        if (!PostWatch::RunInBackground(m_busy->Watch(),
                                        [&](const std::atomic<bool>&) { resolved = ResolveHost(domain); }))
            return;
        if (!resolved.isEmpty() && resolved != address) {
            ok = run(resolved);
            newAddress = resolved;
        }
    }
    if (!ok)
        return;
    if (!newAddress.isEmpty()) {
        address = newAddress;
        if (m_selected >= 0)
            platform::writePrivateProfileString(section(), QStringLiteral("ServerAddress"), address, settings.IniFile);
    }
    CurrentConnection& c = currentConnection();
    c.Protocol = protocol;
    c.Address = address;
    c.Port = port;
    c.Path = path;
    c.HomeUrl = protocol + QStringLiteral("://") + address + QLatin1Char(':') + QString::number(port) + path +
                QStringLiteral("index.jsp");
    c.ServerText = serverText;
    c.UserName = userName;
    // The main window comes up before this one closes, so the program does
    // not end with its last window in between.
    m_shell.LoginSucceeded();
    close();
}

bool frmLogin::DoPlainLogin(const QString& protocol, const QString& address, int port, const QString& objectPath,
                            const QString& userName, const QString& password, const QString& version)
{
    const QString body = FormBody({{QStringLiteral("userid"), userName},
                                   {QStringLiteral("password"), password},
                                   {QStringLiteral("version"), version},
                                   {QStringLiteral("mac"), GetMacAddress(GetLocalIP())}});
    const Reply reply = readReply(HttpPost(protocol, address, port, objectPath, body, m_busy->Watch()));
    if (m_busy->WasCancelled())
        return false;
    switch (reply.kind) {
    case Reply::Kind::Accepted:
        if (m_selected >= 0)
            platform::writePrivateProfileString(section(), QStringLiteral("SafeLogin"), QStringLiteral("0"),
                                                appSettings().IniFile);
        return true;
    case Reply::Kind::Refused:
        info(reply.message.isEmpty() ? kWrongPassword : reply.message);
        return false;
    case Reply::Kind::Other:
        break;
    }
    info(kNetworkFailed);
    return false;
}

bool frmLogin::DoSafeLogin(const QString& protocol, const QString& address, int port, const QString& objectPath,
                           const QString& userName, const QString& password, const QString& version)
{
    std::uint32_t id = 0;
    if (!m_key.KeyGetID(&id)) {
        error(QStringLiteral("无法读取UKEY"));
        return false;
    }
    const QString idText = KeyIdText(id);
    const Reply challenge = readReply(
        HttpPost(protocol, address, port, objectPath, FormBody({{QStringLiteral("uid"), idText}}), m_busy->Watch()));
    if (m_busy->WasCancelled())
        return false;
    if (challenge.kind == Reply::Kind::Refused) {
        info(challenge.message.isEmpty() ? QStringLiteral("无效UKEY!") : challenge.message);
        return false;
    }
    if (challenge.text.size() != 16) {
        info(kNetworkFailed);
        return false;
    }
    QString challengeKey;
    if (!m_key.TeaFunction(challenge.text, &challengeKey)) {
        error(QStringLiteral("UKEY加密失败"));
        return false;
    }
    const QString userPwd = Tea::DecodeString(Tea::String2Hex(password), challengeKey);
    const QString body = FormBody({{QStringLiteral("userId"), userName},
                                   {QStringLiteral("userPwd"), userPwd},
                                   {QStringLiteral("version"), version},
                                   {QStringLiteral("mac"), GetMacAddress(GetLocalIP())}});
    const Reply reply = readReply(HttpPost(protocol, address, port, objectPath, body, m_busy->Watch()));
    if (m_busy->WasCancelled())
        return false;
    switch (reply.kind) {
    case Reply::Kind::Accepted:
        if (m_selected >= 0) {
            const QString file = appSettings().IniFile;
            const QString s = section();
            platform::writePrivateProfileString(s, QStringLiteral("SafeLogin"), QStringLiteral("1"), file);
            if (m_chkSavePassword->isChecked()) {
                platform::writePrivateProfileString(s, QStringLiteral("SavePassword"), QStringLiteral("1"), file);
                QString value = m_txtUserName->text();
                QString idKey;
                if (m_key.TeaFunction(Tea::String2Hex(idText), &idKey))
                    value += QLatin1Char(',') + Tea::EncodeString(Tea::String2Hex(m_txtPassword->text()), idKey);
                platform::writePrivateProfileString(s, idText, value, file);
            } else {
                platform::writePrivateProfileString(s, QStringLiteral("SavePassword"), QStringLiteral("0"), file);
                platform::writePrivateProfileString(s, idText, QString(), file);
            }
        }
        return true;
    case Reply::Kind::Refused:
        info(reply.message.isEmpty() ? kWrongPassword : reply.message);
        return false;
    case Reply::Kind::Other:
        break;
    }
    info(kNetworkFailed);
    return false;
}

void frmLogin::openUrl(const QString& address)
{
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        m_shell.OpenUrl(url);
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == m_cboServer || watched == m_cboServer->lineEdit())
                serverBoxLeft();
            DoLogin();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        if (watched == m_txtUserName || watched == m_txtPassword) {
            auto* edit = static_cast<QLineEdit*>(watched);
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
        }
        break;
    case QEvent::FocusOut:
        if (watched == m_cboServer || watched == m_cboServer->lineEdit()) {
            if (!m_cboServer->view()->isVisible())
                serverBoxLeft();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (watched == m_lblConfig) {
                ConfigClicked();
                return true;
            }
            if (watched == m_lblResetPwd) {
                ResetPasswordClicked();
                return true;
            }
            if (watched == m_lblVEK) {
                // The maker's home page has no address we know of: the
                // label opens the help forum as the button does.
                openUrl(appSettings().ForumUrl);
                return true;
            }
        }
        break;
    case QEvent::MouseButtonPress:
        if (watched == m_lblVEK)
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void frmLogin::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void frmLogin::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!m_background.isNull())
        painter.drawPixmap(rect(), m_background);
    else
        painter.fillRect(rect(), palette().window());
    QWidget::paintEvent(event);
}

void frmLogin::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_txtUserName->text().isEmpty())
        m_txtPassword->setFocus();
    QWidget::changeEvent(event);
}

} // namespace nomi::drosk
