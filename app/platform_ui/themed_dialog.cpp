/*
 * Builds a white dialog from three stacked parts: a title row, a body that scrolls when the screen
 * is too short, and a button row. Texts and choice entries go into the body, the other buttons
 * into the bottom row. A click on a closing button records that button and goes through done(),
 * which lets one answer through per showing; ask() waits for the close and turns the recorded
 * button into an index. The static helpers give hand-built dialogs the same margins, title row and
 * corner clearance. The corner width is shared by the whole process and read while a header is
 * built, so it has to be set first.
 */
#include "themed_dialog.h"

#include "dialog_fit.h"
#include "dialog_wait.h"
#include "theme_buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Starts at 0, which means no ribbon. Dialogs that already exist keep the clearance they were
// built with when this changes.
int& room()
{
    static int r = 0;
    return r;
}

// The body scrolls when the screen is shorter than it, so the buttons below it stay on screen. It asks for its
// content's whole height (a plain scroll area asks for a few lines) and, at the least, for a few lines.
class CorpoRolavel final : public QScrollArea
{
public:
    explicit CorpoRolavel(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("corpoDialogo"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Preferred lets the layout shrink the body below its size hint, down to
        // minimumSizeHint(), which is when it scrolls.
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }

    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QScrollArea::sizeHint(); }

    QSize minimumSizeHint() const override
    {
        if (!widget())
            return QScrollArea::minimumSizeHint();
        const QSize m = widget()->minimumSizeHint();
        // The width includes the vertical bar, because with the horizontal bar off anything cut at
        // the side could not be reached. The height is capped at 120: content that needs 300 px
        // may shrink to 120, content that needs 40 stays at 40.
        return {m.width() + verticalScrollBar()->sizeHint().width(), std::min(m.height(), 120)};
    }

    // Passes on the height that wrapped text needs at a given width; without it the dialog would
    // be sized as if the width did not matter.
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return widget() ? widget()->heightForWidth(width) : -1; }
};

} // namespace

ThemedDialog::ThemedDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    // With the application's style sheet a scroll area's content takes the page background, not this white.
    setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport, "
                                 "QScrollArea > QWidget > QWidget { background: #FFFFFF; }"));
    setMinimumWidth(380);
    setMaximumWidth(560);

    // Made before the header, because keepCornerClear() reads this layout's top margin.
    auto* outer = outerLayout(this);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("tituloDialogo"));
    m_title->setWordWrap(true);
    QFont tf = m_title->font();
    tf.setPointSizeF(14);
    tf.setBold(true);
    m_title->setFont(tf);
    m_title->setStyleSheet(QStringLiteral("color: #0B1739;"));
    auto* header = new QWidget(this);
    m_header = new QHBoxLayout(header);
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->addWidget(m_title, 1, Qt::AlignTop);
    outer->addWidget(header);
    keepCornerClear(this, header);

    auto* corpo = new QWidget;
    corpo->setObjectName(QStringLiteral("conteudoDialogo"));
    m_body = new QVBoxLayout(corpo);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(10);
    auto* rolagem = new CorpoRolavel(this);
    // The content was created without a parent; setWidget() takes ownership of it.
    rolagem->setWidget(corpo);
    outer->addWidget(rolagem, 1);

    m_buttonRow = makeButtonRow();
    outer->addLayout(m_buttonRow);
}

void ThemedDialog::showEvent(QShowEvent* event)
{
    // Sized by Qt (not by the caller): as tall as the content, as far as the screen allows.
    if (!event->spontaneous()) {
        // Re-armed at each show by the program, so a dialog shown again can be answered again.
        // Restoring a minimised window is a spontaneous show and changes nothing.
        m_answered = false;
        // Qt sets WA_Resized on an explicit resize, so the argument is true when no size was
        // chosen.
        DialogFit::fit(this, !testAttribute(Qt::WA_Resized));
    }
    QDialog::showEvent(event);
}

QString ThemedDialog::title() const
{
    return m_title->text();
}

QToolButton* ThemedDialog::addCloseButton(const QIcon& icon, const QString& toolTip)
{
    auto* x = new QToolButton(this);
    x->setIcon(icon);
    x->setToolTip(toolTip);
    x->setAccessibleName(toolTip);
    x->setAutoRaise(true);
    // reject() is virtual: a subclass that overrides it decides what this icon does.
    connect(x, &QToolButton::clicked, this, &QDialog::reject);
    m_header->addWidget(x, 0, Qt::AlignTop);
    return x;
}

void ThemedDialog::allowWide()
{
    // Lifts the 560 px limit of the constructor; the 380 px minimum stays.
    setMaximumWidth(QWIDGETSIZE_MAX);
}

QLabel* ThemedDialog::addText(const QString& text)
{
    auto* l = new QLabel(text, this);
    l->setObjectName(QStringLiteral("textoDialogo"));
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setStyleSheet(QStringLiteral("color: #334155; font-size: 10.5pt;"));
    m_body->addWidget(l);
    m_texts.append(l);
    return l;
}

QString ThemedDialog::text() const
{
    QStringList partes;
    for (const QLabel* l : m_texts)
        partes.append(l->text());
    return partes.join(QStringLiteral("\n\n"));
}

// Buttons of all roles share one list in the order added, and ask() answers with the position in
// it. After two choices and a Secondary, the second choice gives 1 and the Secondary gives 2.
QPushButton* ThemedDialog::addButton(const QString& text, Role role, bool closes)
{
    auto* b = new QPushButton(text, this);
    // Push buttons in a dialog are auto-default, so the focused one would take Enter from the
    // button set as default.
    b->setAutoDefault(false);
    switch (role) {
    case Role::Primary:
        Theme::markPrimary(b);
        b->setDefault(true);
        m_buttonRow->addWidget(b);
        break;
    case Role::Secondary:
        Theme::markOutlined(b);
        m_buttonRow->addWidget(b);
        break;
    case Role::Choice: {
        Theme::markChoice(b);
        b->setMinimumHeight(44);
        // Only the first line break splits: "A\nB\nC" gives the title "A" and the subtitle "B\nC".
        // Without a break the button keeps its own text.
        const qsizetype quebra = text.indexOf(QLatin1Char('\n'));
        if (quebra >= 0) {
            // Title over a quieter subtitle: two labels inside the button, which keeps the whole text for readers.
            b->setText(QString());
            b->setAccessibleName(text);
            b->setProperty("fullText", text);
            auto* l = new QVBoxLayout(b);
            l->setContentsMargins(14, 8, 14, 8);
            l->setSpacing(2);
            auto* titulo = new QLabel(text.left(quebra), b);
            titulo->setStyleSheet(QStringLiteral("color: #0B1739; font-weight: 600; background: transparent;"));
            auto* sub = new QLabel(text.mid(quebra + 1), b);
            sub->setStyleSheet(QStringLiteral("color: #64748B; background: transparent;"));
            sub->setWordWrap(true);
            for (QLabel* lb : {titulo, sub}) {
                lb->setAttribute(Qt::WA_TransparentForMouseEvents);
                l->addWidget(lb);
            }
            // A push button takes its size hint from its own text, which is now empty, so the
            // height comes from the labels' layout.
            b->setMinimumHeight(l->sizeHint().height());
        }
        m_body->addWidget(b);
        break;
    }
    }
    m_buttons.append(b);
    // Such a button stays in the list and counts for the index, but the caller connects it and
    // closes the dialog itself.
    if (!closes)
        return b;
    connect(b, &QPushButton::clicked, this, [this, b, role] {
        // A late click must not replace m_clicked, or ask() would report a button other than the
        // one that closed the dialog.
        if (m_answered)
            return;
        m_clicked = b;
        done(role == Role::Secondary ? QDialog::Rejected : QDialog::Accepted);
    });
    return b;
}

void ThemedDialog::done(int result)
{
    if (m_answered)
        return;
    // Set before the base call, which emits finished() while it runs: a slot that closes the
    // dialog again then returns above.
    m_answered = true;
    QDialog::done(result);
}

QCoro::Task<int> ThemedDialog::ask()
{
    // The dialog may be destroyed during the wait, for example with its parent; no member may be
    // read then.
    QPointer<ThemedDialog> guard(this);
    // m_clicked is read after the close, so closing must not delete the dialog; deleteLater()
    // below does.
    setAttribute(Qt::WA_DeleteOnClose, false);
    open();
    co_await DialogWait::finished(this);
    if (!guard)
        co_return -1;
    const int index = m_buttons.indexOf(m_clicked);
    deleteLater();
    co_return index;
}

void ThemedDialog::setCornerRoom(int pixels)
{
    room() = pixels;
}

int ThemedDialog::cornerRoom()
{
    return room();
}

void ThemedDialog::carryRibbon(QWidget* window)
{
    window->setProperty("environmentRibbon", true);
}

bool ThemedDialog::carriesRibbon(const QWidget* window)
{
    return window->property("environmentRibbon").toBool();
}

void ThemedDialog::keepCornerClear(QDialog* dialog, QWidget* header)
{
    carryRibbon(dialog);
    if (room() == 0)
        return;
    // The ribbon crosses the corner diagonally: the header keeps left of it, and the content starts low enough
    // that the band has left the 24 px right margin.
    if (auto* l = header->layout()) {
        QMargins m = l->contentsMargins();
        m.setRight(std::max(m.right(), room()));
        l->setContentsMargins(m);
    }
    const int topo = dialog->layout() ? dialog->layout()->contentsMargins().top() : 0;
    // With a corner of 100 and a top margin of 20, the header is at least 100 - 24 - 20 = 56 px
    // tall. For a small corner the result can be negative, and the existing minimum wins.
    header->setMinimumHeight(std::max(header->minimumHeight(), room() - 24 - topo));
}

QWidget* ThemedDialog::titleBar(const QString& title, QDialog* dialog, const QIcon& closeIcon, QToolButton** close)
{
    auto* w = new QWidget(dialog);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    auto* t = new QLabel(title, w);
    t->setObjectName(QStringLiteral("tituloDialogo"));
    QFont f = t->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.25);
    t->setFont(f);
    t->setWordWrap(true);
    // The row is as tall as the ribbon's corner: the title keeps to its top, beside the close button.
    row->addWidget(t, 1, Qt::AlignTop);
    auto* x = new QToolButton(w);
    x->setObjectName(QStringLiteral("fecharDialogo"));
    x->setIcon(closeIcon);
    x->setToolTip(QStringLiteral("Fechar"));
    x->setAccessibleName(QStringLiteral("Fechar"));
    x->setAutoRaise(true);
    QObject::connect(x, &QToolButton::clicked, dialog, &QDialog::reject);
    row->addWidget(x, 0, Qt::AlignTop);
    if (close)
        *close = x;
    // Comes last, since it widens the right margin of the row's layout.
    keepCornerClear(dialog, w);
    return w;
}

QVBoxLayout* ThemedDialog::outerLayout(QDialog* dialog)
{
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(14);
    return outer;
}

QHBoxLayout* ThemedDialog::makeButtonRow()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The stretch takes the spare width: buttons added after it sit at the right, one inserted at
    // index 0 sits at the left.
    row->addStretch(1);
    return row;
}
