#pragma once

class QPushButton;

// The looks the application's style sheet (widgets/theme.h) gives a push button. The sheet keys on a property
// these set, so screens name the look here instead of writing the property by hand. They sit below the widgets
// layer so ThemedDialog uses them too; theme.h brings them in for everyone else.
namespace Theme {

// The main action of a screen or dialog: filled with the primary colour.
void markPrimary(QPushButton* button);
// An action beside the main one (cancel, back, a second way to save): white with a thin border.
void markOutlined(QPushButton* button);
// A quiet action without a frame: text in the primary colour.
void markTextButton(QPushButton* button);
// A full-width entry of a list to choose from.
void markChoice(QPushButton* button);

} // namespace Theme
