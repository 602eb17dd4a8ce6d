#pragma once

#include "core/contador_cargas.h"
#include "venda_salvamento.h"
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
class QStackedWidget;
class QVBoxLayout;
class VendaCarrinho;
class VendaCatalogo;
struct VendaRapidaDados;
class VendasFinalizadasLista;
class VendasPendentesLista;

// The counter sale: catalogue, cart with its stock rules, the sales waiting on this device, the finished sales
// with their edit and cancel, and the receipt of a sale registered online.
class VendaRapidaPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLarguraLadoALado = 980;
    static constexpr int kLarguraLinhaUnica = 600;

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
    const VendasRegras::Carrinho& carrinho() const;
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

signals:
    void carregamentoConcluido();
    void salvamentoConcluido();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // The form's sections, top to bottom.
    void criarCabecalho(QVBoxLayout* raiz);
    QFrame* criarCardCatalogo();
    QFrame* criarCardVenda();
    QFrame* criarBannerEdicao(QWidget* parent);
    QWidget* criarCombos(QWidget* parent);

    QCoro::Task<void> gerarRecibo(QJsonObject cliente, QJsonObject forma, QJsonArray linhas, QString observacao,
                                  double total);
    QCoro::Task<void> salvarNoAparelho(VendaSalvamento::Venda venda);
    QCoro::Task<void> salvarEdicao(VendaSalvamento::Venda venda);
    QCoro::Task<void> salvar();
    QCoro::Task<std::optional<QString>> perguntarMotivo(bool estoqueVolta);
    VendaSalvamento::Venda vendaAtual() const;
    // The cart of a sale's lines (a finished sale's units count back into the stock offered); none, said to the
    // user, when an item is no longer active.
    std::optional<VendasRegras::Carrinho> carrinhoDasLinhas(const QJsonArray& linhas, bool devolverEstoque);
    void abrirNoCarrinho(const VendasRegras::Carrinho& carrinho, const QJsonObject& venda);
    void aplicarCarga(const VendaRapidaDados& dados, const QJsonObject& flags);
    void limparCarrinho();
    void setSalvando(bool s);
    void montarTudo();
    void montarCarrinho();
    void montarPendentes();
    void mostrarCatalogo(); // the products less what queued sales took
    void montarHistorico();
    void aplicarLayout();
    void preencherCombos();

    ContadorCargas m_cargas;
    bool m_carregando = true;
    bool m_salvando = false;
    QString m_empresaId;
    QString m_vendedorId;
    QString m_clienteId;
    QString m_formaId;
    QList<QJsonObject> m_produtos, m_servicos, m_clientes, m_formas, m_vendas;
    QJsonArray m_pendentes;
    std::optional<QJsonObject> m_vendaEditada;
    std::optional<QJsonObject> m_pendenteEditada;
    QJsonObject m_flags;
    VendaSalvamento m_salvamento;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_conteudo = nullptr;
    QFrame* m_cardPendentes = nullptr;
    VendasPendentesLista* m_listaPendentes = nullptr;
    QBoxLayout* m_meio = nullptr;
    QFrame* m_cardCatalogo = nullptr;
    QFrame* m_cardCarrinho = nullptr;
    QLabel* m_tituloCatalogo = nullptr;
    VendaCatalogo* m_catalogo = nullptr;
    QLabel* m_tituloCarrinho = nullptr;
    QFrame* m_banner = nullptr;
    QWidget* m_linhaCombos = nullptr;
    QComboBox* m_cliente = nullptr;
    QComboBox* m_forma = nullptr;
    QLineEdit* m_observacao = nullptr;
    VendaCarrinho* m_carrinho = nullptr;
    BusyButton* m_salvar = nullptr;
    VendasFinalizadasLista* m_historico = nullptr;
    QByteArray m_ultimoRecibo;
};
