#pragma once

#include "widgets/app_tutorial.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <optional>

class BusyButton;
class OrcamentosPage;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The quote editor: customer and presentation, the proposal's data, the document's texts, the lines, the
// discount and the total. Its quote id and operation id are made when it opens, so a repeated save (a lost
// answer, the queued press after a lost connection) writes the same quote once.
class OrcamentoEditor final : public QDialog
{
    Q_OBJECT
public:
    static QList<AppTutorialStep> tutorial();
    // Opens the editor over the page (a new quote without a row), waits for it and handles its result.
    static QCoro::Task<void> abrir(OrcamentosPage* page, std::optional<QJsonObject> orcamento);

    OrcamentoEditor(OrcamentosPage* page, std::optional<QJsonObject> orcamento, QJsonArray linhas);

    QString orcamentoId() const { return m_orcamentoId; }
    QString operacaoId() const { return m_operacaoId; }
    bool editando() const { return m_existente; }
    const QJsonArray& linhas() const { return m_linhas; }
    QString clienteId() const;
    void selecionarCliente(const QString& id);
    void adicionarLinha(const QJsonObject& linha);
    double subtotal() const;
    double total() const;
    bool salvando() const { return m_salvando; }
    // "online" or "offline" once saved; empty otherwise.
    QString resultado() const { return m_resultado; }

    QCoro::Task<void> salvar();
    // The line picker for "SERVICO" or "PRODUTO".
    QCoro::Task<void> adicionarItem(QString tipo);
    QCoro::Task<void> selecionarValidade();
    QCoro::Task<void> cadastrarClienteRapido();

public slots:
    void reject() override; // not while a save runs

private:
    void montar();
    void montarCabecalho(QVBoxLayout* outer);
    // The scrolling body; its layout takes the sections.
    QVBoxLayout* montarCorpo(QVBoxLayout* outer);
    void montarCliente(QVBoxLayout* l);  // customer and presentation
    void montarProposta(QVBoxLayout* l); // title, validity, status, notes
    void montarTextos(QVBoxLayout* l);   // the document's texts
    void montarItens(QVBoxLayout* l);    // lines, discount, total
    void montarBotoes(QVBoxLayout* outer);
    void preencherClientes();
    void redesenharLinhas();
    void atualizarTotal();
    bool validar();
    QJsonObject documento() const;
    QCoro::Task<void> salvarNoServidor(QJsonObject documento, QJsonArray itens);
    QCoro::Task<void> salvarNoAparelho(QJsonObject documento, QJsonArray itens);
    void setSalvando(bool salvando);
    void fechar(const QString& resultado);
    // Closes with `resultado`, after asking when a new quote's lines would be lost.
    QCoro::Task<void> descartar(QString resultado);

    QPointer<OrcamentosPage> m_page;
    QJsonObject m_inicial;
    bool m_existente = false;
    bool m_pendente = false;
    QString m_orcamentoId;
    QString m_operacaoId;
    QJsonArray m_linhas;
    bool m_salvando = false;
    bool m_fechado = false;
    bool m_perguntando = false; // the question before discarding is open
    QString m_resultado;

    QWidget* m_corpo = nullptr;
    QComboBox* m_cliente = nullptr;
    QLabel* m_erroCliente = nullptr;
    QComboBox* m_forma = nullptr;
    QCheckBox* m_exibir = nullptr;
    QLabel* m_exibirTexto = nullptr;
    QLineEdit* m_titulo = nullptr;
    QLabel* m_erroTitulo = nullptr;
    QLineEdit* m_validade = nullptr;
    QLabel* m_erroValidade = nullptr;
    QComboBox* m_status = nullptr;
    QPlainTextEdit* m_descricao = nullptr;
    QPlainTextEdit* m_introducao = nullptr;
    QPlainTextEdit* m_condicoes = nullptr;
    QPlainTextEdit* m_garantia = nullptr;
    QVBoxLayout* m_linhasBox = nullptr;
    QLineEdit* m_desconto = nullptr;
    QLabel* m_erroDesconto = nullptr;
    QLabel* m_total = nullptr;
    QToolButton* m_fecharX = nullptr;
    QPushButton* m_cancelar = nullptr;
    BusyButton* m_salvar = nullptr;
};
