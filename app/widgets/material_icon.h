#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

// Icons named after the Material Icons set ("calendar_month_outlined"), drawn by ligature name from the
// Material Icons font bundled in the resources. The font has one style: a name whose own ligature is missing
// is drawn without its style suffix ("_outlined", "_rounded", "_sharp").
namespace MaterialIcon {

QIcon icon(const QString& name, const QColor& color = QColor(0x33, 0x41, 0x55), int size = 24);
// The same, drawn once per name, colour and size: for delegates that paint an icon on every row.
const QIcon& cachedIcon(const QString& name, const QColor& color, int size = 24);
QString glyph(const QString& name); // the ligature drawn for a name; empty when the font has none for it
QStringList names();                // the names the application's screens use
QString fontFamily();               // the bundled font's family, loaded on first use

} // namespace MaterialIcon
