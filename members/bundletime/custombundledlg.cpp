/*
 * Runs the entry of a freely chosen bundle: start, end, duration, area, account type and amount.
 * The base dialog builds the controls, keeps the end and the duration boxes in step, and turns the
 * fields into checked values; m_updating stops the two change handlers from triggering each other.
 * The two derived dialogs differ mainly in Accept: one sends the purchase for a member to the
 * center, the other stores the values in its own fields. Both must get true from readMinutes and
 * readAmount before they use a value.
 */
#include "members/bundletime/custombundledlg.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "members/bundletime/custombundle.h"
#include "members/dialogs/memberlookup.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"
#include "members/dialogs/dialogfields.h"
#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "ui/base/waitcursor.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

using namespace nomi::ui;

namespace nomi::members {

// Does nothing for a member who is not in the online list, since the lookup also supplies the
// reference number for the notice.
void NotifyBundleTerminal(int memberId)
{
    CActiveMemberList& list = OnlineMemberList();
    CActiveMember member;
    if (!list.FindByMemberId(memberId, member))
        return;
    // The pending notice is recorded before the message is sent, and also when the list has no
    // local server to send it.
    list.AddPendingBundleNotice({memberId, member.refNo, 0, list.Ticks()});
    if (CLocalServer* server = list.GetLocalServer())
        server->SendBundleTimeNotice(memberId, 9999);
}

} // namespace nomi::members

namespace {

// Right alignment makes the text end beside its field, so the width given here decides where it
// stops until SpaceCaptions sets a new one.
QLabel* caption(QWidget* parent, int id, const QString& text, int x, int y, int width)
{
    auto* label = withId(new QLabel(text, parent), id);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeControl(label, x, y, width, 10);
    return label;
}

// Seconds are shown because they count: the length is worked out from the full times, not from
// whole minutes.
QDateTimeEdit* picker(QWidget* parent, int id)
{
    auto* edit = withId(new QDateTimeEdit(parent), id);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    edit->setCalendarPopup(true);
    return edit;
}

} // namespace

CCustomBundleDialog::CCustomBundleDialog(UINT templateId, const QString& okText, const QString& amountCaption,
                                         int amountLength, QWidget* parent)
    : CCashierDialog(templateId, parent)
{
    setWindowTitle(QStringLiteral(" 自定义包时"));
    caption(this, IDC_START_CAPTION, QStringLiteral("开始时间："), 7, 12, 66);
    m_start = picker(this, IDC_START);
    placeControl(m_start, 76, 9, 132, 14);
    caption(this, IDC_END_CAPTION, QStringLiteral("结束时间："), 7, 30, 66);
    m_end = picker(this, IDC_END);
    placeControl(m_end, 76, 27, 132, 14);

    caption(this, IDC_DURATION_CAPTION, QStringLiteral("包时时长："), 7, 48, 66);
    // At most five digits can be typed, so even 99999 hours stay far inside the 64-bit seconds of
    // OnDurationChanged. An empty box is allowed while typing.
    const auto digits = QRegularExpression(QStringLiteral("[0-9]{0,5}"));
    m_hours = withId(new QLineEdit(this), IDC_HOURS);
    m_hours->setValidator(new QRegularExpressionValidator(digits, m_hours));
    placeControl(m_hours, 76, 45, 30, 14);
    auto* hoursLabel = withId(new QLabel(QStringLiteral("小时"), this), IDC_HOURS_CAPTION);
    placeControl(hoursLabel, 109, 48, 30, 10);
    m_minutes = withId(new QLineEdit(this), IDC_MINUTES);
    m_minutes->setValidator(new QRegularExpressionValidator(digits, m_minutes));
    placeControl(m_minutes, 140, 45, 30, 14);
    auto* minutesLabel = withId(new QLabel(QStringLiteral("分钟"), this), IDC_MINUTES_CAPTION);
    placeControl(minutesLabel, 173, 48, 30, 10);

    caption(this, IDC_AREA_CAPTION, QStringLiteral("包时区域："), 7, 66, 66);
    m_area = withId(new QComboBox(this), IDC_AREA);
    placeControl(m_area, 76, 63, 132, 14);
    caption(this, IDC_ACCOUNTTYPE_CAPTION, QStringLiteral("账户类型："), 7, 84, 66);
    m_accountType = withId(new QComboBox(this), IDC_ACCOUNTTYPE);
    placeControl(m_accountType, 76, 81, 132, 14);

    caption(this, IDC_AMOUNT_CAPTION, amountCaption, 7, 104, 66);
    m_amount = withId(new QLineEdit(this), IDC_AMOUNT);
    // The validator limits the characters and the length, not the form: "1.2.3" can still be
    // typed, so readAmount has to parse the text and may refuse it.
    m_amount->setMaxLength(amountLength);
    m_amount->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.]{0,%1}").arg(amountLength)), m_amount));
    placeControl(m_amount, 76, 99, 132, 20);

    auto* ok = withId(new QPushButton(okText, this), IDOK);
    ok->setDefault(true);
    placeControl(ok, 102, 126, 50, 14);
    placeControl(withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL), 158, 126, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 216, 148).size());

    // Connected once the fields exist, as the handlers read several of them. The signals also fire
    // when code sets a text, which is how the starting values in OnInitDialog reach the end time.
    connect(m_hours, &QLineEdit::textChanged, this, [this] { OnDurationChanged(); });
    connect(m_minutes, &QLineEdit::textChanged, this, [this] { OnDurationChanged(); });
    connect(m_end, &QDateTimeEdit::dateTimeChanged, this, [this] { OnEndChanged(); });
}

bool CCustomBundleDialog::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    SpaceCaptions();
    m_bigFont = CreateGuiFont(22, 900);
    m_amount->setFont(m_bigFont);
    m_amount->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));

    m_area->clear();
    // The id travels as item data and areaValue reads it back, so the entry for no limit must
    // carry 0.
    m_area->addItem(LoadTextOr(596, QStringLiteral("不限区域")), 0);
    for (const CIdNameInfo& pcClass : nomi::members::CurrentNetBar().GetPCClasses())
        m_area->addItem(pcClass.name, pcClass.id);
    m_area->setCurrentIndex(0);

    m_accountType->clear();
    // The list ends with a semicolon, so splitting leaves an empty last part that would show as a
    // blank choice. The position in this list is the value sent, so a changed text 597 must keep
    // the order of its parts.
    QStringList types = LoadTextOr(597, QStringLiteral("不限账户;充值账户(无送+有送);仅限无送账户 ;")).split(QLatin1Char(';'));
    if (!types.isEmpty() && types.last().isEmpty())
        types.removeLast();
    m_accountType->addItems(types);
    m_accountType->setCurrentIndex(InitialAccountType());

    for (QWidget* w : {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_end), static_cast<QWidget*>(m_hours),
                       static_cast<QWidget*>(m_minutes), static_cast<QWidget*>(m_area),
                       static_cast<QWidget*>(m_accountType)})
        w->setFont(GetFont(1));

    // The start is now, the length 8 hours (the edits set the end).
    m_updating = true;
    m_start->setDateTime(m_clock->now());
    m_updating = false;
    // Setting a box to the text it already holds emits no signal, so OnDurationChanged is also
    // called directly after both boxes are filled; the end is then right in either case.
    m_minutes->setText(QStringLiteral("0"));
    m_hours->setText(QStringLiteral("8"));
    OnDurationChanged();
    m_amount->setFocus();
    return false;
}

// Sets the end from the start and the two boxes. Without the guard, the new end would run
// OnEndChanged and rewrite the boxes during typing: 1 hour and 90 minutes put the end 2:30 after
// the start, and the boxes would jump to 2 and 30.
void CCustomBundleDialog::OnDurationChanged()
{
    if (m_updating)
        return;
    m_updating = true;
    // Non-numbers count as 0.
    const qint64 hours = m_hours->text().toLongLong();
    const qint64 minutes = m_minutes->text().toLongLong();
    m_end->setDateTime(m_start->dateTime().addSecs(hours * 3600 + minutes * 60));
    m_updating = false;
}

// The reverse direction: the boxes follow an edited end, with the guard keeping their textChanged
// signals from setting the end again and dropping its seconds.
void CCustomBundleDialog::OnEndChanged()
{
    if (m_updating)
        return;
    m_updating = true;
    // An end before the start is pulled up to it, so the boxes show 0 and 0 and no negative
    // length. readMinutes later refuses such a length.
    if (m_end->dateTime() <= m_start->dateTime())
        m_end->setDateTime(m_start->dateTime());
    qint64 hours = 0;
    qint64 minutes = 0;
    nomi::members::SplitDuration(m_start->dateTime(), m_end->dateTime(), hours, minutes);
    m_hours->setText(QString::number(hours));
    m_minutes->setText(QString::number(minutes));
    m_updating = false;
}

// OK does not close the dialog by itself; Accept calls EndDialog once its checks have passed, so a
// refused entry leaves the dialog open.
bool CCustomBundleDialog::OnCommand(int id)
{
    if (id == IDOK) {
        Accept();
        return true;
    }
    return CCashierDialog::OnCommand(id);
}

// Enter in the amount box confirms directly. Returning true marks the key as handled, so it does
// not go on to the default button and confirm a second time.
bool CCustomBundleDialog::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && target == m_amount) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Accept();
            return true;
        }
    }
    return CCashierDialog::PreTranslateMessage(target, event);
}

// Refuses a length under one whole minute: 30 seconds cut to 0, while 59.5 seconds round up to 60
// and pass as 1. The output is written even when the result is false, so callers must test the
// result.
bool CCustomBundleDialog::readMinutes(qint64& minutes)
{
    minutes = nomi::members::CustomMinutes(m_start->dateTime(), m_end->dateTime());
    if (minutes > 0)
        return true;
    ShowBalloonTipAt(595, IDOK, false);
    return false;
}

// An empty box only gets the focus, without a message; a malformed or too large amount shows a tip
// at the box. The output is written on success only.
bool CCustomBundleDialog::readAmount(qint64& cents)
{
    const QString text = m_amount->text().trimmed();
    if (text.isEmpty()) {
        m_amount->setFocus();
        return false;
    }
    const std::optional<qint64> value = nomi::members::CustomAmountCents(text);
    if (!value) {
        ShowBalloonTipAt(166, IDC_AMOUNT, true);
        return false;
    }
    // The limit itself is allowed: 9999.99 yuan are 999999 cents and pass, 10000 yuan are refused.
    if (*value > nomi::members::kMaxCustomAmount) {
        ShowBalloonTipAt(185, IDC_AMOUNT, true);
        return false;
    }
    cents = *value;
    return true;
}

QString CCustomBundleDialog::beginTimeText() const
{
    return m_start->dateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

int CCustomBundleDialog::areaValue() const
{
    return m_area->currentData().toInt();
}

// isHidden reports an explicit hide(), so the answer does not depend on the dialog being on
// screen. A box without a selection has index -1, which qMax raises to 0.
int CCustomBundleDialog::accountTypeValue() const
{
    // Hidden (cash mode): any account.
    return m_accountType->isHidden() ? 0 : qMax(0, m_accountType->currentIndex());
}

// ---- the purchase for a member -------------------------------------------------------------

// The fields stand clear of their captions in the language shown: where a
// caption (the cash mode's amount caption in English, say) needs more room,
// the field column moves right with everything beside it, each keeping its
// width, and the window widens by as much, so that the times show whole
// and the duration's boxes keep their size.
void CCustomBundleDialog::SpaceCaptions()
{
    const int captionIds[] = {IDC_START_CAPTION, IDC_END_CAPTION, IDC_DURATION_CAPTION,
                              IDC_AREA_CAPTION,  IDC_ACCOUNTTYPE_CAPTION, IDC_AMOUNT_CAPTION};
    const int fieldLeft = m_start->x();
    int needed = fieldLeft;
    QList<QWidget*> captions;
    for (const int id : captionIds) {
        QWidget* caption = GetDlgItem(id);
        // isVisibleTo asks whether the caption would show together with the dialog, so this also
        // works before the window appears. Hidden captions claim no room.
        if (caption == nullptr || !caption->isVisibleTo(this))
            continue;
        captions << caption;
        // With fields at 100, a caption at 10 that needs 95 pixels and a gap of 5 would ask for
        // 110, so the column moves by 10.
        needed = qMax(needed, caption->x() + nomi::ui::textWidthNeeded(caption) + nomi::members::kCaptionGap);
    }
    // The search starts at the present field position, so the shift is 0 or more. A repeated call
    // can widen the window further but does not narrow it again.
    const int shift = needed - fieldLeft;
    if (shift > 0) {
        // Only direct children are moved. Parts inside a combo box or date edit have positions
        // relative to their own parent and move along with it.
        for (QWidget* control : nomi::ui::controlsOf(this))
            if (control->parentWidget() == this && control->x() >= fieldLeft)
                control->move(control->x() + shift, control->y());
        setFixedSize(width() + shift, height());
    }
    // The captions end kCaptionGap before their fields.
    for (QWidget* caption : captions)
        caption->resize(m_start->x() - nomi::members::kCaptionGap - caption->x(), caption->height());
}

CDlgBundTimeSelfDef::CDlgBundTimeSelfDef(QWidget* parent)
    : CCustomBundleDialog(IDD, QStringLiteral("包时(&B)"), QStringLiteral("应扣账户(元)："), 8, parent)
{
}

// The base setup has to run first, because it fills the account types and places the columns that
// the cash mode then changes.
bool CDlgBundTimeSelfDef::OnInitDialog()
{
    CCustomBundleDialog::OnInitDialog();
    m_bCashMode = nomi::members::CurrentNetBar().IsBundleTimeSeparate() != 0;
    if (m_bCashMode) {
        GetDlgItem(IDC_ACCOUNTTYPE_CAPTION)->hide();
        m_accountType->hide();
        // The account type is hidden and the new caption set before the spacing is worked out
        // again, so the longer or shorter text counts and the hidden caption does not.
        SetWindowText(GetDlgItem(IDC_AMOUNT_CAPTION), LoadTextOr(323, QStringLiteral("应收现金(元)：")));
        SpaceCaptions();
    }
    return false;
}

// Checks the fields, asks for confirmation, sends the request and closes only on status 0. After a
// refused field, a declined question or a failed request the dialog stays open with its entries.
void CDlgBundTimeSelfDef::Accept()
{
    qint64 minutes = 0;
    qint64 cents = 0;
    if (!readMinutes(minutes) || !readAmount(cents))
        return;
    if (MsgBox(LoadTextOr(213, QStringLiteral("确定要包时吗？")), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;

    // Declared outside the block because the answer is read further down, while the block ends the
    // wait cursor before any tip or message box appears.
    CNewBundleTimeMethod bundle;
    {
        CWaitCursor wait;
        bundle.SetMemberId(m_nMemberId);
        bundle.SetInt(QStringLiteral("reserve"), 3);
        bundle.SetInt(QStringLiteral("timeId"), 0);
        bundle.SetText(QStringLiteral("beginTime"), beginTimeText());
        bundle.SetInt(QStringLiteral("timePass"), int(minutes));
        bundle.SetInt(QStringLiteral("pcClass"), areaValue());
        bundle.SetInt(QStringLiteral("accountType"), m_bCashMode ? 0 : accountTypeValue());
        bundle.SetInt(QStringLiteral("bundleAmount"), int(cents));
        // In cash mode the typed amount is sent a second time as creditAmount, and the account
        // type is fixed at 0. The casts to int lose nothing, as readAmount has capped the cents at
        // 999999.
        if (m_bCashMode)
            bundle.SetInt(QStringLiteral("creditAmount"), int(cents));
        nomi::center::currentCashier()->NewBundleTime(bundle);
        // This test accepts any status from 0 up, while the one below treats everything but 0 as a
        // failure, so the terminal notice does not depend on the dialog closing.
        if (bundle.GetStatus() >= 0 && bundle.GetInt(QStringLiteral("needRelogin")) != 0)
            nomi::members::NotifyBundleTerminal(int(m_nMemberId));
    }
    if (bundle.GetStatus() != 0) {
        SetTipAnchor(IDOK);
        ShowBalloonTip(bundle.GetStatusText(), true);
        return;
    }
    // The online list is told of the amount in cash mode only. The cast to unsigned is sound
    // because CustomAmountCents yields no negative value.
    if (m_bCashMode)
        nomi::members::OnlineMemberList().UpdateBalance(int(m_nMemberId), unsigned(cents), 0, 0);
    // The spoken amount comes from the center's answer, not from the box.
    nomi::center::cashierNeighbours().voice->SpeakBundleTimeResult(bundle.GetInt(QStringLiteral("amount")));
    MsgBox(LoadTextOr(206, QStringLiteral("包时成功")), MB_OK | MB_ICONINFORMATION);
    EndDialog(IDOK);
}

// ---- the values for a registration ---------------------------------------------------------

CDefineBundleTimeDlg::CDefineBundleTimeDlg(QWidget* parent)
    : CCustomBundleDialog(IDD, QStringLiteral("确定(&B)"), QStringLiteral("包时金额(元)："), 6, parent)
{
}

// Sends nothing and asks nothing: the values stay in the dialog's fields for its caller to read
// after it closes. A refused field returns before the first assignment, so earlier values are not
// half overwritten.
void CDefineBundleTimeDlg::Accept()
{
    qint64 minutes = 0;
    qint64 cents = 0;
    if (!readMinutes(minutes) || !readAmount(cents))
        return;
    CWaitCursor wait;
    timeId = kCustomTimeId;
    beginTime = beginTimeText();
    timePass = int(minutes);
    bundleAmount = int(cents);
    pcClass = areaValue();
    accountType = accountTypeValue();
    // Set after both checks have passed, so a cancelled dialog does not count as defined through
    // this path.
    m_bDefined = true;
    EndDialog(IDOK);
}
