/*
 * Tags buttons with a boolean dynamic property for their look, which style sheets can match with a
 * selector such as QPushButton[primary="true"].
 */
#include "theme_buttons.h"

#include <QPushButton>

namespace Theme {

void markPrimary(QPushButton* button)
{
    button->setProperty("primary", true);
}

void markOutlined(QPushButton* button)
{
    button->setProperty("outlined", true);
}

void markTextButton(QPushButton* button)
{
    button->setProperty("textButton", true);
}

void markChoice(QPushButton* button)
{
    button->setProperty("choice", true);
}

} // namespace Theme
