#pragma once

#include <QString>

class QWidget;

// The root view: window title, theme, the screen stack with its message bar, the environment banner,
// and the first screen.
namespace MyApp {
void build(QWidget* window, const QString& ambiente);
}

// The first screen: the entry router when a session exists (restored or new), else the login screen.
// Decided once; later session changes are followed by the screens themselves.
namespace AuthGate {
QWidget* firstScreen();
}
