#pragma once

#include "platform_ui/theme_buttons.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

// The application's look in one place: colours, fonts and the style sheet every screen inherits.
namespace Theme {

inline const QColor primary{0x24, 0x55, 0xE6};
inline const QColor secondary{0x18, 0xC5, 0x6E};
inline const QColor surface{0xFF, 0xFF, 0xFF};
inline const QColor background{0xF7, 0xF9, 0xFC};
inline const QColor divider{0xE7, 0xEC, 0xF3};
inline const QColor appBarText{0x0B, 0x17, 0x39};
inline const QColor fieldBorder{0xDD, 0xE4, 0xEE};
inline const QColor navIndicator{0xE9, 0xEF, 0xFF};
inline const QColor mutedText{0x64, 0x74, 0x8B};
inline const QColor error{0xB3, 0x26, 0x1E};

// "Segoe UI" where installed, else the closest metric match this machine has.
QFont baseFont();
QPalette palette();
QString styleSheet();
void apply(QApplication& app);

// Corner banner colours per environment: orange for homologacao, purple for local.
QColor bannerColor(const QString& ambiente);

} // namespace Theme
