// The agenda's reminders centre and settings dialog.
#include "agenda/core/agenda_regras.h"
#include "agenda_page.h"
#include "backend/supabase_client.h"
#include "core/data_br.h"
#include "core/escrita_confirmada.h"
#include "platform/clock.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/seletor_hora.h"
#include "widgets/theme.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using AgendaRegras::texto;

namespace {

// Builds an update's column map from literal pairs. A null QJsonValue stays in the object as an
// explicit JSON null, which valoresNaoEnviado relies on to clear columns.
QJsonObject colunas(std::initializer_list<std::pair<const char*, QJsonValue>> pares)
{
    QJsonObject o;
    for (const auto& [k, v] : pares)
        o.insert(QLatin1String(k), v);
    return o;
}

// UTC timestamp text with milliseconds, shifted forward by maisSegundos. The milliseconds matter
// in enviarLembreteCliente, where the same text later identifies this user's own claim.
QString agoraUtc(qint64 maisSegundos = 0)
{
    return Clock::now().toUTC().addSecs(maisSegundos).toString(Qt::ISODateWithMs);
}

QJsonObject valoresLido()
{
    return colunas({{"status_interno", QStringLiteral("LIDO")}, {"lido_em", agoraUtc()}});
}

// Puts the reminder back to PENDENTE and moves lembrar_em 900 seconds ahead, the 15 minutes the
// button's tooltip promises. Postponed at 14:00, it is due again at 14:15, whatever its earlier
// time was.
QJsonObject valoresAdiado()
{
    return colunas({{"status_interno", QStringLiteral("PENDENTE")}, {"lembrar_em", agoraUtc(900)}});
}

QJsonObject valoresEnviado(const QString& mensagem)
{
    return colunas({{"cliente_enviado_em", agoraUtc()}, {"mensagem_cliente", mensagem}});
}

// Reverses valoresEnviado: both columns are sent as null, not left out, because an omitted column
// would keep its old value.
QJsonObject valoresNaoEnviado()
{
    return colunas({{"cliente_enviado_em", QJsonValue()}, {"mensagem_cliente", QJsonValue()}});
}

// Returns the update already narrowed to one reminder but not yet executed, so a caller can add
// conditions first. enviarLembreteCliente does so twice, once to claim the reminder and once to
// give it back.
sb::QueryBuilder atualizacaoLembrete(const QString& id, const QJsonObject& valores)
{
    auto q = sb::SupabaseClient::instance().from(QStringLiteral("agendamento_lembretes"));
    q.update(valores).eq(QStringLiteral("id"), id);
    return q;
}

// Takes its arguments by value because they must live in the coroutine frame while the write is
// awaited. Errors are left to the caller, which catches them in gravarLembrete.
QCoro::Task<void> atualizarLembrete(QString id, QJsonObject valores)
{
    co_await EscritaConfirmada::executar(atualizacaoLembrete(id, valores),
                                         QStringLiteral("Lembrete não encontrado ou sem permissão para alterá-lo."));
}

} // namespace

// Shows one card per pending reminder and waits for the dialog to finish. A card button doesn't
// act at once: it stores its action in acao and accepts the dialog, and the action runs at the end
// of this method. The list is a snapshot taken on opening and isn't refreshed while the dialog is
// up.
QCoro::Task<void> AgendaPage::abrirCentralLembretes()
{
    QPointer<AgendaPage> self(this);
    const QList<QJsonObject> pendentes = lembretesPendentes();
    QPointer<ThemedDialog> dialog = new ThemedDialog(QStringLiteral("Lembretes pendentes"), this);
    dialog->setObjectName(QStringLiteral("centralLembretes"));
    dialog->resize(560, 480);
    QVBoxLayout* root = dialog->body();
    std::function<void()> acao; // run after the dialog has closed
    if (pendentes.isEmpty()) {
        auto* vazio = new QLabel(QStringLiteral("Nenhum lembrete pendente."), dialog);
        vazio->setObjectName(QStringLiteral("semLembretes"));
        vazio->setAlignment(Qt::AlignCenter);
        root->addWidget(vazio, 1);
    } else {
        auto* area = new QScrollArea(dialog);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        auto* lista = new QWidget(area);
        auto* ll = new QVBoxLayout(lista);
        ll->setContentsMargins(0, 0, 0, 0);
        for (const QJsonObject& l : pendentes) {
            const QJsonObject ag = agendamentoLembrete(l);
            const QJsonObject cliente = clienteLembrete(l);
            auto* card = new QFrame(lista);
            card->setObjectName(QStringLiteral("cartaoLembrete"));
            card->setStyleSheet(QStringLiteral("#cartaoLembrete { background: white; border: 1px solid #E2E8F0; "
                                               "border-radius: 10px; }"));
            auto* cl = new QHBoxLayout(card);
            auto* icone = new QLabel(card);
            icone->setPixmap(MaterialIcon::icon(QStringLiteral("alarm"), QColor(0x25, 0x63, 0xEB)).pixmap(24, 24));
            cl->addWidget(icone);
            auto* textos = new QVBoxLayout;
            const QString descricao = texto(ag, "descricao");
            auto* t = new QLabel(descricao.isEmpty() ? QStringLiteral("Compromisso agendado") : descricao, card);
            t->setStyleSheet(QStringLiteral("font-weight: bold;"));
            t->setWordWrap(true);
            const QString nome = texto(cliente, "nome");
            auto* sub = new QLabel((nome.isEmpty() ? QStringLiteral("Sem cliente") : nome) + QStringLiteral(" - ") +
                                       DataBr::deIso(ag.value(QStringLiteral("data_agendada"))) + QLatin1Char(' ') +
                                       texto(ag, "hora_inicio"),
                                   card);
            sub->setStyleSheet(QStringLiteral("color: #64748B;"));
            textos->addWidget(t);
            textos->addWidget(sub);
            cl->addLayout(textos, 1);
            // Adds one icon button to the current card. f is a pointer to an AgendaPage method, so
            // the same helper serves all three actions; std::function calls it with the page as
            // its first argument.
            auto botao = [&](const QString& icon, const QString& dica, const QString& nome,
                             std::function<QCoro::Task<void>(AgendaPage*, QJsonObject)> f) {
                auto* b = new QToolButton(card);
                b->setObjectName(nome);
                b->setIcon(MaterialIcon::icon(icon));
                b->setIconSize(QSize(22, 22));
                b->setToolTip(dica);
                b->setAutoRaise(true);
                cl->addWidget(b);
                // acao is captured by reference, which works because it lives in this coroutine's
                // frame, suspended while the dialog is open. The reminder and the method are
                // copied, since the loop's variables are gone by the time of the click.
                connect(b, &QToolButton::clicked, dialog, [&acao, dialog, self, l, f] {
                    acao = [self, l, f] {
                        if (self)
                            f(self.data(), l);
                    };
                    dialog->accept();
                });
            };
            // Sending is offered only when the reminder asks for the customer to be told and no
            // sending time is recorded yet. A reminder already sent keeps just the postpone and
            // read buttons.
            if (l.value(QStringLiteral("lembrar_cliente")).toBool() && texto(l, "cliente_enviado_em").isEmpty())
                botao(texto(l, "canal_cliente") == QLatin1String("EMAIL") ? QStringLiteral("email")
                                                                          : QStringLiteral("chat"),
                      QStringLiteral("Enviar para o cliente"), QStringLiteral("enviarLembrete"),
                      &AgendaPage::enviarLembreteCliente);
            botao(QStringLiteral("snooze"), QStringLiteral("Adiar 15 minutos"), QStringLiteral("adiarLembrete"),
                  &AgendaPage::adiarLembrete);
            botao(QStringLiteral("check"), QStringLiteral("Marcar como lido"), QStringLiteral("concluirLembrete"),
                  &AgendaPage::concluirLembrete);
            ll->addWidget(card);
        }
        ll->addStretch(1);
        area->setWidget(lista);
        root->addWidget(area, 1);
    }
    // Closing goes through reject and leaves acao empty, so nothing runs afterwards.
    QPushButton* fechar = dialog->addButton(QStringLiteral("Fechar"), ThemedDialog::Role::Primary, false);
    fechar->setObjectName(QStringLiteral("fecharLembretes"));
    connect(fechar, &QPushButton::clicked, dialog, &QDialog::reject);
    // open() returns at once, so the signal can hand listeners a dialog that is already showing
    // before the coroutine suspends on finished.
    dialog->open();
    emit centralAberta(dialog);
    co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog is a child of the page and may have been destroyed with it, hence the QPointer
    // test before scheduling its deletion.
    if (dialog)
        dialog->deleteLater();
    // The task returned inside acao isn't awaited: it starts immediately and carries on by itself,
    // while this coroutine ends.
    if (acao && self)
        acao();
}

// Common path of concluirLembrete and adiarLembrete: write the columns, then reload the whole
// screen. A failed write shows the error and skips the reload, so the page keeps the state it had.
QCoro::Task<void> AgendaPage::gravarLembrete(QJsonObject lembrete, QJsonObject valores)
{
    QPointer<AgendaPage> self(this);
    m_cargasLembretes.cancelar(); // a refresh under way read the reminder before this change
    try {
        co_await atualizarLembrete(texto(lembrete, "id"), valores);
    } catch (const std::exception& e) {
        if (self)
            mostrarMensagem(QStringLiteral("Erro ao atualizar lembrete: ") + PageParts::errorText(e));
        co_return;
    }
    // The page may have been destroyed during the await, and carregarTudo would then run on a dead
    // object.
    if (self)
        co_await carregarTudo();
}

// Not a coroutine itself: it stamps the time now and hands gravarLembrete's task straight to the
// caller. adiarLembrete works the same way.
QCoro::Task<void> AgendaPage::concluirLembrete(QJsonObject lembrete)
{
    return gravarLembrete(lembrete, valoresLido());
}

QCoro::Task<void> AgendaPage::adiarLembrete(QJsonObject lembrete)
{
    return gravarLembrete(lembrete, valoresAdiado());
}

// Works in three stages: build the link, claim the reminder in the database, then open the link.
// Everything that can be missing (customer, e-mail, phone) is checked in the first stage, so a
// reminder that can't be sent is never marked as sent.
QCoro::Task<void> AgendaPage::enviarLembreteCliente(QJsonObject lembrete)
{
    const QJsonObject cliente = clienteLembrete(lembrete);
    if (cliente.isEmpty()) {
        mostrarMensagem(QStringLiteral("Cliente nao encontrado."));
        co_return;
    }
    const QJsonObject ag = agendamentoLembrete(lembrete);
    const QString mensagem = AgendaRegras::mensagemLembrete(ag, cliente, m_dados.nomeServico(texto(ag, "servico_id")));
    const QString canal = texto(lembrete, "canal_cliente");
    QUrl link;
    // Only the exact value EMAIL selects mail; every other value, an empty one included, goes to
    // WhatsApp.
    if (canal == QLatin1String("EMAIL")) {
        const QString email = texto(cliente, "email").trimmed();
        if (email.isEmpty()) {
            mostrarMensagem(QStringLiteral("Cliente sem e-mail cadastrado."));
            co_return;
        }
        link = AgendaRegras::linkEmail(email, QStringLiteral("Lembrete de atendimento"), mensagem);
    } else {
        const QString fone = AgendaRegras::telefoneWhatsapp(AgendaRegras::telefonePrincipalCliente(cliente));
        if (fone.isEmpty()) {
            mostrarMensagem(QStringLiteral("Cliente sem telefone cadastrado."));
            co_return;
        }
        link = AgendaRegras::linkWhatsappWeb(fone, mensagem);
    }
    // Claimed before the message leaves, in one conditional update, so two users never both send it; given
    // back when the opener fails.
    QPointer<AgendaPage> self(this);
    const QString id = texto(lembrete, "id");
    // Kept in a variable because its cliente_enviado_em is needed again: if the link can't be
    // opened, that exact timestamp tells this claim from someone else's.
    const QJsonObject enviado = valoresEnviado(mensagem);
    m_cargasLembretes.cancelar();
    try {
        auto q = atualizacaoLembrete(id, enviado);
        // The update matches only while cliente_enviado_em is still null. If two users press the
        // button together, the first gets the row's id back and the second gets an empty array.
        q.is(QStringLiteral("cliente_enviado_em"), QVariant());
        const QJsonArray linhas = co_await q.select(QStringLiteral("id")).execute();
        if (linhas.isEmpty()) {
            // The reload comes first so the screen already shows the reminder's new state when the
            // message explains it.
            if (self)
                co_await carregarTudo();
            if (self)
                mostrarMensagem(QStringLiteral("Este lembrete já foi enviado ao cliente por outro usuário."));
            co_return;
        }
    } catch (const std::exception& e) {
        if (self)
            mostrarMensagem(QStringLiteral("Erro ao atualizar lembrete: ") + PageParts::errorText(e));
        co_return;
    }
    if (!self)
        co_return;
    if (!abrirUrlExterna(link, QStringLiteral("Nao foi possivel abrir o aplicativo de envio."))) {
        try {
            auto q = atualizacaoLembrete(id, valoresNaoEnviado());
            // Releases the claim only if the column still holds the timestamp written above, so a
            // value stored by anybody else in between is left alone.
            q.eq(QStringLiteral("cliente_enviado_em"), enviado.value(QStringLiteral("cliente_enviado_em")).toString());
            co_await q.execute();
        } catch (const std::exception&) {
            // Left marked sent: the next load shows it so, and nobody messages the customer twice.
        }
        co_return;
    }
    co_await carregarTudo();
}

// Edits a copy of the page's days and hours and leaves the page itself alone until
// salvarConfiguracao has stored them. Cancelling therefore needs no undo. Without a company there
// is no row to save to, so nothing opens.
QCoro::Task<void> AgendaPage::abrirConfiguracaoAgenda()
{
    if (m_empresaId.isEmpty())
        co_return;
    QPointer<AgendaPage> self(this);
    // Shared ownership, because the day buttons, the time picker's coroutine and the save
    // coroutine all hold this state and may outlast one another.
    auto estado = std::make_shared<ConfigEdicao>(ConfigEdicao{m_diasTrabalho, m_horaInicio, m_horaFim});
    QPointer<ThemedDialog> dialog = new ThemedDialog(QStringLiteral("Personalizar agenda"), this);
    dialog->setObjectName(QStringLiteral("configuracaoAgenda"));
    auto* ic = new QLabel(dialog);
    ic->setPixmap(MaterialIcon::icon(QStringLiteral("calendar_month_outlined")).pixmap(22, 22));
    dialog->header()->insertWidget(0, ic, 0, Qt::AlignTop);
    QVBoxLayout* root = dialog->body();
    root->addWidget(new QLabel(QStringLiteral("<b>Dias exibidos</b>"), dialog));
    auto* chips = new QHBoxLayout;
    const QStringList nomes = {QStringLiteral("Seg"), QStringLiteral("Ter"), QStringLiteral("Qua"),
                               QStringLiteral("Qui"), QStringLiteral("Sex"), QStringLiteral("Sáb"),
                               QStringLiteral("Dom")};
    QList<QPushButton*> botoesDias;
    // Days run from 1 (Seg) to 7 (Dom), the numbering QDate::dayOfWeek uses, so the zero-based
    // name list is read at d - 1. The object name follows the same number: Qua is dia3.
    for (int d = 1; d <= 7; ++d) {
        auto* c = new QPushButton(nomes[d - 1], dialog);
        c->setObjectName(QStringLiteral("dia%1").arg(d));
        c->setCheckable(true);
        c->setChecked(estado->dias.contains(d));
        c->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid #CBD5E1; border-radius: 14px; padding: 4px 10px; }"
                           "QPushButton:checked { background: #DBEAFE; border-color: #2563EB; "
                           "color: #1D4ED8; font-weight: bold; }"));
        chips->addWidget(c);
        botoesDias.append(c);
        // The button has already toggled itself when clicked arrives, so estado decides and the
        // button is set to match. With only day 3 selected, a click on Qua removes nothing and
        // checks the button again. setChecked doesn't emit clicked, so this doesn't loop.
        connect(c, &QPushButton::clicked, dialog, [c, d, estado] {
            if (estado->dias.contains(d)) {
                if (estado->dias.size() > 1)
                    estado->dias.remove(d);
            } else {
                estado->dias.insert(d);
            }
            c->setChecked(estado->dias.contains(d)); // the last day stays selected
        });
    }
    root->addLayout(chips);
    root->addWidget(new QLabel(QStringLiteral("<b>Horário visível</b>"), dialog));
    auto* horas = new QHBoxLayout;
    auto* inicio = new QPushButton(MaterialIcon::icon(QStringLiteral("schedule")), QString(), dialog);
    inicio->setObjectName(QStringLiteral("horaInicio"));
    auto* fim = new QPushButton(MaterialIcon::icon(QStringLiteral("schedule")), QString(), dialog);
    fim->setObjectName(QStringLiteral("horaFim"));
    // Rewrites both button texts from estado. It runs once to fill them and again after each time
    // chosen.
    auto atualizarHoras = [inicio, fim, estado] {
        inicio->setText(QStringLiteral("Início: ") + AgendaRegras::horaExibicao(estado->inicio));
        fim->setText(QStringLiteral("Fim: ") + AgendaRegras::horaExibicao(estado->fim));
    };
    atualizarHoras();
    horas->addWidget(inicio);
    horas->addWidget(fim);
    root->addLayout(horas);
    auto* nota = new QLabel(QStringLiteral("Os agendamentos existentes não serão apagados."), dialog);
    nota->setStyleSheet(QStringLiteral("color: #64748B;"));
    root->addWidget(nota);
    auto* erro = new QLabel(dialog);
    erro->setObjectName(QStringLiteral("erroConfiguracao"));
    erro->setStyleSheet(QStringLiteral("color: #B3261E;"));
    erro->setWordWrap(true);
    erro->hide();
    root->addWidget(erro);
    QPushButton* cancelar = dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    cancelar->setObjectName(QStringLiteral("cancelarConfiguracao"));
    auto* salvar = new BusyButton(QStringLiteral("Salvar"), dialog);
    salvar->setObjectName(QStringLiteral("salvarConfiguracao"));
    salvar->setIcon(MaterialIcon::icon(QStringLiteral("save"), Qt::white));
    Theme::markPrimary(salvar);
    dialog->buttonRow()->addWidget(salvar);

    // The picker is awaited by a coroutine that owns what it touches (a lambda's captures would go with it).
    auto escolher = [dialog, estado, atualizarHoras](bool deInicio) {
        [](QPointer<ThemedDialog> dialog, std::shared_ptr<ConfigEdicao> estado, std::function<void()> atualizar,
           bool deInicio) -> QCoro::Task<void> {
            // A reference into the shared state, valid across the await because the coroutine's
            // own estado parameter keeps that object alive.
            double& valor = deInicio ? estado->inicio : estado->fim;
            const QString titulo =
                deInicio ? QStringLiteral("Horário inicial da agenda") : QStringLiteral("Horário final da agenda");
            const QTime atual = QTime::fromString(AgendaRegras::horaExibicao(valor), QStringLiteral("HH:mm"));
            const std::optional<QTime> t = co_await escolherHora(dialog, atual, titulo);
            // Ends without a change when no time was chosen or the dialog disappeared while the
            // picker was open. The dialog test also protects atualizar, which writes to the
            // dialog's buttons through plain pointers.
            if (!t || !dialog)
                co_return;
            // Hours are held as a decimal fraction of the day's hours: 07:30 becomes 7 + 30 / 60.0
            // = 7.5. The 60.0 keeps the division from dropping the minutes.
            valor = t->hour() + t->minute() / 60.0;
            atualizar();
        }(dialog, estado, atualizarHoras, deInicio);
    };
    connect(inicio, &QPushButton::clicked, dialog, [escolher] { escolher(true); });
    connect(fim, &QPushButton::clicked, dialog, [escolher] { escolher(false); });
    connect(salvar, &QPushButton::clicked, this,
            [this, dialog, estado] { salvarConfiguracao(QPointer<QDialog>(dialog.data()), estado); });
    dialog->open();
    emit configuracaoAberta(dialog);
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
}

// Validates, writes the row, and only then applies the settings to the page and closes the dialog.
// On a failure the dialog stays open with its choices, ready for another try.
QCoro::Task<void> AgendaPage::salvarConfiguracao(QPointer<QDialog> dialog, std::shared_ptr<ConfigEdicao> estado)
{
    QPointer<AgendaPage> self(this);
    if (!dialog)
        co_return;
    // The widgets are found by object name, so these three names must stay equal to the ones set
    // in abrirConfiguracaoAgenda.
    auto* salvar = dialog->findChild<BusyButton*>(QStringLiteral("salvarConfiguracao"));
    auto* cancelar = dialog->findChild<QPushButton*>(QStringLiteral("cancelarConfiguracao"));
    auto* erro = dialog->findChild<QLabel*>(QStringLiteral("erroConfiguracao"));
    // A second click during a save ends here, so one dialog never has two writes running.
    if (salvar->isBusy())
        co_return;
    // Equal times are refused as well: 8.0 to 8.0 would leave no visible hours.
    if (estado->fim <= estado->inicio) {
        const QString m = QStringLiteral("O horário final precisa ser posterior ao horário inicial.");
        erro->setText(m);
        erro->show();
        mostrarMensagem(m);
        co_return;
    }
    erro->hide();
    salvar->setBusy(true, {}, {cancelar});
    // QSet has no fixed order, so the days are sorted before storing: {5, 1, 3} is always saved as
    // [1, 3, 5].
    QList<int> dias(estado->dias.begin(), estado->dias.end());
    std::sort(dias.begin(), dias.end());
    QJsonArray arr;
    for (int d : dias)
        arr.append(d);
    QJsonObject row;
    row.insert(QStringLiteral("empresa_id"), m_empresaId);
    row.insert(QStringLiteral("dias_trabalho"), arr);
    row.insert(QStringLiteral("hora_inicio"), AgendaRegras::horaBanco(estado->inicio));
    row.insert(QStringLiteral("hora_fim"), AgendaRegras::horaBanco(estado->fim));
    row.insert(QStringLiteral("updated_at"), Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    QString falha;
    try {
        co_await sb::SupabaseClient::instance()
            .from(QStringLiteral("agenda_configuracoes"))
            .upsert(row, QStringLiteral("empresa_id"))
            .execute();
    } catch (const std::exception& e) {
        falha = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    if (!falha.isEmpty()) {
        // salvar and cancelar belong to the dialog, so they may be touched only while it still
        // exists.
        if (dialog) {
            salvar->setBusy(false, {}, {cancelar});
        }
        mostrarMensagem(QStringLiteral("Não foi possível salvar a configuração: ") + falha);
        co_return;
    }
    // Runs only after the backend accepted the row, which keeps the visible agenda and the stored
    // settings from drifting apart.
    aplicarDias(estado->dias, estado->inicio, estado->fim);
    if (dialog)
        dialog->accept();
    mostrarMensagem(QStringLiteral("Configuração da agenda salva."));
}
