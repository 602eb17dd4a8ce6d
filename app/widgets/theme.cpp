/*
 * Sets the look of the whole application through three layers: a default font, a palette and a
 * style sheet, each built by its own function and handed to the QApplication by apply. Where a
 * style sheet rule matches a widget, its colours win over the palette, which serves whatever the
 * sheet leaves alone. The sheet writes its colours out as hex text instead of reading the
 * constants in the header, so a colour changed in one place has to be changed in the other too:
 * #2455E6 is primary, #F7F9FC is background.
 */
#include "theme.h"

#include "platform_ui/dialog_fit.h"
#include "wheel_guard.h"

#include <QApplication>
#include <QFontDatabase>

// The combo box arrow the style sheet names.
static void carregarImagensDoTema()
{
    // Q_INIT_RESOURCE declares a function that has to be in the global namespace, so this call
    // cannot move into Theme. It makes sure the resources are registered even when they are linked
    // in from a static library, where the linker may drop their automatic registration.
    Q_INIT_RESOURCE(theme);
}

namespace Theme {

QFont baseFont()
{
    QFont f;
    // Liberation Sans and DejaVu Sans stand in where Segoe UI is not installed.
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(10);
    return f;
}

// Starts from the default palette and replaces only the roles named here, so the others keep the
// values Qt gives them. The disabled colours have to be set after the general ones, which would
// otherwise overwrite them.
QPalette palette()
{
    QPalette p;
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, background);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::WindowText, appBarText);
    p.setColor(QPalette::Text, appBarText);
    p.setColor(QPalette::ButtonText, appBarText);
    p.setColor(QPalette::PlaceholderText, mutedText);
    p.setColor(QPalette::Link, primary);
    // setColor above fills every colour group: without this, what is switched off (a menu entry, a label, the
    // calendar's days of the months around the one shown) would look as usable as the rest.
    for (QPalette::ColorRole texto : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, texto, QColor(0x94, 0xA3, 0xB8)); // the style sheet's for switched off
    return p;
}

// Selectors such as [primary="true"] match a dynamic property set on the widget, so a screen picks
// a look by setting the property, not by subclassing. Qt evaluates these when it polishes the
// widget: a property changed later shows only after the style is polished again. Among rules of
// equal weight the last one wins, so the order counts: timeOption's :checked follows its :hover,
// and a chosen time stays blue under the mouse.
QString styleSheet()
{
    // Some sizes depend on each other: the combo box's right padding of 36px leaves room for its
    // 32px drop-down area, so long text does not run under the arrow. The bottom bar's equal
    // minimum and maximum height pin it at 68px.
    return QStringLiteral(R"(
QMainWindow, QStackedWidget#rootStack { background: #F7F9FC; }
QFrame[card="true"] { background: #FFFFFF; border: 1px solid #E7ECF3; border-radius: 18px; }
QFrame[divider="true"] { background: #E7ECF3; max-height: 1px; border: none; }
QWidget[appBar="true"] { background: #FFFFFF; border-bottom: 1px solid #E7ECF3; }
QLabel[appBarTitle="true"] { color: #0B1739; font-size: 20pt; font-weight: 800; }
QLineEdit { background: #FFFFFF; border: 1px solid #DDE4EE; border-radius: 12px; padding: 9px 12px; color: #0B1739; }
QLineEdit:focus { border: 1.5px solid #2455E6; }
QPlainTextEdit, QTextEdit { background: #FFFFFF; border: 1px solid #DDE4EE; border-radius: 12px; padding: 5px 6px;
                            color: #0B1739; }
QPlainTextEdit:focus, QTextEdit:focus { border: 1.5px solid #2455E6; }
QTextBrowser, QTextBrowser:focus { border: 1px solid #E7ECF3; }
QComboBox { background: #FFFFFF; border: 1px solid #DDE4EE; border-radius: 12px; padding: 9px 36px 9px 14px;
            color: #0B1739; }
QComboBox:focus, QComboBox:on { border: 1.5px solid #2455E6; }
QComboBox:disabled { background: #F7F9FC; color: #94A3B8; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 32px; border: none; }
QComboBox::down-arrow { image: url(:/theme/arrow_drop_down.svg); width: 24px; height: 24px; }
QComboBox::down-arrow:disabled { image: url(:/theme/arrow_drop_down_disabled.svg); }
QComboBox QAbstractItemView { background: #FFFFFF; border: 1px solid #DDE4EE; padding: 4px; outline: none;
                              color: #0B1739; selection-background-color: #E9EFFF; selection-color: #0B1739; }
QComboBox::item { height: 32px; padding-left: 12px; padding-right: 12px; }
QComboBox::item:selected { background: #E9EFFF; color: #0B1739; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: #CBD5E1; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:horizontal { background: #CBD5E1; border-radius: 3px; min-width: 32px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: #94A3B8; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QLabel[fieldError="true"] { color: #B3261E; font-size: 9pt; }
QPushButton[primary="true"] { background: #2455E6; color: #FFFFFF; border: none; border-radius: 12px;
                              padding: 10px 18px; font-weight: 600; }
QPushButton[primary="true"]:disabled { background: #9DB3F2; }
QPushButton[flat="true"], QPushButton[textButton="true"] { background: transparent; color: #2455E6; border: none;
                                                          padding: 6px 8px; font-weight: 600; }
QPushButton[textButton="true"]:disabled { color: #94A3B8; }
QPushButton[outlined="true"] { background: #FFFFFF; color: #2455E6; border: 1px solid #DDE4EE; border-radius: 12px;
                               padding: 9px 16px; font-weight: 600; }
QPushButton[choice="true"] { background: #FFFFFF; color: #0B1739; border: 1px solid #DDE4EE; border-radius: 12px;
                             padding: 8px 14px; text-align: left; font-weight: 600; }
QPushButton[choice="true"]:hover, QPushButton[outlined="true"]:hover { background: #F1F5FF; border-color: #2455E6; }
QPushButton[primary="true"]:hover { background: #1D47C8; }
QPushButton[timeOption="true"] { background: #FFFFFF; color: #0B1739; border: 1px solid #DDE4EE; border-radius: 10px;
                                 padding: 6px 0; min-width: 40px; font-weight: 600; }
QPushButton[timeOption="true"]:hover { background: #F1F5FF; border-color: #2455E6; }
QPushButton[timeOption="true"]:checked { background: #2455E6; color: #FFFFFF; border-color: #2455E6; }
QWidget[bottomBar="true"] { background: #FFFFFF; min-height: 68px; max-height: 68px; border-top: 1px solid #E7ECF3; }
QToolButton[navItem="true"] { color: #64748B; font-size: 11pt; font-weight: 600; border: none; border-radius: 14px; }
QToolButton[navItem="true"]:checked { color: #2455E6; font-weight: 800; background: #E9EFFF; }
)");
}

void apply(QApplication& app)
{
    // Comes before the style sheet, whose combo box rules load their arrows from :/theme/.
    carregarImagensDoTema();
    app.setFont(baseFont());
    app.setPalette(palette());
    app.setStyleSheet(styleSheet());
    WheelGuard::install();
    DialogFit::install();
}

// Letter case is ignored, so "Homologacao" gives orange too; any other text, an empty one
// included, gives purple.
QColor bannerColor(const QString& ambiente)
{
    return ambiente.toLower() == QLatin1String("homologacao") ? QColor(0xF5, 0x7C, 0x00) : QColor(0x7B, 0x1F, 0xA2);
}

} // namespace Theme
