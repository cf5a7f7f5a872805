#include "mainwnd/fastlane/dlgnomifastlane.h"

#include "core/rights/cashierstate.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/fastlane/fastlanecommand.h"
#include "ui/base/controlid.h"
#include "ui/controls/staticrolltext.h"
#include "ui/controls/toolbarlabel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace nomi::mainwnd {

using nomi::ui::placeControl;
using nomi::ui::withId;

namespace {

const char16_t kDefaultTickerText[] =
    u"Zantle：网吧上网充值新方式|Zantle：手机扫码，随时为账户充值|Zantle：充值即时到账，无需排队|"
    u"Zantle：支持多种支付方式|Zantle：充值记录随时可查|Zantle服务热线：400-000-0000|";

// The syntax hints (texts 355 to 361); the blanks line the hints up.
const char16_t* const kHints[] = {
    u"上网账号(长度大于等于6)              (进入充值退款界面)",
    u"上网账号(长度等于4或5)                (选择所要账号后进入充值退款界面)",
    u"终端号(长度小于4或以字母开始)  (在机器列表中选中所查找的终端)",
    u"\\终端号                                             (在机器列表中选中所查找的终端)",
    u"\\\\IP                                                    (在机器列表中选中根据IP所查找到的终端)",
    u"?上网账号                                         (在机器列表中选中根据上网账号所查找到的终端)",
    u"+上网账号 金额                               (给指定的上网账号充值，金额单位为元)",
};

const char16_t kModeHelp[] =
    u"<b>Mirrowen收银台</b><hr>"
    u"<b>正常模式</b>：收银台与计费中心正常连接，所有功能都能正常使用。<br>"
    u"<b>应急模式</b>：收银台与计费中心失去连接，只能开本地用户、充值退款和修改密码，不能交班。<br>"
    u"<b>恢复模式</b>：收银台与计费中心正常连接，仍有本地用户还没有结账退款，暂时还不能交班。";

} // namespace

CDlgNomiFastlane::CDlgNomiFastlane(QWidget* parent, IFastlaneHost* host) : CLocalizedDialog(IDD, parent), m_host(host)
{
    // A child window on the bar, not a dialog of its own.
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    const QRect size = nomi::ui::dialogUnitsToPixels(0, 0, 604, 15);
    resize(size.size());

    m_label = withId(new CToolbarLabel(QStringLiteral("便捷通道"), this), IDC_LABEL);
    placeControl(m_label, 0, 3, 39, 8);
    m_commandBox = withId(new QComboBox(this), IDC_COMBO);
    m_commandBox->setEditable(true);
    m_commandBox->setInsertPolicy(QComboBox::NoInsert);
    m_commandBox->setMaxVisibleItems(7);
    placeControl(m_commandBox, 39, 0, 318, 30);
    m_zantle = withId(new CToolbarLabel(QStringLiteral("Zantle"), this), IDC_ZANTLE);
    m_zantle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeControl(m_zantle, 364, 3, 36, 8);
    m_marker = withId(new QWidget(this), IDC_MARKER);
    placeControl(m_marker, 404, 1, 13, 12);
    m_ticker = withId(new CStaticRollText(this), IDC_TICKER);
    placeControl(m_ticker, 422, 1, 120, 12);
    m_modeArea = withId(new QWidget(this), IDC_MODE);
    placeControl(m_modeArea, 545, 1, 58, 13);
    m_modeArea->hide();
    // The labels are a little taller than their template lines so that the
    // text is not cut; the mode picture takes its frame's height.
    m_label->setGeometry(m_label->x(), 0, m_label->width(), height());
    m_zantle->setGeometry(m_zantle->x(), 0, m_zantle->width(), height());
    m_modeArea->resize(kFrameWidth, kFrameHeight);
    m_templateHeight = height();

    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(1000);
    connect(m_blinkTimer, &QTimer::timeout, this, &CDlgNomiFastlane::OnBlinkTimer);
    connect(m_commandBox, &QComboBox::activated, this, [this](int index) {
        RunCommand(m_commandBox->itemText(index));
    });
    m_commandBox->lineEdit()->installEventFilter(this);

    m_modeStrip.load(QStringLiteral(":/fastlane/FastlaneModes.png"));
    m_markerOn.load(QStringLiteral(":/fastlane/FastlaneMarker0.png"));
    m_markerOff.load(QStringLiteral(":/fastlane/FastlaneMarker1.png"));
    // White is the markers' transparent colour.
    for (QPixmap* p : {&m_markerOn, &m_markerOff})
        p->setMask(p->createMaskFromColor(Qt::white));
}

CDlgNomiFastlane::~CDlgNomiFastlane() = default;

bool CDlgNomiFastlane::OnInitDialog()
{
    const bool result = CLocalizedDialog::OnInitDialog();
    m_defaultTicker = LoadTextOr(363, QString::fromUtf16(kDefaultTickerText));
    m_marker->hide();
    const QFont regular = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_label->setFont(regular);
    m_zantle->setFont(regular);
    m_ticker->setFont(regular);
    m_ticker->AddText(m_defaultTicker, u'|');
    m_ticker->Start(kTickerInterval, 0, CStaticRollText::ModeUp);
    for (int i = 0; i < 7; ++i)
        m_commandBox->addItem(LoadTextOr(nomi::platform::UINT(355 + i), QString::fromUtf16(kHints[i])));
    m_commandBox->setCurrentIndex(-1);
    m_commandBox->clearEditText();
    startBlinking();
    if (const auto state = nomi::core::cashierState())
        m_modeIndex = state->GetLocalModeState();
    nomi::ui::fitControlTexts(this);
    layoutControls();
    m_baseBoxWidth = m_commandBox->width();
    m_baseZantleX = m_zantle->x();
    m_baseMarkerX = m_marker->x();
    // The list's hints are read whole even where the box gives way.
    m_commandBox->view()->setMinimumWidth(m_baseBoxWidth);
    m_baseWidth = width();
    m_baseTickerWidth = m_ticker->width();
    fitTickerTo(m_defaultTicker);
    updateGeometry();
    return result;
}

void CDlgNomiFastlane::fitTickerTo(const QString& text)
{
    m_tickerText = text;
    if (m_baseWidth == 0)
        return;
    // A piece ends with its separator; what follows the last one is not shown.
    const QFontMetrics metrics(m_ticker->font());
    int widest = 0;
    const QStringList pieces = text.split(u'|');
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(pieces[i]));
    // The box's border and its margins on both sides, and a pixel to spare.
    const int wanted = std::min(widest + 2 * (1 + 4) + 2, int(kMaxTickerWidth));
    int newWidth = m_baseWidth + std::max(0, wanted - m_baseTickerWidth);
    // Never wider than the main window leaves room for (the bar's handle
    // and margins beside it, and a bar beside it on the line), so that the
    // window cannot be forced wider.
    if (const QWidget* top = window(); top != this)
        newWidth = std::max(NarrowestWidth(), std::min(newWidth, top->width() - 24 - m_roomBeside));
    if (newWidth == width())
        return;
    resize(newWidth, height());
    updateGeometry();
}

int CDlgNomiFastlane::NarrowestWidth() const
{
    return m_baseWidth - std::max(0, m_baseBoxWidth - int(kMinCommandBoxWidth)) -
           std::max(0, m_baseTickerWidth - int(kMinTickerWidth));
}

void CDlgNomiFastlane::SetRoomBeside(int pixels)
{
    pixels = std::max(0, pixels);
    if (pixels == m_roomBeside)
        return;
    m_roomBeside = pixels;
    fitTickerTo(m_tickerText);
}

void CDlgNomiFastlane::startBlinking()
{
    m_blinkCount = kBlinkSteps;
    m_blinkOn = true;
    m_blinkTimer->start();
}

bool CDlgNomiFastlane::IsBlinkTimerRunning() const
{
    return m_blinkTimer->isActive();
}

void CDlgNomiFastlane::OnNewTickerText(const QString& text)
{
    m_ticker->Stop();
    m_ticker->Clear();
    m_ticker->AddText(text.isEmpty() ? m_defaultTicker : text, u'|');
    fitTickerTo(text.isEmpty() ? m_defaultTicker : text);
    startBlinking();
    m_ticker->Start(kTickerInterval, 0, CStaticRollText::ModeUp);
    update(MarkerRect());
}

void CDlgNomiFastlane::OnBlinkTimer()
{
    update(MarkerRect());
    m_blinkOn = !m_blinkOn;
    if (--m_blinkCount <= 0) {
        m_blinkCount = 0;
        m_blinkOn = false;
        update(MarkerRect());
        m_blinkTimer->stop();
    }
}

void CDlgNomiFastlane::SetModeIndex(int mode)
{
    m_modeIndex = mode;
    update();
}

QRect CDlgNomiFastlane::ModeRect() const
{
    return m_modeArea->geometry();
}

QRect CDlgNomiFastlane::MarkerRect() const
{
    return m_marker->geometry();
}

QString CDlgNomiFastlane::ModeName() const
{
    return LoadTextOr(524, QStringLiteral("正常模式|应急模式|恢复模式|尝试连接")).split(u'|').value(m_modeIndex);
}

QString CDlgNomiFastlane::ModeHelpText()
{
    return LoadTextOr(451, QString::fromUtf16(kModeHelp));
}

void CDlgNomiFastlane::ShowModeHelp()
{
    QToolTip::showText(m_modeArea->mapToGlobal(QPoint(0, 0)), ModeHelpText(), this);
    setFocus();
}

void CDlgNomiFastlane::RunCommand(const QString& text)
{
    m_commandBox->setCurrentIndex(-1);
    m_commandBox->clearEditText();
    if (m_host)
        RunFastlaneCommand(text, *m_host);
}

bool CDlgNomiFastlane::PreTranslateMessage(QObject* target, QEvent* event)
{
    // Esc and Enter on the box do not end this window.
    if (event->type() == QEvent::KeyPress && target == m_commandBox) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunCommand(m_commandBox->currentText());
            return true;
        }
    }
    return false;
}

bool CDlgNomiFastlane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_commandBox->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunCommand(m_commandBox->currentText());
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_commandBox->clearEditText();
            return true;
        }
    }
    return CLocalizedDialog::eventFilter(watched, event);
}

void CDlgNomiFastlane::paintEvent(QPaintEvent*)
{
    // The bar's background shows through: only the marker and the mode
    // picture are drawn.
    QPainter painter(this);
    const QRect marker = MarkerRect();
    const QPixmap& bitmap = m_blinkOn ? m_markerOn : m_markerOff;
    painter.drawPixmap(marker.left(), (height() - bitmap.height()) / 2, bitmap);
    const QRect mode = ModeRect();
    painter.drawPixmap(mode.topLeft(), m_modeStrip,
                       QRect(m_modeIndex * kFrameWidth, 0, kFrameWidth, kFrameHeight));
    painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    painter.setPen(Qt::black);
    painter.drawText(QRect(mode.topLeft(), QSize(kFrameWidth, kFrameHeight)), Qt::AlignCenter, ModeName());
}

void CDlgNomiFastlane::layoutControls()
{
    if (!m_ticker)
        return;
    // Narrower than the template's width, the command box gives way first
    // (down to its least width), the Zantle label and the marker moving
    // left with its edge; the ticker takes what remains.
    if (m_baseBoxWidth > 0) {
        const int lack = std::max(0, m_baseWidth - width());
        const int cut = std::min(lack, std::max(0, m_baseBoxWidth - int(kMinCommandBoxWidth)));
        m_commandBox->resize(m_baseBoxWidth - cut, m_commandBox->height());
        m_zantle->move(m_baseZantleX - cut, m_zantle->y());
        m_marker->move(m_baseMarkerX - cut, m_marker->y());
    }
    // On a line taller than the template (a taller bar beside it), the
    // controls stand in its middle, as the marker and the mode picture do.
    const int shift = m_templateHeight > 0 ? std::max(0, (height() - m_templateHeight) / 2) : 0;
    if (shift != m_shiftDown) {
        for (QWidget* control : {static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_commandBox),
                                 static_cast<QWidget*>(m_zantle), m_marker, static_cast<QWidget*>(m_ticker)})
            control->move(control->x(), control->y() + shift - m_shiftDown);
        m_shiftDown = shift;
    }
    // The mode area keeps its size, 3 pixels from the right edge; the
    // ticker fills the room between the marker and the mode area.
    QRect mode = m_modeArea->geometry();
    mode.moveRight(width() - 1 - 3);
    mode.moveTop((height() - mode.height()) / 2);
    m_modeArea->setGeometry(mode);
    QRect ticker = m_ticker->geometry();
    ticker.setLeft(m_marker->geometry().right() + 1 + 3);
    ticker.setRight(mode.left() - 1 - 5);
    m_ticker->setGeometry(ticker);
}

void CDlgNomiFastlane::resizeEvent(QResizeEvent* event)
{
    CLocalizedDialog::resizeEvent(event);
    layoutControls();
}

void CDlgNomiFastlane::mousePressEvent(QMouseEvent* event)
{
    if (ModeRect().contains(event->position().toPoint()))
        ShowModeHelp();
    CLocalizedDialog::mousePressEvent(event);
}

void CDlgNomiFastlane::mouseMoveEvent(QMouseEvent* event)
{
    if (ModeRect().contains(event->position().toPoint()))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    CLocalizedDialog::mouseMoveEvent(event);
}

} // namespace nomi::mainwnd
