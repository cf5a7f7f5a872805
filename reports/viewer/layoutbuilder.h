#pragma once
// Small helpers for writing report layouts in code.

#include "reports/viewer/report.h"

namespace nomi::reports {

inline ReportControl makeControl(ControlKind kind, const QString& name, int left, int top, int width, int height,
                                 const QString& text, const ReportFont& font,
                                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    ReportControl c;
    c.kind = kind;
    c.name = name;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = height;
    c.text = text;
    c.font = font;
    c.alignment = alignment;
    return c;
}

inline ReportControl makeRule(const QString& name, int left, int top, int width, int height)
{
    return makeControl(ControlKind::Rule, name, left, top, width, height, {}, {});
}

inline ReportFont withSize(ReportFont font, qreal pointSize, bool bold = false)
{
    font.pointSize = pointSize;
    font.bold = bold;
    return font;
}

// The five sections of a banded report; only the first two hold controls
// in our layouts.
inline QList<ReportSection> bandedSections(const ReportSection& pageHeader, const ReportSection& groupHeader)
{
    return {pageHeader, groupHeader, ReportSection{QStringLiteral("Detail"), 0, {}},
            ReportSection{QStringLiteral("GroupFooter1"), 0, {}}, ReportSection{QStringLiteral("PageFooter"), 0, {}}};
}

} // namespace nomi::reports
