#pragma once
// The localizing rule shared by dialogs, property pages and form views.
//
// When the window is first shown, its controls take their texts from the
// text container: control c of template t shows text (t << 16) | c, unless
// an override number was given for it; the window's caption shows text
// t << 16. A number the container lacks ("Unknown string ID") leaves the
// built-in text in place. Static labels with control id -1 are skipped.

#include "ui/base/wintypes.h"

#include <QList>

class QWidget;

class CLocalizedWindow {
public:
    explicit CLocalizedWindow(nomi::ui::UINT templateId);
    virtual ~CLocalizedWindow();

    nomi::ui::UINT GetTemplateId() const { return m_templateId; }

protected:
    // Fills the two id lists. The default appends every control of the
    // window whose id is not -1, in child order, with override 0; it does
    // not clear the lists first. A derived window may choose other controls
    // or give controls other text numbers.
    virtual void CollectControlIds();

    // Step 3 of the localizing pass: the collected controls that still
    // exist take their texts.
    void LocalizeControls();
    // Step 4: the caption; true when the container had a text for it.
    bool LocalizeCaption();

    // The window being localized.
    virtual QWidget* LocalizedWidget() = 0;

    QList<int> m_controlIds;
    QList<int> m_overrideTextIds;

private:
    nomi::ui::UINT m_templateId;
};
