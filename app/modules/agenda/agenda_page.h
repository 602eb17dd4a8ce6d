#pragma once

#include "agenda/core/agenda_dados.h"
#include "agenda/core/agenda_layout.h"
#include "core/address_autocomplete_service.h"
#include "core/contador_cargas.h"
#include "widgets/app_tutorial.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTime>
#include <QWidget>

#include <memory>
#include <optional>

class AgendaCalendario;
class AgendamentoFormDialog;
class ConfiguracaoAgendaDialog;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

// The agenda: the technicians' appointments in a calendar (day, week, month, list, timeline), the reminders
// centre, the agenda settings, the appointment form and the service order made from an appointment. Keeps an
// offline copy of what it shows; its writes go straight to the backend.
class AgendaPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLarguraLarga = 700;
    using Visao = AgendaLayout::Visao;

    explicit AgendaPage(QWidget* parent = nullptr);
    ~AgendaPage() override;

    // Loads everything the screen shows; the newest load wins and only its answer is cached. Never fails.
    QCoro::Task<void> carregarTudo();
    QCoro::Task<void> atualizarSomenteLembretes();
    // Opens the form for an appointment row, or for a new one on a day (and hour). Completes when it closed.
    QCoro::Task<void> abrirFormulario(std::optional<QJsonObject> agendamento, QDateTime diaInicial = {},
                                      std::optional<int> horaInicial = {});
    QCoro::Task<void> abrirCentralLembretes();
    QCoro::Task<void> abrirConfiguracaoAgenda();
    QCoro::Task<void> criarOrdemServicoDoAgendamento(QJsonObject agendamento);
    QCoro::Task<void> excluirAgendamento(QJsonObject agendamento);

    // Reminder actions (the centre's three buttons).
    QCoro::Task<void> concluirLembrete(QJsonObject lembrete);
    QCoro::Task<void> adiarLembrete(QJsonObject lembrete);
    QCoro::Task<void> enviarLembreteCliente(QJsonObject lembrete);

    // Contact actions; each reports its own problems in the message bar.
    void abrirWhatsappCliente(const QJsonObject& cliente);
    void ligarParaCliente(const QJsonObject& cliente);
    void abrirGoogleMaps(const QString& cidade, const QJsonObject& cliente, const QString& endereco);
    // False when the link was not opened (the message was shown).
    bool abrirUrlExterna(const QUrl& link, const QString& mensagem);

    void setVisualizacao(Visao v);
    void irParaHoje();
    void moverPeriodo(int passo);
    Visao visualizacaoSemana() const;

    // State read by the form, the dialogs and the tests.
    const AgendaDados& dados() const { return m_dados; }
    AgendaDados& dados() { return m_dados; }
    const QJsonArray& lembretes() const { return m_lembretes; }
    bool lembretesConhecidos() const { return m_lembretesConhecidos; }
    QList<QJsonObject> lembretesPendentes() const;
    QJsonObject agendamentoLembrete(const QJsonObject& lembrete) const;
    QJsonObject clienteLembrete(const QJsonObject& lembrete) const;
    QString empresaId() const { return m_empresaId; }
    QString usuarioEmpresaId() const { return m_usuarioEmpresaId; }
    bool verTodos() const { return m_verTodos; }
    bool carregando() const { return m_carregando; }
    bool criandoOrdem() const { return m_criandoOrdem; }
    Visao visualizacao() const { return m_visualizacao; }
    QDate dataExibida() const { return m_dataExibida; }
    QSet<int> diasTrabalho() const { return m_diasTrabalho; }
    double horaInicio() const { return m_horaInicio; }
    double horaFim() const { return m_horaFim; }
    QString titulo() const;
    AddressAutocompleteService& addressService() { return m_address; }
    AgendaCalendario* calendario() const { return m_calendario; }
    bool estreito() const;
    void mostrarMensagem(const QString& texto);
    void adicionarCliente(const QJsonObject& cliente); // kept sorted by name
    void substituirCliente(const QJsonObject& cliente);

    static QList<AppTutorialStep> tutorial();

signals:
    void carregamentoConcluido();
    void formularioAberto(AgendamentoFormDialog* form);
    void centralAberta(QDialog* dialog);
    void configuracaoAberta(QDialog* dialog);
    void ordemServicoAberta(QWidget* pagina);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> iniciar();
    QCoro::Task<void> gravarLembrete(QJsonObject lembrete, QJsonObject valores);
    QCoro::Task<void> salvarConfiguracao(QPointer<ConfiguracaoAgendaDialog> dialog);
    void montarTela();
    QWidget* montarBarra();
    QWidget* montarNavegacao();
    QWidget* montarBotaoLembretes();
    QWidget* montarLegenda();
    void atualizarTela();
    void atualizarCalendario();
    void atualizarBadge();
    void anunciarLembretes();
    QCoro::Task<void> carregarConfiguracaoAgenda(QString empresaId);
    QCoro::Task<void> resolverEscopoAgenda();
    // The agenda's reads for the company, as its device copy keeps them; the reminders go to `lembretes`. None
    // when the page has gone.
    static QCoro::Task<std::optional<QJsonObject>> lerAgenda(QPointer<AgendaPage> self, QString empresa,
                                                             std::shared_ptr<QJsonArray> lembretes);
    void aoTocarCelula(const QDate& dia, int hora);
    void aoTocarEntrada(const QString& id);
    void aoAcaoCartao(const QString& id, AgendaLayout::Toque::Tipo acao);
    void aplicarDias(const QSet<int>& dias, double inicio, double fim);

    AddressAutocompleteService m_address;
    bool m_carregando = true;
    ContadorCargas m_cargas;
    ContadorCargas m_cargasLembretes;   // every read of the reminders, full loads included
    bool m_lembretesConhecidos = false; // read from the backend at least once
    bool m_criandoOrdem = false;
    QString m_empresaId;
    bool m_verTodos = false; // fails closed: own appointments until the scope is known
    QString m_usuarioEmpresaId;
    AgendaDados m_dados;
    QJsonArray m_lembretes;
    int m_ultimoTotalLembretes = 0;
    Visao m_visualizacao = Visao::Semana;
    QDate m_dataExibida;
    QSet<int> m_diasTrabalho{1, 2, 3, 4, 5, 6};
    double m_horaInicio = 6.0;
    double m_horaFim = 21.0;

    QTimer* m_timerLembretes = nullptr;
    QStackedWidget* m_pilha = nullptr;
    QLabel* m_titulo = nullptr;
    QComboBox* m_seletor = nullptr;
    QLabel* m_badge = nullptr;
    AgendaCalendario* m_calendario = nullptr;
};
