#pragma once

// What the look's tests share: typing as a user types, the pictures they save, the dialog they wait for.

class QString;
class QWidget;
class ThemedDialog;

// Key presses carrying the text, accents included (QTest::keyClicks takes ASCII only).
void digitar(QWidget* w, const QString& texto);
// Saves the widget as <nome>.png in VANTIRO_SCREENSHOT_DIR, when set.
void capturar(QWidget* w, const char* nome);
// The themed dialog shown at the top level, waited for; null when none shows.
ThemedDialog* dialogoAberto();
