#pragma once

#include "core/contador_cargas.h"
#include "core/ordens_refresh_signal.h"
#include "ordens/core/ordem_servico_filtro.h"
#include "ordens/core/ordens_listas.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class OrdensLista;
class OrdemServicoFormDialog;
class QLayout;
class QLineEdit;
class QPushButton;
class QToolButton;

// The field service orders: filter panel, the list (table from 700 px, dropping the phone, service and technician
// columns when narrow; tiles below), row actions, and the order form. Given an initial order it loads only its
// lookups and opens that order's form once.
class OrdensServicoPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLarguraTabela = 700;

    explicit OrdensServicoPage(std::optional<QJsonObject> initialOrder = {}, QWidget* parent = nullptr);
    ~OrdensServicoPage() override;

    static OrdensRefreshSignal& refreshSignal();

    // Loads everything the page shows; the newest load wins. Never fails.
    QCoro::Task<void> carregarTudo();
    QCoro::Task<void> abrirFormulario(std::optional<QJsonObject> ordem = {});
    QCoro::Task<void> alterarStatusRapido(QJsonObject ordem, QString status);
    QCoro::Task<void> alternarAtivo(QJsonObject ordem);
    QCoro::Task<void> abrirFotosOs(QJsonObject ordem);
    QCoro::Task<void> coletarAssinaturaOs(QJsonObject ordem);
    // The receipt: declaration question, reads, layout, preview. Failures go to the message bar.
    QCoro::Task<void> gerarReciboPdfOs(QJsonObject ordem);
    // Include the declaration paragraph or not; none when cancelled.
    static QCoro::Task<std::optional<bool>> perguntarDeclaracaoRecibo(QWidget* parent);
    std::optional<QJsonObject> clientePorId(const QJsonValue& id) const;
    QString nomeFormaPagamento(const QJsonValue& id) const;
    void executarAcao(const QString& valor, const QJsonObject& ordem);

    // State read by the form and by tests.
    const OrdensListas& dados() const { return m_dados; }
    OrdensListas& dados() { return m_dados; }
    QString empresaId() const { return m_empresaId; }
    bool carregando() const { return m_carregando; }
    bool listaCarregada() const { return m_listaCarregada; }
    QString ultimoErroCarga() const { return m_ultimoErro; } // why the last load fell back to the device copy
    QList<QJsonObject> ordensFiltradas() const;
    bool mostraTabela() const;
    QLineEdit* campoBusca() const { return m_busca; }
    void setPeriodo(std::optional<QDate> inicio, std::optional<QDate> fim);
    OrdemServicoFiltro::Periodo periodo() const { return m_periodo; }
    // Entries of the action menu for an order: value, label, enabled.
    struct Acao
    {
        QString valor;
        QString rotulo;
        QString icone;
        bool habilitada;
    };
    // Without `gravaTodas` (the orders' key), only what the user may do to an order it reads: no copy and no
    // switching it off, which only that key saves.
    static QList<Acao> acoes(const QJsonObject& ordem, bool gravaTodas = true);
    bool gravaTodas() const { return m_gravaTodas; }
    void aplicarSalvoNoAparelho(const QJsonObject& documento, const QJsonArray& servicos, const QJsonArray& produtos);
    void adicionarCliente(const QJsonObject& cliente);
    void atualizarLista();

signals:
    void carregamentoConcluido();
    void formularioAberto(OrdemServicoFormDialog* form);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void montarTela();
    QWidget* montarFiltros();
    QLayout* montarPeriodo(QWidget* painel);
    void aplicarFiltro();
    void escolherVisao();
    QCoro::Task<void> selecionarDataFiltro(bool inicio);
    void abrirMenuAcoes(const QJsonObject& ordem, const QPoint& global, bool naTabela);
    void abrirMenuStatus(const QJsonObject& ordem, const QPoint& global);
    void atualizarPeriodo();

    QCoro::Task<void> lerDireitos();

    std::optional<QJsonObject> m_initialOrder;
    // Any order may be saved, copied, switched off or made anew (the orders' key); opened from another module
    // until read, only the order it was opened on.
    bool m_gravaTodas = true;
    QPushButton* m_nova = nullptr;
    bool m_initialAberto = false;
    bool m_carregando = true;
    bool m_listaCarregada = false;
    ContadorCargas m_cargas;
    QSet<QString> m_statusRodando;
    QString m_empresaId;
    QString m_ultimoErro;
    OrdemServicoFiltro::Periodo m_periodo;
    OrdensListas m_dados;
    OrdemServicoFiltro m_filtro;

    QLineEdit* m_busca = nullptr;
    QToolButton* m_limparBusca = nullptr;
    QPushButton* m_dataInicial = nullptr;
    QPushButton* m_dataFinal = nullptr;
    QToolButton* m_limparPeriodo = nullptr;
    OrdensLista* m_lista = nullptr;
};
