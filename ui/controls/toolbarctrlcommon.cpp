/*
 * Puts a label, push button or combo box on a QToolBar inside a face widget that also paints the
 * button's text. OnChangeParentWnd drives the set-up: it clears the old hosting, makes the face,
 * has CreateControl build the window inside it, adds the face as a toolbar action and lets OnMove
 * lay everything out. OnMove runs again when the toolbar's style, icon size or orientation
 * changes, and the face asks TextLabelRect at each paint where the text goes. The widgets are held
 * by QPointer, so those Qt deletes first read as null here.
 */
#include "ui/controls/toolbarctrlcommon.h"

#include "ui/base/controlid.h"
#include "ui/controls/toolbarlabel.h"

#include <QAction>
#include <QComboBox>
#include <QDataStream>
#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QToolBar>

using namespace nomi::ui;

namespace {

constexpr int kMargin = 3;

// The button's face on the toolbar: the hosted window sits in it, and the
// text is drawn under it when the toolbar shows text labels.
class ButtonFace : public QWidget {
public:
    ButtonFace(CBCGPToolbarCtrlCommon* button, QWidget* parent) : QWidget(parent), m_button(button) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const QRect rect = m_button->TextLabelRect();
        if (rect.isEmpty())
            return;
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_button->GetText());
    }

private:
    // Not owned; the button deletes its face in its destructor, so the face does not outlive it.
    CBCGPToolbarCtrlCommon* m_button;
};

} // namespace

CBCGPToolbarCtrlCommon::CBCGPToolbarCtrlCommon() = default;

CBCGPToolbarCtrlCommon::CBCGPToolbarCtrlCommon(UINT commandId, int image, int kind, QWidget* owner, DWORD style,
                                               int width)
    : m_commandId(commandId), m_image(image), m_owner(owner), m_kind(kind),
      m_style(style | WS_CHILD | WS_VISIBLE), m_width(width == 0 ? kDefaultWidth : width) {}

CBCGPToolbarCtrlCommon::~CBCGPToolbarCtrlCommon() {
    destroyWindow();
    removeFromToolbar();
}

void CBCGPToolbarCtrlCommon::SetText(const QString& text) {
    m_text = text;
    if (m_window)
        SetWindowText(m_window, text);
    if (m_face) {
        // Going to or from an empty text can add or remove the label strip, which changes the
        // face's height.
        OnMove();
        m_face->update();
    }
}

void CBCGPToolbarCtrlCommon::destroyWindow() {
    if (m_window) {
        m_window->hide();
        delete m_window.data();
    }
}

void CBCGPToolbarCtrlCommon::removeFromToolbar() {
    if (m_toolbar && m_action)
        m_toolbar->removeAction(m_action);
    // The action made by addWidget owns the face, so deleting it normally deletes the face too and
    // the next delete gets null. The face is deleted directly when it never got an action.
    delete m_action.data();
    delete m_face.data();
    m_toolbar = nullptr;
}

bool CBCGPToolbarCtrlCommon::CreateControl() {
    destroyWindow();
    QWidget* window = nullptr;
    switch (m_kind) {
    case KindLabel:
        window = new CToolbarLabel(m_text);
        break;
    case KindButton:
        window = new QPushButton(m_text);
        break;
    case KindCombo: {
        auto* combo = new QComboBox;
        // CBS_DROPDOWNLIST has the bits of both CBS_SIMPLE and CBS_DROPDOWN, so it serves as the
        // mask; with both bits or neither set the combo is not editable.
        const DWORD kind = m_style & CBS_DROPDOWNLIST;
        combo->setEditable(kind == CBS_SIMPLE || kind == CBS_DROPDOWN);
        window = combo;
        break;
    }
    default:
        return false;
    }
    setControlId(window, static_cast<int>(m_commandId));
    QWidget* parent = m_face ? m_face.data() : m_owner.data();
    window->setParent(parent);
    window->setGeometry(QRect());
    if (m_style & WS_VISIBLE)
        window->show();
    m_window = window;
    return true;
}

void CBCGPToolbarCtrlCommon::OnChangeParentWnd(QToolBar* toolbar) {
    if (m_toolbar == toolbar && m_window)
        return; // already hosted there
    destroyWindow();
    removeFromToolbar();
    if (toolbar == nullptr)
        return;
    m_owner = toolbar;
    m_toolbar = toolbar;
    // The face must exist before CreateControl, which makes it the parent of the hosted window;
    // without it the window would go straight onto the toolbar.
    m_face = new ButtonFace(this, toolbar);
    if (!CreateControl()) {
        delete m_face.data();
        m_toolbar = nullptr;
        return;
    }
    m_window->setFont(toolbar->font());
    m_action = toolbar->addWidget(m_face);
    m_action->setData(m_commandId);
    OnMove();
    connect(toolbar, &QToolBar::toolButtonStyleChanged, this, [this] { OnMove(); });
    connect(toolbar, &QToolBar::iconSizeChanged, this, [this] { OnMove(); });
    connect(toolbar, &QToolBar::orientationChanged, this, [this] { OnMove(); });
}

// The toolbar shows and hides the button's face with its action.
void CBCGPToolbarCtrlCommon::OnShow(bool show) {
    if (!m_face || !m_action)
        return;
    // A widget added to a QToolBar is shown and hidden through its action; calling the face's own
    // show or hide would not do it.
    m_action->setVisible(show);
    if (show)
        OnMove();
}

bool CBCGPToolbarCtrlCommon::showsTextLabel() const {
    return m_toolbar && m_toolbar->toolButtonStyle() == Qt::ToolButtonTextUnderIcon &&
           m_toolbar->orientation() == Qt::Horizontal && !m_text.isEmpty();
}

QRect CBCGPToolbarCtrlCommon::TextLabelRect() const {
    if (!m_face || !m_window || m_window->isHidden() || !showsTextLabel())
        return QRect();
    // QRect's bottom() is the last row inside, hence the 1: a window of height 22 at the top ends
    // at row 21 and the text starts at 22.
    const int top = m_window->geometry().bottom() + 1;
    return QRect(0, top, m_face->width(), m_face->height() - top);
}

void CBCGPToolbarCtrlCommon::OnMove() {
    if (!m_face || !m_window || !m_toolbar)
        return;
    const int imageHeight = m_toolbar->iconSize().height();
    const int buttonHeight = qMax(imageHeight + 2 * kMargin, m_window->sizeHint().height());
    const int width = OnCalculateSize();
    int windowHeight = buttonHeight;
    int faceHeight = buttonHeight;
    // With 16-pixel icons and a font 13 high, the window gets 16 + 6 = 22 and the face 22 + 13 + 2
    // = 37. Without the label both take 22, or the window's size hint if that is larger.
    if (showsTextLabel()) {
        windowHeight = imageHeight + 2 * kMargin;
        faceHeight = windowHeight + QFontMetrics(m_face->font()).height() + 2;
    }
    m_face->setFixedSize(width, faceHeight);
    m_window->setGeometry(kMargin, 0, width - 2 * kMargin, windowHeight);
    m_face->update();
}

void CBCGPToolbarCtrlCommon::Serialize(QDataStream& stream, bool storing) {
    if (storing) {
        stream << quint32(m_commandId) << qint32(m_image) << m_text;
        stream << qint32(m_width) << quint32(m_style) << qint32(m_kind);
        return;
    }
    quint32 commandId = 0, style = 0;
    qint32 image = 0, width = 0, kind = 0;
    QString text;
    stream >> commandId >> image >> text >> width >> style >> kind;
    // Everything is read into locals first, so a short or damaged stream leaves the button as it
    // was. The order and integer sizes must match the storing branch.
    if (stream.status() != QDataStream::Ok)
        return;
    m_commandId = commandId;
    m_image = image;
    m_text = text;
    m_width = width;
    m_style = style;
    m_kind = kind;
    OnMove();
}

// Copies the settings only. Owner, face, action, toolbar and hosted window stay this button's own,
// since a widget cannot sit in two places.
void CBCGPToolbarCtrlCommon::CopyFrom(const CBCGPToolbarCtrlCommon& source) {
    m_commandId = source.m_commandId;
    m_image = source.m_image;
    m_style = source.m_style;
    m_width = source.m_width;
    m_kind = source.m_kind;
    m_text = source.m_text;
}
