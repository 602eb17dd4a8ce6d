#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QJsonObject>
#include <QMap>
#include <QPointer>

#include <optional>

class AgendaPage;
class BuscaEndereco;
class BusyButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The appointment form: customer, technician, service, date and time, duration, reminder, status, place and
// notes. A save writes the appointment and its reminder in one backend call under the id the form made when it
// opened, so a repeated press or a retry never makes a second appointment.
class AgendamentoFormDialog final : public QDialog
{
    Q_OBJECT
public:
    AgendamentoFormDialog(AgendaPage* page, std::optional<QJsonObject> agendamento, QDateTime diaInicial,
                          std::optional<int> horaInicial);
    ~AgendamentoFormDialog() override;

    bool novo() const { return !m_agendamento.has_value(); }
    QString agendamentoId() const { return m_id; }
    bool salvando() const { return m_salvando; }
    bool aberto() const { return m_aberto; }
    bool lembreteDesconhecido() const { return m_lembreteDesconhecido; }

    // Fields (tests fill them as a user would).
    QLineEdit* campo(const QString& nome) const { return m_campos.value(nome); }
    QComboBox* combo(const QString& nome) const { return m_combos.value(nome); }
    QCheckBox* lembrete() const { return m_lembrete; }
    QCheckBox* lembrarCliente() const { return m_lembrarCliente; }
    QPlainTextEdit* descricao() const { return m_descricao; }
    QPlainTextEdit* observacao() const { return m_observacao; }
    BuscaEndereco* buscaEndereco() const { return m_busca; }
    QString erro(const QString& campo) const; // the message under a field, empty when none
    QString tecnicoId() const { return m_tecnicoId; }
    QString clienteId() const { return m_clienteId; }

    void selecionarCliente(const QJsonObject& cliente);
    QCoro::Task<void> buscarCliente();
    QCoro::Task<void> novoCliente();
    QCoro::Task<void> editarCliente();
    QCoro::Task<void> salvar();
    QCoro::Task<void> confirmarExclusao();
    QCoro::Task<void> abrirOrdemServico();
    void fecharDialogo(bool resultado);

signals:
    void dialogoClienteAberto(QDialog* dialogo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void montar(const QDateTime& diaInicial, std::optional<int> horaInicial);
    QWidget* montarCabecalho();
    void montarCliente(QVBoxLayout* v);
    void montarAtendimento(QVBoxLayout* v);
    QWidget* caixaTecnico();
    QWidget* caixaServico();
    void montarLembrete(QVBoxLayout* v);
    void montarLocal(QVBoxLayout* v);
    QWidget* montarAcoes();
    // The appointment's stored values, or a new one's defaults; before the controls are connected.
    void preencher(const QDateTime& diaInicial, std::optional<int> horaInicial);
    void ligarControles();
    QWidget* secao(const QString& titulo, const QString& subtitulo, const QString& icone);
    QWidget* campoComErro(const QString& nome, const QString& rotulo, QLineEdit** edit);
    void preencherEnderecoDoCliente(const QJsonObject& cliente);
    void atualizarEstado();
    void arrumarAcoes();
    // What each field refuses as it stands, keyed by its name; empty when the form can be saved.
    QMap<QString, QString> errosDosCampos() const;
    bool validar();
    QJsonObject parametrosSalvar() const;
    QString horaInicio() const;
    QCoro::Task<void> selecionarData();
    QCoro::Task<void> selecionarHora();

    QPointer<AgendaPage> m_page;
    std::optional<QJsonObject> m_agendamento;
    QString m_id;
    QString m_clienteId;
    QJsonObject m_cliente;
    bool m_somenteProprio = false;
    QString m_tecnicoId;
    bool m_salvando = false;
    bool m_aberto = true;
    bool m_lembreteDesconhecido = false; // not read yet, and the switch untouched

    QMap<QString, QLineEdit*> m_campos;
    QMap<QString, QComboBox*> m_combos;
    QMap<QString, QLabel*> m_erros;
    QCheckBox* m_lembrete = nullptr;
    QCheckBox* m_lembrarCliente = nullptr;
    QWidget* m_opcoesLembrete = nullptr;
    QWidget* m_opcoesCliente = nullptr;
    QPlainTextEdit* m_descricao = nullptr;
    QPlainTextEdit* m_observacao = nullptr;
    BuscaEndereco* m_busca = nullptr;
    QList<QPushButton*> m_contato; // Ligar, WhatsApp, Dados/Editar
    QPushButton* m_mapas = nullptr;
    QPushButton* m_buscar = nullptr;
    QPushButton* m_novoCliente = nullptr;
    QToolButton* m_excluir = nullptr;
    QToolButton* m_fechar = nullptr;
    BusyButton* m_salvar = nullptr;
    QWidget* m_corpo = nullptr; // the fields, shut while a save runs
    QPushButton* m_criarOs = nullptr;
    QPushButton* m_cancelar = nullptr;
    class QBoxLayout* m_acoes = nullptr;
    bool m_acoesEstreitas = false;
};
