/*
 * Shows the number of pending notices and reminders on a button and lists them in a dialog.
 * setInputs supplies the identity; the first show calls load and starts the timer that repeats it.
 * load fills m_items, from which the badge and the dialog are built. In the dialog a click goes
 * through tocarItem to markRead, which drops the entry, and may end in a navigation signal. The
 * service calls are awaited in coroutines, so the widget can be destroyed meanwhile, and a
 * QPointer is checked before its members are used again.
 */
#include "widgets/notification_bell.h"
#include "core/data_br.h"
#include "platform_ui/dialog_wait.h"
#include "widgets/clickable_frame.h"

#include "core/avisos_service.h"
#include "core/fuso_empresa.h"
#include "core/texto_json.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

bool isLembrete(const QJsonObject& item)
{
    return AvisosService::isLembrete(item);
}

QJsonObject agendamentoDe(const QJsonObject& item)
{
    return item.value(QStringLiteral("agendamento")).toObject();
}

// A row of the centre that reacts to a click anywhere on it.
} // namespace

NotificationBell::NotificationBell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("notificationBell"));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_botao = new QToolButton(this);
    m_botao->setObjectName(QStringLiteral("notificacoesButton"));
    m_botao->setToolTip(QStringLiteral("Notificações"));
    m_botao->setIcon(MaterialIcon::icon(QStringLiteral("notifications_outlined"), Theme::appBarText));
    m_botao->setIconSize(QSize(24, 24));
    m_botao->setAutoRaise(true);
    l->addWidget(m_botao);
    // The badge is left out of the layout and placed by hand, because a layout would put it beside
    // the button instead of over its corner.
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("notificacoesBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(QStringLiteral(
        "background: #DC2626; color: white; border-radius: 8px; font-size: 10px; font-weight: bold; padding: 0 4px;"));
    // Twice the 8px radius of the style sheet, so a single digit sits in a circle; a longer number
    // widens it into a pill.
    m_badge->setMinimumSize(16, 16);
    m_badge->move(18, 0);
    m_badge->hide();
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its handle.
    connect(m_botao, &QToolButton::clicked, this, [this] { openCenter(); });
    // Only configured here; showEvent starts it, so a bell that is never shown does not poll.
    m_timer = new QTimer(this);
    m_timer->setInterval(kIntervaloMs);
    connect(m_timer, &QTimer::timeout, this, [this] { load(); });
}

NotificationBell::~NotificationBell() = default;

// Reloads only when the company id, the company-user id or the admin flag differs, so passing the
// same identity again costs no request. Before the first show it just stores the values, which the
// load in showEvent then uses.
void NotificationBell::setInputs(const std::optional<QJsonObject>& empresaUsuario, bool isAdmin)
{
    // Read before the members are overwritten, since companyId and companyUserId compute their
    // result from m_empresaUsuario.
    const QString empresaAntes = companyId();
    const QString usuarioAntes = companyUserId();
    const bool adminAntes = m_isAdmin;
    m_empresaUsuario = empresaUsuario;
    m_isAdmin = isAdmin;
    if (m_iniciado && (empresaAntes != companyId() || usuarioAntes != companyUserId() || adminAntes != m_isAdmin))
        load();
}

void NotificationBell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it reappears; the flag keeps the first load and the
    // timer start to one run.
    if (!m_iniciado) {
        m_iniciado = true;
        load();
        m_timer->start();
    }
}

// An empty string stands for having no record, and load takes it as the reason not to ask the
// service.
QString NotificationBell::companyId() const
{
    return m_empresaUsuario ? textoDe(m_empresaUsuario->value(QStringLiteral("empresa_id"))) : QString();
}

QString NotificationBell::companyUserId() const
{
    return m_empresaUsuario ? textoDe(m_empresaUsuario->value(QStringLiteral("id"))) : QString();
}

QCoro::Task<void> NotificationBell::load()
{
    // The inputs are copied into locals before the wait, so one request uses one consistent
    // identity even if setInputs runs meanwhile.
    const QString empresaId = companyId();
    if (empresaId.isEmpty() || m_busy)
        co_return;
    // Set before the first suspension point, so a timer tick or a click that arrives during the
    // wait finds it and returns.
    m_busy = true;
    QPointer<NotificationBell> self(this);
    const QString usuarioId = companyUserId();
    const bool admin = m_isAdmin;
    try {
        AvisosService avisos;
        const QList<QJsonObject> itens = co_await avisos.carregar(empresaId, usuarioId, admin);
        if (self) {
            m_items = itens;
            atualizarBadge();
            emit itensAtualizados();
        }
    } catch (const std::exception&) {
        // A failed refresh keeps the list; the next tick tries again.
    }
    // Reached after success and after a caught exception alike; if the flag stayed set, no later
    // refresh would run.
    if (self)
        m_busy = false;
}

// Must follow each change of m_items. The size is adjusted after the text because no layout does
// it for the badge, and raise keeps it drawn above the button.
void NotificationBell::atualizarBadge()
{
    m_badge->setVisible(!m_items.isEmpty());
    m_badge->setText(QString::number(m_items.size()));
    m_badge->adjustSize();
    m_badge->raise();
}

// A reminder takes its title from the nested appointment: descricao first, then titulo, then a
// fixed word. Only a null or absent value falls through to the next choice; an empty string counts
// as present.
QString NotificationBell::tituloItem(const QJsonObject& item)
{
    if (!isLembrete(item)) {
        const QJsonValue t = item.value(QStringLiteral("titulo"));
        return t.isNull() || t.isUndefined() ? QStringLiteral("Notificação") : textoDe(t);
    }
    const QJsonObject ag = agendamentoDe(item);
    const QJsonValue descricao = ag.value(QStringLiteral("descricao"));
    if (!descricao.isNull() && !descricao.isUndefined())
        return textoDe(descricao);
    const QJsonValue titulo = ag.value(QStringLiteral("titulo"));
    if (!titulo.isNull() && !titulo.isUndefined())
        return textoDe(titulo);
    return QStringLiteral("Compromisso");
}

// A notice shows its message. A reminder joins client name, date and start time, leaving out a
// part that is empty or a date that cannot be read, so no stray separator appears.
QString NotificationBell::detalhesItem(const QJsonObject& item)
{
    if (!isLembrete(item))
        return textoDe(item.value(QStringLiteral("mensagem")));
    const QJsonObject ag = agendamentoDe(item);
    QStringList partes;
    // toObject gives an empty object when cliente is absent or null, so the chain ends in a
    // missing value and needs no check on the way.
    const QString cliente = textoDe(ag.value(QStringLiteral("cliente")).toObject().value(QStringLiteral("nome")));
    if (!cliente.isEmpty())
        partes << cliente;
    if (const auto data = DataBr::lerIso(textoDe(ag.value(QStringLiteral("data_agendada")))))
        partes << DataBr::texto(*data);
    QString hora = textoDe(ag.value(QStringLiteral("hora_inicio")));
    // Cuts the seconds: "14:30:00" becomes "14:30", while a text shorter than five characters is
    // kept whole.
    if (!hora.isEmpty())
        partes << (hora.size() >= 5 ? hora.left(5) : hora);
    return partes.join(QStringLiteral(" • "));
}

// Puts the details first and a dated line below them: the time to remind for a reminder, the
// creation time for a notice. If neither parse succeeds, the dated line is left out.
QString NotificationBell::subtituloItem(const QJsonObject& item)
{
    const bool lembrete = isLembrete(item);
    const QString bruto = textoDe(item.value(lembrete ? QStringLiteral("lembrar_em") : QStringLiteral("created_at")));
    QString sub = detalhesItem(item);
    QDateTime quando = QDateTime::fromString(bruto, Qt::ISODateWithMs);
    if (!quando.isValid())
        quando = QDateTime::fromString(bruto, Qt::ISODate);
    if (quando.isValid()) {
        // The instant is converted to the company's time zone before formatting, so the text does
        // not depend on the zone of this machine.
        sub += QLatin1Char('\n') + (lembrete ? QStringLiteral("Notificação") : QStringLiteral("Registrada")) +
               QStringLiteral(": ") + FusoEmpresa::naEmpresa(quando).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    }
    return sub;
}

// The item is taken by value because the coroutine outlives the caller's statement; a reference
// could dangle after the wait. False means the service threw and the list is unchanged. True
// reports the service's success, even if the bell has been destroyed since.
QCoro::Task<bool> NotificationBell::markRead(QJsonObject item)
{
    QPointer<NotificationBell> self(this);
    const QString id = textoDe(item.value(QStringLiteral("id")));
    try {
        AvisosService avisos;
        co_await avisos.marcarLido(item);
    } catch (const std::exception&) {
        co_return false;
    }
    if (self) {
        // Matched by id and not by position, because a refresh may have replaced m_items during
        // the wait.
        m_items.erase(
            std::remove_if(m_items.begin(), m_items.end(),
                           [&](const QJsonObject& o) { return textoDe(o.value(QStringLiteral("id"))) == id; }),
            m_items.end());
        atualizarBadge();
        emit itensAtualizados();
    }
    co_return true;
}

// Marks the item as read, closes the centre and, when abrir is true, asks for the page that
// belongs to it. If marking fails, it stops there: the dialog stays open and no navigation
// follows.
QCoro::Task<void> NotificationBell::tocarItem(QJsonObject item, bool abrir)
{
    QPointer<NotificationBell> self(this);
    const bool ok = co_await markRead(item);
    if (!ok || !self)
        co_return;
    // Closed before the signal, so the page opens without the dialog in front of it. The pointer
    // is null when no centre is open.
    if (m_centro)
        m_centro->accept();
    if (abrir) {
        if (isLembrete(item))
            emit abrirAgenda();
        else
            emit abrirFinanceiro();
    }
}

QDialog* NotificationBell::criarCentro(const QList<QJsonObject>& itens)
{
    auto* d = new ThemedDialog(QStringLiteral("Notificações"), this);
    d->setObjectName(QStringLiteral("notificacoesDialog"));
    d->allowWide();
    d->resize(620, 480);
    auto* icone = new QLabel(d);
    icone->setPixmap(MaterialIcon::icon(QStringLiteral("notifications_outlined"), Theme::primary).pixmap(24, 24));
    d->header()->insertWidget(0, icone, 0, Qt::AlignTop);
    QVBoxLayout* raiz = d->body();

    bool temLembrete = false;
    if (itens.isEmpty()) {
        auto* vazio = new QLabel(QStringLiteral("Nenhuma notificação pendente."), d);
        vazio->setObjectName(QStringLiteral("nenhumaNotificacaoLabel"));
        vazio->setAlignment(Qt::AlignCenter);
        raiz->addWidget(vazio, 1);
    } else {
        auto* area = new QScrollArea(d);
        area->setObjectName(QStringLiteral("notificacoesArea"));
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        // The rows wrap to the dialog's width: a long title never scrolls sideways.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Created without a parent; setWidget below hands it to the scroll area, which then owns
        // it.
        auto* lista = new QWidget;
        auto* ll = new QVBoxLayout(lista);
        for (int i = 0; i < itens.size(); ++i) {
            const QJsonObject item = itens[i];
            const bool lembrete = isLembrete(item);
            // One reminder anywhere in the list is enough to offer the agenda button below.
            temLembrete = temLembrete || lembrete;
            if (i > 0) {
                auto* linha = new QFrame(lista);
                linha->setFrameShape(QFrame::HLine);
                linha->setStyleSheet(QStringLiteral("color: #E7ECF3;"));
                ll->addWidget(linha);
            }
            const QString id = textoDe(item.value(QStringLiteral("id")));
            auto* row = new ClickableFrame(lista);
            row->setObjectName(QStringLiteral("item_") + id);
            row->setCursor(Qt::PointingHandCursor);
            auto* rl = new QHBoxLayout(row);
            auto* avatar = new QLabel(row);
            avatar->setFixedSize(40, 40);
            avatar->setAlignment(Qt::AlignCenter);
            avatar->setStyleSheet(QStringLiteral("background: #E9EFFF; border-radius: 20px;"));
            avatar->setPixmap(MaterialIcon::icon(lembrete ? QStringLiteral("event_outlined")
                                                          : QStringLiteral("point_of_sale_outlined"),
                                                 Theme::primary)
                                  .pixmap(22, 22));
            auto* textos = new QVBoxLayout;
            auto* t = new QLabel(tituloItem(item), row);
            t->setObjectName(QStringLiteral("itemTitulo"));
            t->setWordWrap(true);
            QFont tf = t->font();
            tf.setBold(true);
            t->setFont(tf);
            auto* s = new QLabel(subtituloItem(item), row);
            s->setObjectName(QStringLiteral("itemSubtitulo"));
            s->setWordWrap(true);
            textos->addWidget(t);
            textos->addWidget(s);
            auto* marcar = new QToolButton(row);
            marcar->setObjectName(QStringLiteral("marcarLidaButton_") + id);
            marcar->setToolTip(QStringLiteral("Marcar como lida"));
            marcar->setIcon(MaterialIcon::icon(QStringLiteral("check"), Theme::primary));
            marcar->setAutoRaise(true);
            rl->addWidget(avatar, 0, Qt::AlignTop);
            rl->addLayout(textos, 1);
            rl->addWidget(marcar);
            // The lambdas hold their own copy of the item, since the loop variable is gone by the
            // time of a click. The tick button passes false and only marks; the row passes true
            // and also navigates.
            connect(marcar, &QToolButton::clicked, this, [this, item] { tocarItem(item, false); });
            connect(row, &ClickableFrame::clicked, this, [this, item] { tocarItem(item, true); });
            ll->addWidget(row);
        }
        ll->addStretch(1);
        area->setWidget(lista);
        raiz->addWidget(area, 1);
    }

    if (temLembrete) {
        QPushButton* agenda = d->addButton(QStringLiteral("Abrir Agenda"), ThemedDialog::Role::Secondary, false);
        agenda->setIcon(MaterialIcon::icon(QStringLiteral("calendar_month_outlined"), Theme::primary));
        agenda->setObjectName(QStringLiteral("abrirAgendaButton"));
        // Opens the agenda without marking anything as read.
        connect(agenda, &QPushButton::clicked, this, [this, d] {
            d->accept();
            emit abrirAgenda();
        });
    }
    QPushButton* fechar = d->addButton(QStringLiteral("Fechar"), ThemedDialog::Role::Primary, false);
    fechar->setObjectName(QStringLiteral("fecharButton"));
    connect(fechar, &QPushButton::clicked, d, &QDialog::reject);
    return d;
}

// Awaits a refresh so the list is current. If another refresh is already running, load returns at
// once and the centre opens over the items held at that moment.
QCoro::Task<void> NotificationBell::openCenter()
{
    QPointer<NotificationBell> self(this);
    co_await load();
    if (!self)
        co_return;
    // The open dialog shows this copy and does not follow later refreshes.
    QPointer<QDialog> d = criarCentro(m_items);
    // Lets tocarItem close this dialog from a row click.
    m_centro = d;
    d->open();
    // open does not block, so the coroutine waits here until the dialog ends.
    co_await DialogWait::finished(d.data());
    // The dialog is a child of the bell and may have been destroyed with it during the wait; the
    // QPointer is null then.
    if (d)
        d->deleteLater();
}
