#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

// Icons named after the Material Icons set ("calendar_month_outlined"), drawn from symbol glyphs of the
// installed fonts so the application ships no icon files.
namespace MaterialIcon {

QIcon icon(const QString& name, const QColor& color = QColor(0x33, 0x41, 0x55), int size = 24);
QString glyph(const QString& name); // the character drawn for a name; a dot for unknown names
QStringList names();                // every name drawn with a glyph of its own

} // namespace MaterialIcon
