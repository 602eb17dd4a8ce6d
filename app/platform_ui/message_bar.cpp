/*
 * Shows short messages in a strip laid over the bottom of a window. The static calls record the
 * message, pick a bar through barFor and pass it to display, which hides the bar shown before,
 * sets text and colour, places the strip and starts or stops the timer. File-level pointers track
 * the main bar and the one last shown; they are QPointers, so a bar destroyed with its window
 * reads as null. Bars over dialogs are created on demand and reused.
 */
#include "message_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {
QPointer<MessageBar> g_bar;
QPointer<MessageBar> g_shown;
QString g_lastText;
MessageBar::Kind g_lastKind = MessageBar::Kind::Normal;
QString g_lastAction;
} // namespace

MessageBar::MessageBar(QWidget* parent, const QIcon& dismissIcon)
    : QWidget(parent), m_label(new QLabel(this)), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("messageBar"));
    m_label->setObjectName(QStringLiteral("messageBarText"));
    m_label->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->addWidget(m_label, 1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("messageBarAction"));
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setStyleSheet(QStringLiteral("QPushButton { color: #90CAF9; font-weight: bold; border: none; }"));
    m_dismiss = dismissIcon.isNull() ? new QPushButton(QStringLiteral("Fechar"), this)
                                     : new QPushButton(dismissIcon, QString(), this);
    m_dismiss->setObjectName(QStringLiteral("messageBarDismiss"));
    m_dismiss->setToolTip(QStringLiteral("Fechar"));
    m_dismiss->setFlat(true);
    m_dismiss->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; }"));
    layout->addWidget(m_action);
    layout->addWidget(m_dismiss);
    m_action->hide();
    m_dismiss->hide();
    connect(m_action, &QPushButton::clicked, this, [this] {
        // The callback is moved out and the bar hidden before the call, because the action may
        // show a message itself: clearing or hiding afterwards would wipe out that new message.
        auto acao = std::move(m_onAction);
        m_onAction = nullptr;
        hide();
        if (acao)
            acao();
    });
    connect(m_dismiss, &QPushButton::clicked, this, &QWidget::hide);
    setAttribute(Qt::WA_StyledBackground, true);
    // The bar only informs: a click on it reaches whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    hide();
    // The bar sits in no layout of its parent, so it has to watch the parent's resizes to stay in
    // place.
    if (parent)
        parent->installEventFilter(this);
    g_bar = this;
}

MessageBar::~MessageBar()
{
    // A dialog's bar being destroyed must leave the main bar registered.
    if (g_bar == this)
        g_bar = nullptr;
}

MessageBar* MessageBar::current()
{
    return g_bar;
}

MessageBar* MessageBar::shown()
{
    return g_shown;
}

// Picks the bar for a message: a given window wins, then the active modal widget, then the active
// window if it is a QDialog. With no such target, a hidden one or the main bar's own window, the
// main bar serves. Null only when there is no main bar.
MessageBar* MessageBar::barFor(QWidget* window)
{
    if (!g_bar)
        return nullptr;
    QWidget* home = g_bar->parentWidget() ? g_bar->parentWidget()->window() : nullptr;
    QWidget* alvo = QApplication::activeModalWidget();
    if (!alvo) {
        alvo = QApplication::activeWindow();
        if (alvo && !qobject_cast<QDialog*>(alvo))
            alvo = nullptr;
    }
    if (window)
        alvo = window;
    if (!alvo || alvo == home || !alvo->isVisible())
        return g_bar;
    // Direct children only, so a bar belonging to a nested widget is not mistaken for this
    // dialog's own.
    for (MessageBar* b : alvo->findChildren<MessageBar*>(Qt::FindDirectChildrenOnly)) {
        if (b->m_guest)
            return b;
    }
    const QPointer<MessageBar> principal = g_bar;
    auto* guest = new MessageBar(alvo, principal->m_dismiss->icon());
    guest->m_guest = true;
    g_bar = principal; // the constructor takes the main place: given back
    return guest;
}
QString MessageBar::lastText()
{
    return g_lastText;
}
MessageBar::Kind MessageBar::lastKind()
{
    return g_lastKind;
}

QString MessageBar::lastActionText()
{
    return g_lastAction;
}

void MessageBar::showWithAction(const QString& text, const QString& actionText, std::function<void()> action)
{
    // Recorded before looking for a bar, so the last message can be read even when there is none
    // to show it.
    g_lastText = text;
    g_lastKind = Kind::Normal;
    g_lastAction = actionText;
    MessageBar* bar = barFor(nullptr);
    if (!bar)
        return;
    // Must be set before display, which shows the buttons only if a callback is present; the 0
    // passed there means no time limit.
    bar->m_onAction = std::move(action);
    bar->m_action->setText(actionText);
    bar->display(text, Kind::Normal, 0);
}

bool MessageBar::triggerActionForTests()
{
    MessageBar* bar = g_shown ? g_shown : g_bar;
    if (!bar || !bar->isVisible() || !bar->m_action->isVisible())
        return false;
    bar->m_action->click();
    return true;
}

void MessageBar::show(const QString& text, Kind kind, int milliseconds)
{
    g_lastAction.clear();
    g_lastText = text;
    g_lastKind = kind;
    MessageBar* bar = barFor(nullptr);
    if (!bar)
        return;
    // Drops the callback of an earlier message, which would otherwise bring its button back when
    // this one has no time limit.
    bar->m_onAction = nullptr;
    bar->display(text, kind, milliseconds);
}

void MessageBar::display(const QString& text, Kind kind, int milliseconds)
{
    // One message at a time: a bar still showing elsewhere gives way.
    if (g_shown && g_shown != this)
        g_shown->hide();
    g_shown = this;
    m_label->setText(text);
    const bool comAcao = milliseconds <= 0 && m_onAction;
    m_action->setVisible(comAcao);
    m_dismiss->setVisible(comAcao);
    const char* background = kind == Kind::Error ? "#B3261E" : kind == Kind::Success ? "#2E7D32" : "#323232";
    setStyleSheet(QStringLiteral("MessageBar { background: %1; border-radius: 6px; } QLabel { color: white; }")
                      .arg(QLatin1String(background)));
    // Comes after the text and buttons are set, since the strip's height depends on them.
    reposition();
    // Qualified because the static show of this class hides the inherited one.
    QWidget::show();
    raise();
    // Starting a running timer restarts it, so a new message gets its full time; stopping it keeps
    // an older countdown from closing a message meant to stay.
    if (milliseconds > 0)
        m_timer->start(milliseconds);
    else
        m_timer->stop();
}

void MessageBar::reposition()
{
    if (!parentWidget())
        return;
    const int margin = 12;
    // A parent 1000 wide gives min(976, 720) = 720, centred at x = 140; one 180 wide gives 156,
    // raised to 200.
    const int width = qMin(parentWidget()->width() - 2 * margin, 720);
    setFixedWidth(qMax(width, 200));
    adjustSize();
    QRect r(QPoint((parentWidget()->width() - this->width()) / 2, parentWidget()->height() - height() - margin),
            size());
    // Kept above any button it would cover ("Salvar" at the foot of a form, the bottom bar), down to mid-window.
    const QList<QAbstractButton*> botoes = parentWidget()->findChildren<QAbstractButton*>();
    // Repeats because moving clear of one button may cover another. It ends because each move goes
    // upwards and stops at mid-height: in a parent 600 high, a strip 40 high over a button at 540
    // has 540 - 12 - 40 = 488, not under 300, so its bottom goes to 528.
    for (bool moveu = true; moveu;) {
        moveu = false;
        for (QAbstractButton* b : botoes) {
            if (!b->isVisible() || isAncestorOf(b) || b->window() != parentWidget()->window())
                continue;
            // Uses the part really visible, so a button scrolled out of view does not push the
            // strip up.
            const QRect visivel = b->visibleRegion().boundingRect();
            if (visivel.isEmpty())
                continue;
            const QRect noPai(b->mapTo(parentWidget(), visivel.topLeft()), visivel.size());
            if (noPai.intersects(r) && noPai.top() - margin - r.height() >= parentWidget()->height() / 2) {
                r.moveBottom(noPai.top() - margin);
                moveu = true;
            }
        }
    }
    move(r.topLeft());
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden bar can skip this, as display places it again before showing it.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        reposition();
    return QWidget::eventFilter(watched, event);
}
