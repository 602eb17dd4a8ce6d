/*
 * Builds the shared pieces of the pages: cards, bars, labelled fields, icons, loading and
 * scrolling frames, menus held inside the window, and choice lists. Most builders create a widget
 * under the given parent and hand inner parts back through pointer arguments, so Qt's parent
 * ownership frees them. The error labels start hidden and are driven by setError. Spinner animates
 * itself while shown, and BusyButton places one over its text while work runs.
 */
#include "page_parts.h"

#include "backend/backend_errors.h"
#include "core/texto_json.h"
#include "platform_ui/title_row_corner.h"
#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace PageParts {

// The caller fills the card through layout, which may be null if it is not needed. The frame is
// returned without being added to any layout.
QFrame* card(QWidget* parent, QVBoxLayout** layout, int maxWidth)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("card", true);
    frame->setMaximumWidth(maxWidth);
    auto* l = new QVBoxLayout(frame);
    l->setContentsMargins(28, 28, 28, 28);
    l->setSpacing(12);
    if (layout)
        *layout = l;
    return frame;
}

// Passing null for back leaves out the back button; passing null for actions just withholds the
// layout. Widgets the caller adds to actions land to the right of the title, whose stretch takes
// the free width.
QWidget* appBar(QWidget* parent, const QString& title, QPushButton** back, QHBoxLayout** actions)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setProperty("appBar", true);
    // Asks Qt to paint a style sheet background for this plain QWidget.
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setFixedHeight(64);
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(12, 0, 16, 0);
    keepTitleRowClearOfRibbon(bar, 16);
    if (back) {
        *back = new QPushButton(drawnIcon(QStringLiteral("back"), Theme::appBarText), QString(), bar);
        (*back)->setObjectName(QStringLiteral("voltarButton"));
        Theme::markTextButton((*back));
        (*back)->setIconSize(QSize(22, 22));
        (*back)->setAccessibleName(QStringLiteral("Voltar"));
        l->addWidget(*back);
    }
    auto* t = new QLabel(title, bar);
    t->setObjectName(QStringLiteral("appBarTitle"));
    t->setProperty("appBarTitle", true);
    // A long title wraps on a narrow window rather than widen it past the ribbon's corner.
    t->setWordWrap(true);
    l->addWidget(t, 1);
    if (actions)
        *actions = l;
    return bar;
}

// An invalid colour, such as a default QColor, sets no style, so the label keeps the inherited
// text colour.
QLabel* label(const QString& text, qreal pointSize, int weight, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    l->setFont(f);
    l->setWordWrap(true);
    if (color.isValid())
        l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

// Both edit and error are written without a check, so neither may be null. Object names derive
// from name: "email" gives "emailEdit" and "emailError".
QWidget* field(QWidget* parent, const QString& labelText, QLineEdit** edit, QLabel** error, const QString& name)
{
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    auto* caption = label(labelText, 9.5, QFont::DemiBold, Theme::mutedText, box);
    *edit = new QLineEdit(box);
    (*edit)->setObjectName(name + QStringLiteral("Edit"));
    (*edit)->setAccessibleName(labelText);
    caption->setBuddy(*edit);
    *error = new QLabel(box);
    (*error)->setObjectName(name + QStringLiteral("Error"));
    (*error)->setProperty("fieldError", true);
    (*error)->hide();
    l->addWidget(caption);
    l->addWidget(*edit);
    l->addWidget(*error);
    return box;
}

// An empty text hides the label, so one call both reports and clears an error.
void setError(QLabel* errorLabel, const QString& text)
{
    errorLabel->setText(text);
    errorLabel->setVisible(!text.isEmpty());
}

namespace {

// Shifts a menu's top-left corner so that the menu lies inside its parent's window. With a window
// from x = 100 that is 800 wide, right() is 899, so a menu 200 wide starts at 899 + 1 - 200 = 700
// at most. If the menu is larger than the window, the outer max wins and it is aligned to the left
// or top edge.
QPoint dentroDaJanela(const QMenu* menu, QPoint global, QSize tamanho)
{
    // Without a parent there is no window to hold the menu in, and the point is returned
    // unchanged.
    if (const QWidget* pai = menu->parentWidget()) {
        const QWidget* janela = pai->window();
        const QRect area(janela->mapToGlobal(QPoint(0, 0)), janela->size());
        global.setX(std::max(area.left(), std::min(global.x(), area.right() + 1 - tamanho.width())));
        global.setY(std::max(area.top(), std::min(global.y(), area.bottom() + 1 - tamanho.height())));
    }
    return global;
}

// Corrects the position of a menu that something else opens, for instance a button. It acts on the
// Show event, when the menu already has its position and size.
class MenuNaJanela final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(watched))
                menu->move(dentroDaJanela(menu, menu->pos(), menu->size()));
        // The event must still reach the menu, so it is never consumed.
        return false;
    }
};

} // namespace

void popupNaJanela(QMenu* menu, QPoint global)
{
    // The size hint stands in for the size, because a menu that has not been shown may not have
    // its final size yet.
    menu->popup(dentroDaJanela(menu, global, menu->sizeHint()));
}

void manterMenuNaJanela(QMenu* menu)
{
    // Parented to the menu, so the filter lives exactly as long as the widget it watches.
    menu->installEventFilter(new MenuNaJanela(menu));
}

// Adapts a test on the text to the overload that takes a signal and a test without arguments. The
// test is moved into the closure because it is called on later edits, after this function has
// returned.
void limparErroQuandoValido(QLineEdit* campo, QLabel* erro, std::function<bool(const QString&)> valido)
{
    limparErroQuandoValido(campo, &QLineEdit::textChanged, erro,
                           [campo, valido = std::move(valido)] { return valido(campo->text()); });
}

QLabel* errorLabel(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setStyleSheet(QStringLiteral("color: #DC2626; font-size: 9pt;"));
    l->setWordWrap(true);
    l->hide();
    return l;
}

void addRevealButton(QLineEdit* edit, const QString& name)
{
    edit->setEchoMode(QLineEdit::Password);
    auto* action = edit->addAction(drawnIcon(QStringLiteral("eye"), Theme::mutedText), QLineEdit::TrailingPosition);
    action->setObjectName(name);
    action->setToolTip(QStringLiteral("Mostrar senha"));
    QObject::connect(action, &QAction::triggered, edit, [edit, action] {
        // Holds the state before the click, so the true branches below describe the field once it
        // is revealed: normal echo, crossed eye and the tip for hiding.
        const bool hidden = edit->echoMode() == QLineEdit::Password;
        edit->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        action->setIcon(drawnIcon(hidden ? QStringLiteral("eyeOff") : QStringLiteral("eye"), Theme::mutedText));
        action->setToolTip(hidden ? QStringLiteral("Ocultar senha") : QStringLiteral("Mostrar senha"));
    });
}

// Translates the short names used by callers into Material icon names: "eye" becomes "visibility".
// A name absent from the table is passed on as it stands, so a Material name works here too.
QIcon drawnIcon(const QString& kind, const QColor& color)
{
    static const QHash<QString, QString> nomes = {
        {QStringLiteral("eye"), QStringLiteral("visibility")},
        {QStringLiteral("eyeOff"), QStringLiteral("visibility_off")},
        {QStringLiteral("back"), QStringLiteral("arrow_back")},
        {QStringLiteral("forward"), QStringLiteral("arrow_forward")},
        {QStringLiteral("lock"), QStringLiteral("lock")},
        {QStringLiteral("personAdd"), QStringLiteral("person_add")},
        {QStringLiteral("logout"), QStringLiteral("logout")},
        {QStringLiteral("check"), QStringLiteral("check")},
        {QStringLiteral("send"), QStringLiteral("send")},
        {QStringLiteral("company"), QStringLiteral("business")},
    };
    return MaterialIcon::icon(nomes.value(kind, kind), color);
}

// The cast needs the exception by reference, as here; a copy into std::exception would lose the
// backend type and its message. Other exceptions give their what() text, read as UTF-8.
QString errorText(const std::exception& e)
{
    if (const auto* be = dynamic_cast<const sb::BackendException*>(&e))
        return be->message();
    return QString::fromUtf8(e.what());
}

QWidget* loadingPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* progress = new QProgressBar(page);
    progress->setObjectName(QStringLiteral("carregandoIndicator"));
    // An equal minimum and maximum of 0 turns the bar into a moving busy indicator without a
    // percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(200);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    return page;
}

// The page must not have a layout yet, since a widget accepts only one. The loading page is at
// index 0 and, as the first one added, is current until the caller adds another and switches to
// it.
QStackedWidget* loadingStack(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget(page);
    outer->addWidget(stack);
    stack->addWidget(loadingPage(stack));
    return stack;
}

// Also needs a page without a layout. The caller adds its widgets to *layout, which must not be
// null; content is owned by the scroll area.
QWidget* scrollingBody(QWidget* page, QVBoxLayout** layout)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    outer->addWidget(area);
    auto* content = new QWidget;
    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(24, 24, 24, 24);
    // The layout is installed before this call, as QScrollArea requires for the content to be
    // sized and shown.
    area->setWidget(content);
    *layout = l;
    return content;
}

QToolButton* iconButton(const QString& icon, const QString& tip, const QString& name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(MaterialIcon::icon(icon));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

QWidget* sectionHeader(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 8, 0, 4);
    auto* quadro = new QLabel(w);
    quadro->setFixedSize(36, 36);
    quadro->setAlignment(Qt::AlignCenter);
    quadro->setStyleSheet(QStringLiteral("background: #E8EEFC; border-radius: 8px;"));
    quadro->setPixmap(MaterialIcon::icon(icon, QColor(0x24, 0x55, 0xE6), 20).pixmap(20, 20));
    row->addWidget(quadro);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(0);
    auto* t = new QLabel(title, w);
    QFont f = t->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.1);
    t->setFont(f);
    auto* s = new QLabel(subtitle, w);
    s->setWordWrap(true);
    s->setStyleSheet(QStringLiteral("color: #64748B; font-size: 9pt;"));
    textos->addWidget(t);
    textos->addWidget(s);
    row->addLayout(textos, 1);
    return w;
}

// Gives a text only when the row is flagged as pending and carries an error that is not blank. A
// row that merely waits its turn gives an empty string, which syncFailureBanner takes as nothing
// to show.
QString syncFailureText(const QJsonObject& row)
{
    if (!row.value(QStringLiteral("_offline_pending")).toBool(false))
        return {};
    const QString erro = row.value(QStringLiteral("_offline_erro")).toString().trimmed();
    return erro.isEmpty() ? QString() : QStringLiteral("Nao sincronizado: ") + erro;
}

// Returns null when there is no failure, so callers must check before adding the result to a
// layout.
QLabel* syncFailureBanner(const QJsonObject& row, QWidget* parent)
{
    const QString texto = syncFailureText(row);
    if (texto.isEmpty())
        return nullptr;
    auto* aviso = new QLabel(texto, parent);
    aviso->setObjectName(QStringLiteral("erroSincronizacao"));
    aviso->setWordWrap(true);
    aviso->setStyleSheet(QStringLiteral("color: #B91C1C; background: #FEF2F2; border: 1px solid #FECACA; "
                                        "border-radius: 8px; padding: 8px;"));
    return aviso;
}

// Wraps an existing editor and optional error label, taking both over as children: they are
// destroyed with the returned widget. Unlike field, it creates neither of them.
QWidget* labeledField(const QString& label, QWidget* editor, QLabel* error, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    auto* r = new QLabel(label, w);
    r->setStyleSheet(QStringLiteral("color: #334155; font-weight: 600;"));
    l->addWidget(r);
    editor->setParent(w);
    l->addWidget(editor);
    if (error) {
        error->setParent(w);
        l->addWidget(error);
    }
    return w;
}

// Refills the combo and restores the selection by stored value, not by position. A null none means
// no blank entry; an empty but non-null one still adds it. Without a text function an entry shows
// the row's nome.
void fillChoice(QComboBox* combo, const QString& none, const QJsonArray& rows, const QString& current,
                const QString& missingLabel, const std::function<QString(const QJsonObject&)>& text,
                const QString& valueKey)
{
    combo->clear();
    if (!none.isNull())
        combo->addItem(none, QString());
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        combo->addItem(text ? text(row) : textoDe(row.value(QStringLiteral("nome"))), textoDe(row.value(valueKey)));
    }
    if (current.isEmpty()) {
        // With no current value this selects the blank entry at 0, or nothing at all when there is
        // none.
        combo->setCurrentIndex(none.isNull() ? -1 : 0);
        return;
    }
    // Keeps a value that is no longer among the rows: with rows "1" and "2" and current "7", an
    // entry holding "7" is appended and selected, so the form does not silently switch to another
    // choice.
    if (combo->findData(current) < 0)
        combo->addItem(missingLabel.isEmpty() ? current : missingLabel, current);
    combo->setCurrentIndex(combo->findData(current));
}

} // namespace PageParts

// The timer is not started here; showEvent and hideEvent run it, so a hidden spinner causes no
// repaints.
Spinner::Spinner(QWidget* parent, int diameter, QColor color)
    : QWidget(parent), m_timer(new QTimer(this)), m_diameter(diameter), m_color(color)
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 24 degrees every 40 ms makes a full turn in 15 steps, or 600 ms. The modulo keeps the
        // angle below 360.
        m_angle = (m_angle + 24) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = std::max(2, m_diameter / 8);
    p.setPen(QPen(m_color, w, Qt::SolidLine, Qt::RoundCap));
    // Inset by the pen width so the stroke is not clipped at the edge: a diameter of 20 gives a
    // pen of 2 and a 16 x 16 square.
    const QRectF r(w, w, m_diameter - 2 * w, m_diameter - 2 * w);
    // drawArc counts in sixteenths of a degree, anticlockwise; the minus sign makes the 270 degree
    // arc turn clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*)
{
    m_timer->start();
}
void Spinner::hideEvent(QHideEvent*)
{
    m_timer->stop();
}

// m_text keeps the idle label, because setBusy overwrites the button's own text and has to restore
// it later.
BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_text(text), m_spinner(new Spinner(this, 20, Qt::white))
{
    m_spinner->hide();
}

// Disables the button while busy, which also blocks a second click. An empty busyText leaves the
// spinner alone in the button.
void BusyButton::setBusy(bool busy, const QString& busyText)
{
    m_busy = busy;
    setEnabled(!busy);
    if (busy) {
        // The leading spaces make room for the spinner, which resizeEvent puts at the left edge
        // when there is text.
        setText(busyText.isEmpty() ? QString() : QStringLiteral("      ") + busyText);
        m_spinner->show();
    } else {
        setText(m_text);
        m_spinner->hide();
    }
    // A new text need not change the button's size, so no resize event may come; the call with
    // null just places the spinner again.
    resizeEvent(nullptr);
}

// Switches other widgets together with the button; null entries are skipped. Ending the busy state
// enables each of them, whatever its state was before.
void BusyButton::setBusy(bool busy, const QString& busyText, std::initializer_list<QWidget*> waiting)
{
    for (QWidget* w : waiting)
        if (w)
            w->setEnabled(!busy);
    setBusy(busy, busyText);
}

void BusyButton::resizeEvent(QResizeEvent* e)
{
    // Null when called from setBusy, where there is no real event to pass to the base class.
    if (e)
        QPushButton::resizeEvent(e);
    // Centred when there is no text: a button 120 wide puts the 20 wide spinner at x = 50.
    // Otherwise it stays 14 from the left, ahead of the text.
    const int x = text().isEmpty() ? (width() - m_spinner->width()) / 2 : 14;
    m_spinner->move(x, (height() - m_spinner->height()) / 2);
}
