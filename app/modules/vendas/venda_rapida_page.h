#pragma once

#include "core/contador_cargas.h"
#include "vendas/core/vendas_regras.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class BusyButton;
class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The counter sale: catalogue, cart with its stock rules, the sales waiting on this device, the finished sales
// with their edit and cancel, and the receipt of a sale registered online.
class VendaRapidaPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLarguraLadoALado = 980;
    static constexpr int kLarguraLinhaUnica = 600;
    static constexpr int kAlturaItem = 77;

    explicit VendaRapidaPage(QWidget* parent = nullptr);
    ~VendaRapidaPage() override;

    // Loads everything; the newest load wins, answers of older ones are neither shown nor cached. Never fails.
    QCoro::Task<void> carregarTudo();
    QCoro::Task<void> carregarVendasOffline();
    // Ends with salvamentoConcluido, whatever the route.
    QCoro::Task<void> salvarVenda();
    void adicionarProduto(const QJsonObject& row);
    void adicionarServico(const QJsonObject& row);
    void alterarQuantidade(int indice, int passo);
    void removerItem(int indice);
    void editarVenda(const QJsonObject& venda);
    void editarVendaOffline(const QJsonObject& pendente);
    QCoro::Task<void> excluirVendaOffline(QJsonObject pendente);
    QCoro::Task<void> cancelarVenda(QJsonObject venda);
    void cancelarEdicaoVenda();

    // State read by tests.
    bool carregando() const { return m_carregando; }
    bool salvando() const { return m_salvando; }
    QString empresaId() const { return m_empresaId; }
    const VendasRegras::Carrinho& carrinho() const { return m_carrinho; }
    const QList<QJsonObject>& produtos() const { return m_produtos; }
    const QList<QJsonObject>& vendasFinalizadas() const { return m_vendas; }
    const QJsonArray& vendasPendentes() const { return m_pendentes; }
    std::optional<QJsonObject> vendaEditada() const { return m_vendaEditada; }
    std::optional<QJsonObject> pendenteEditada() const { return m_pendenteEditada; }
    QString clienteSelecionado() const { return m_clienteId; }
    QString formaSelecionada() const { return m_formaId; }
    void selecionarCliente(const QString& id);
    void selecionarForma(const QString& id);
    void setPrecoTexto(int indice, const QString& texto);
    bool ladoALado() const;
    // The receipt last handed to the printer (tests read it back).
    QByteArray ultimoReciboPdf() const { return m_ultimoRecibo; }

    // Tests: answers the next cancel dialog with this reason (empty: dismissed); each answer is used once.
    static void answerCancelReasonForTests(std::optional<QString> motivo);

signals:
    void carregamentoConcluido();
    void salvamentoConcluido();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QCoro::Task<void> gerarRecibo(QJsonObject cliente, QJsonObject forma, QJsonArray linhas, QString observacao,
                                  double total);
    QCoro::Task<void> salvarNoAparelho(QJsonArray linhas);
    QCoro::Task<void> salvar();
    QCoro::Task<std::optional<QString>> perguntarMotivo(bool estoqueVolta);
    std::optional<QJsonObject> linhaPorId(const QList<QJsonObject>& lista, const QString& id) const;
    // The cart of a sale's lines (a finished sale's units count back into the stock offered); none, said to the
    // user, when an item is no longer active.
    std::optional<VendasRegras::Carrinho> carrinhoDasLinhas(const QJsonArray& linhas, bool devolverEstoque);
    void aplicarCarga(const QJsonObject& usuario, const QJsonObject& flags, const QList<QJsonArray>& tabelas);
    void limparCarrinho();
    void setSalvando(bool s);
    void montarTudo();
    void montarCatalogo();
    void montarListaCatalogo();
    void montarCarrinho();
    void montarLinhasCarrinho();
    void montarPendentes();
    void montarHistorico();
    void atualizarTotais();
    void aplicarLayout();
    void preencherCombos();

    ContadorCargas m_cargas;
    bool m_carregando = true;
    bool m_salvando = false;
    bool m_tutorialPedido = false;
    QString m_empresaId;
    QString m_vendedorId;
    QString m_clienteId;
    QString m_formaId;
    QList<QJsonObject> m_produtos, m_servicos, m_clientes, m_formas, m_vendas;
    QJsonArray m_pendentes;
    std::optional<QJsonObject> m_vendaEditada;
    std::optional<QJsonObject> m_pendenteEditada;
    VendasRegras::Carrinho m_carrinho;
    QJsonObject m_flags;
    // The ids the sale keeps from its first line until it is saved or its cart emptied, so a register whose
    // answer was lost is sent again (online or queued) as the same sale.
    QString m_documentoId, m_operacaoId;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_conteudo = nullptr;
    QFrame* m_cardPendentes = nullptr;
    QBoxLayout* m_meio = nullptr;
    QFrame* m_cardCatalogo = nullptr;
    QFrame* m_cardCarrinho = nullptr;
    QFrame* m_cardHistorico = nullptr;
    QLabel* m_tituloCatalogo = nullptr;
    QLineEdit* m_busca = nullptr;
    QWidget* m_listaCatalogo = nullptr;
    QLabel* m_tituloCarrinho = nullptr;
    QFrame* m_banner = nullptr;
    QWidget* m_linhaCombos = nullptr;
    QComboBox* m_cliente = nullptr;
    QComboBox* m_forma = nullptr;
    QLineEdit* m_observacao = nullptr;
    QWidget* m_linhasCarrinho = nullptr;
    QLabel* m_total = nullptr;
    BusyButton* m_salvar = nullptr;
    bool m_linhaUnica = true;
    QByteArray m_ultimoRecibo;
};
