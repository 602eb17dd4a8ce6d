#pragma once

#include "ordem_servico_gravacao.h"
#include "widgets/app_tutorial.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <optional>

class BusyButton;
class OrdemServicoItensCard;
class OrdensServicoPage;
struct OrdensListas;
class QCheckBox;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QToolButton;
class QVBoxLayout;

// The modal form of one field service order: new, edited, copied or pre-filled by another screen. Its id and
// operation id are fixed when it opens, so a retried save never stores the order twice.
class OrdemServicoFormDialog final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kLarguraEstreita = 600;

    static QList<AppTutorialStep> tutorial();
    // The opening sequence: tutorial (new order), lines and instalments of an edit or copy, field settings;
    // completes when the form closes.
    static QCoro::Task<void> abrir(OrdensServicoPage* page, std::optional<QJsonObject> ordem);

    struct Inicio
    {
        QJsonObject ordem;
        QJsonArray servicos;
        QJsonArray produtos;
        int parcelas = 1;
        QString primeiroVencimento;
        QJsonObject campos;
        bool podeConfigurar = false;
        QString contaInativa; // the name of the order's account when it is no longer among the active ones
    };
    OrdemServicoFormDialog(OrdensServicoPage* page, Inicio inicio);

    // With `gerarRecibo`, a save on the backend opens the receipt of the stored order after the reload.
    QCoro::Task<void> salvar(bool gerarRecibo = false);

    // State, for the page and tests.
    bool editando() const { return m_editando; }
    QString ordemId() const { return m_ordemId; }
    QString operacaoId() const { return m_operacaoId; }
    QString clienteId() const { return m_clienteId; }
    const QJsonArray& servicos() const { return m_servicos; }
    const QJsonArray& produtos() const { return m_produtos; }
    double totalGeral() const;
    bool salvando() const { return m_salvando; }
    void selecionarCliente(const QJsonObject& cliente);
    void adicionarServico(const QJsonObject& linha);
    void adicionarProduto(const QJsonObject& linha);
    QJsonObject camposVisiveis() const { return m_campos; }
    void aplicarCampos(const QJsonObject& campos);

    void reject() override; // not while a save runs: its outcome is shown by the form

private:
    void montar();
    void montarCabecalho(QVBoxLayout* raiz, bool estreito);
    void montarAtendimento(QWidget* corpo, const OrdensListas& d);
    void montarPagamento(QWidget* corpo, const OrdensListas& d);
    void montarDetalhes(QWidget* corpo);
    void montarItensETotais(QWidget* corpo);
    QWidget* montarItens(bool produtos);
    QWidget* montarResumo(QWidget* corpo);
    void montarRodape(QVBoxLayout* raiz, bool estreito);
    void ligarSinais();
    void atualizarItens();
    void atualizarTotais();
    void atualizarPrazo();
    void atualizarCampos();
    void setSalvando(bool on);
    QString erroParcelas() const; // why the instalments are refused; empty when they read
    bool validar();
    QJsonObject montarOrdem() const;
    QJsonObject financeiro() const;
    OrdemServicoGravacao::Envio envio() const;
    QCoro::Task<void> salvarNoAparelho();
    QCoro::Task<void> salvarNoServidor(bool gerarRecibo);
    QCoro::Task<void> novoCliente();
    QCoro::Task<void> abrirConfigCampos();
    QCoro::Task<void> escolherData(QLineEdit* campo);
    void filtrarSugestoes(const QString& texto);

    QPointer<OrdensServicoPage> m_page;
    QJsonObject m_inicial;
    bool m_editando = false;
    bool m_pendente = false;
    QString m_duplicarDe;
    QString m_ordemId;
    QString m_operacaoId;
    QString m_clienteId;
    QJsonArray m_servicos;
    QJsonArray m_produtos;
    QJsonArray m_produtosIniciais; // as stored, for what a save adds to them
    QJsonObject m_campos;
    bool m_podeConfigurar = false;
    QString m_contaInativa;
    bool m_salvando = false;
    bool m_fechado = false;
    bool m_conexaoPerdida = false;

    QLineEdit* m_cliente = nullptr;
    QCompleter* m_completer = nullptr;
    QStandardItemModel* m_sugestoes = nullptr;
    QToolButton* m_limparCliente = nullptr;
    QPushButton* m_novoCliente = nullptr;
    QLabel* m_erroCliente = nullptr;
    QComboBox* m_tecnico = nullptr;
    QLabel* m_erroTecnico = nullptr;
    QComboBox* m_agendamento = nullptr;
    QComboBox* m_status = nullptr;
    QComboBox* m_tipo = nullptr;
    QComboBox* m_forma = nullptr;
    QComboBox* m_conta = nullptr;
    QLineEdit* m_dataAbertura = nullptr;
    QLineEdit* m_dataExecucao = nullptr;
    QLineEdit* m_dataPagamento = nullptr;
    QWidget* m_prazo = nullptr;
    QLineEdit* m_parcelas = nullptr;
    QLabel* m_erroParcelas = nullptr;
    QLineEdit* m_primeiroVenc = nullptr;
    QList<std::pair<QLineEdit*, QLabel*>> m_errosData; // each date field with its error line
    QHash<QString, QWidget*> m_detalhe;                // field key -> its container
    QHash<QString, QLineEdit*> m_linhaTexto;           // one-line fields by column
    QHash<QString, QPlainTextEdit*> m_texto2;          // two-line fields by column
    QLineEdit* m_descPct = nullptr;
    QLineEdit* m_descValor = nullptr;
    QLabel* m_erroDescPct = nullptr;
    QLabel* m_erroDescValor = nullptr;
    QCheckBox* m_ativo = nullptr;
    OrdemServicoItensCard* m_cardProdutos = nullptr;
    OrdemServicoItensCard* m_cardServicos = nullptr;
    QLabel* m_resumo[5] = {};
    QToolButton* m_engrenagem = nullptr;
    QToolButton* m_fechar = nullptr;
    QPushButton* m_cancelar = nullptr;
    QPushButton* m_recibo = nullptr;
    BusyButton* m_salvar = nullptr;
};
