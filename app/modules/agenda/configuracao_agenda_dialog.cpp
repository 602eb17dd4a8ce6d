/*
 * Edits a private copy of the agenda's visible days and hours, and leaves saving to whoever opened
 * the dialog. Day chips and time buttons change m_valores at once, so valores() is current at any
 * moment. Pressing "Salvar" only emits salvarPedido; the owner then drives the dialog through
 * setSalvando and mostrarErro and closes it when the save succeeds.
 */
#include "configuracao_agenda_dialog.h"

#include "agenda/core/agenda_regras.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/seletor_hora.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

ConfiguracaoAgendaDialog::ConfiguracaoAgendaDialog(Valores valores, QWidget* parent)
    : ThemedDialog(QStringLiteral("Personalizar agenda"), parent), m_valores(std::move(valores))
{
    setObjectName(QStringLiteral("configuracaoAgenda"));
    auto* ic = new QLabel(this);
    ic->setPixmap(MaterialIcon::icon(QStringLiteral("calendar_month_outlined")).pixmap(22, 22));
    header()->insertWidget(0, ic, 0, Qt::AlignTop);
    // Each of these appends to the body, so the order of the calls is the order on screen: days,
    // hours, then the note and the error line.
    montarDias();
    montarHorario();
    QVBoxLayout* root = body();
    auto* nota = new QLabel(QStringLiteral("Os agendamentos existentes não serão apagados."), this);
    nota->setStyleSheet(QStringLiteral("color: #64748B;"));
    root->addWidget(nota);
    m_erro = new QLabel(this);
    m_erro->setObjectName(QStringLiteral("erroConfiguracao"));
    m_erro->setStyleSheet(QStringLiteral("color: #B3261E;"));
    m_erro->setWordWrap(true);
    m_erro->hide();
    root->addWidget(m_erro);
    m_cancelar = addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarConfiguracao"));
    m_salvar = new BusyButton(QStringLiteral("Salvar"), this);
    m_salvar->setObjectName(QStringLiteral("salvarConfiguracao"));
    m_salvar->setIcon(MaterialIcon::icon(QStringLiteral("save"), Qt::white));
    Theme::markPrimary(m_salvar);
    buttonRow()->addWidget(m_salvar);
    // The signal is forwarded as it is: the dialog does not close or lock itself, so it stays
    // editable until the owner calls setSalvando(true).
    connect(m_salvar, &QPushButton::clicked, this, &ConfiguracaoAgendaDialog::salvarPedido);
}

void ConfiguracaoAgendaDialog::montarDias()
{
    QVBoxLayout* root = body();
    root->addWidget(new QLabel(QStringLiteral("<b>Dias exibidos</b>"), this));
    auto* chips = new QHBoxLayout;
    const QStringList nomes = {QStringLiteral("Seg"), QStringLiteral("Ter"), QStringLiteral("Qua"),
                               QStringLiteral("Qui"), QStringLiteral("Sex"), QStringLiteral("Sáb"),
                               QStringLiteral("Dom")};
    // Days run from 1 for Monday to 7 for Sunday, and these numbers are what m_valores.dias holds;
    // the name list starts at 0, hence d - 1.
    for (int d = 1; d <= 7; ++d) {
        auto* c = new QPushButton(nomes[d - 1], this);
        c->setObjectName(QStringLiteral("dia%1").arg(d));
        c->setCheckable(true);
        c->setChecked(m_valores.dias.contains(d));
        c->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid #CBD5E1; border-radius: 14px; padding: 4px 10px; }"
                           "QPushButton:checked { background: #DBEAFE; border-color: #2563EB; "
                           "color: #1D4ED8; font-weight: bold; }"));
        chips->addWidget(c);
        // A checkable button has already flipped itself when clicked arrives, so its state is set
        // again from the stored set. With only day 3 selected, pressing it unchecks the chip, the
        // removal is skipped and the chip is checked again. setChecked does not emit clicked, so
        // this does not loop.
        connect(c, &QPushButton::clicked, this, [this, c, d] {
            if (m_valores.dias.contains(d)) {
                if (m_valores.dias.size() > 1)
                    m_valores.dias.remove(d);
            } else {
                m_valores.dias.insert(d);
            }
            c->setChecked(m_valores.dias.contains(d)); // the last day stays selected
        });
    }
    root->addLayout(chips);
}

void ConfiguracaoAgendaDialog::montarHorario()
{
    QVBoxLayout* root = body();
    root->addWidget(new QLabel(QStringLiteral("<b>Horário visível</b>"), this));
    auto* horas = new QHBoxLayout;
    m_inicio = new QPushButton(MaterialIcon::icon(QStringLiteral("schedule")), QString(), this);
    m_inicio->setObjectName(QStringLiteral("horaInicio"));
    m_fim = new QPushButton(MaterialIcon::icon(QStringLiteral("schedule")), QString(), this);
    m_fim->setObjectName(QStringLiteral("horaFim"));
    // The buttons are created without text, and this must run after both exist because it writes
    // to the two of them.
    atualizarHoras();
    horas->addWidget(m_inicio);
    horas->addWidget(m_fim);
    root->addLayout(horas);
    connect(m_inicio, &QPushButton::clicked, this, [this] { escolherHorario(true); });
    connect(m_fim, &QPushButton::clicked, this, [this] { escolherHorario(false); });
}

void ConfiguracaoAgendaDialog::atualizarHoras()
{
    m_inicio->setText(QStringLiteral("Início: ") + AgendaRegras::horaExibicao(m_valores.inicio));
    m_fim->setText(QStringLiteral("Fim: ") + AgendaRegras::horaExibicao(m_valores.fim));
}

// Opens the time picker at the current value and stores the answer as a fraction of hours: 08:30
// becomes 8 + 30 / 60.0 = 8.5. Dividing by 60.0 keeps the minutes, which integer division would
// drop.
QCoro::Task<void> ConfiguracaoAgendaDialog::escolherHorario(bool deInicio)
{
    QPointer<ConfiguracaoAgendaDialog> self(this);
    const double atual = deInicio ? m_valores.inicio : m_valores.fim;
    const QString titulo =
        deInicio ? QStringLiteral("Horário inicial da agenda") : QStringLiteral("Horário final da agenda");
    const std::optional<QTime> t = co_await escolherHora(
        this, QTime::fromString(AgendaRegras::horaExibicao(atual), QStringLiteral("HH:mm")), titulo);
    // A dismissed picker gives no time and leaves the value alone. self covers the dialog being
    // destroyed while the picker was open.
    if (!t || !self)
        co_return;
    (deInicio ? m_valores.inicio : m_valores.fim) = t->hour() + t->minute() / 60.0;
    atualizarHoras();
}

// Starting a save hides the previous error, so an old message is not taken for the new outcome.
// Call it with false after a failure, or the dialog can neither be cancelled nor saved again.
void ConfiguracaoAgendaDialog::setSalvando(bool salvando)
{
    m_salvando = salvando;
    if (salvando)
        m_erro->hide();
    m_salvar->setBusy(salvando, {}, {m_cancelar});
}

// Only shows the text; it does not end the saving state, which the owner releases separately.
void ConfiguracaoAgendaDialog::mostrarErro(const QString& mensagem)
{
    m_erro->setText(mensagem);
    m_erro->show();
}

void ConfiguracaoAgendaDialog::reject()
{
    // Escape waits for the save's outcome.
    if (!m_salvando)
        ThemedDialog::reject();
}
