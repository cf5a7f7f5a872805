#pragma once
// CMemberImageList: the 16 x 16 state icons the member dialogs paint: a
// member (1), a temporary user (2) and a local user (5), each a small head
// and shoulders in its own colour; the others are spares in grey.

#include <QList>
#include <QPixmap>

class QPainter;
class QPoint;

class CMemberImageList {
public:
    enum { kIconSize = 16, kIconCount = 6 };
    enum Icon { Member = 1, TemporaryUser = 2, LocalUser = 5 };

    // Builds the icons (again when called twice).
    void Create();
    bool IsEmpty() const { return m_icons.isEmpty(); }
    int GetImageCount() const { return int(m_icons.size()); }
    QPixmap Icon(int index) const;

    // Draws icon `index` with its top-left corner at `at`; nothing when the
    // list is empty or the index outside it.
    void Draw(QPainter& painter, int index, const QPoint& at) const;

private:
    QList<QPixmap> m_icons;
};
