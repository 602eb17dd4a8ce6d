#pragma once

#include "core/address_autocomplete_service.h"
#include "core/contador_cargas.h"
#include "orcamentos/core/orcamentos_dados.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class OrcamentoEditor;
class OrcamentosListaModel;
class OrcamentosListView;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QLabel;

// The quotes: search, cards (pending ones on top), per-status actions, the editor, the conversion into a
// service order and the quote document. Works from its device copy when the backend cannot be reached.
class OrcamentosPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLarguraLarga = 700;

    explicit OrcamentosPage(QWidget* parent = nullptr);
    ~OrcamentosPage() override;

    // The load: seven reads, the queue merged on top, the device copy written; the newest load wins. Falls
    // back to the device copy. Never fails.
    QCoro::Task<void> carregarTudo();
    // Opens the editor (a new quote without a row) and handles its result.
    QCoro::Task<void> abrirFormulario(std::optional<QJsonObject> orcamento = {});
    QCoro::Task<void> gerarPdf(QJsonObject orcamento);
    QCoro::Task<void> coletarAssinatura(QJsonObject orcamento);
    QCoro::Task<void> converter(QJsonObject orcamento);
    QCoro::Task<void> excluir(QJsonObject orcamento);
    QCoro::Task<void> abrirOrdemServicoConvertida(QString ordemId);
    void executarAcao(const QString& valor, const QJsonObject& orcamento);

    const OrcamentosDados& dados() const { return m_dados; }
    OrcamentosDados& dados() { return m_dados; }
    QString empresaId() const { return m_empresaId; }
    bool carregando() const { return m_carregando; }
    QList<QJsonObject> filtrados() const;
    QLineEdit* campoBusca() const { return m_busca; }
    QListView* lista() const;
    bool larga() const;
    // Where the last successful load spent its time, in milliseconds (the benchmark reads it).
    struct Tempos
    {
        double leituras = 0, mescla = 0, cache = 0, tela = 0;
    };
    const Tempos& temposUltimaCarga() const { return m_tempos; }
    // One load's answer and timings, until it is shown.
    struct Medida
    {
        OrcamentosDados dados;
        Tempos tempos;
        QElapsedTimer relogio;
        double antes = 0; // when the list began to be built
    };
    // A quote saved on the device: listed (in place, or on top) and written to the device copy.
    QCoro::Task<void> aplicarSalvoNoAparelho(QJsonObject pendente, QJsonArray linhas);
    void atualizarLista();
    // The address search of the quick customer form (one session token per screen).
    AddressAutocompleteService& enderecos() { return m_enderecos; }
    static void mensagem(const QString& texto, bool erro = false);

signals:
    void carregamentoConcluido();
    void formularioAberto(OrcamentoEditor* editor);
    void ordemServicoAberta(QWidget* pagina);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void montarTela();
    void escolherVisao();
    void posicionarBotaoNovo();
    void clicarCartao(const QModelIndex& idx, const QPoint& pos);
    // What was read, shown before the device copy is written.
    void mostrarCarregados(const QString& empresa, Medida& medida);

    bool m_carregando = true;
    ContadorCargas m_cargas;
    QString m_empresaId;
    OrcamentosDados m_dados;
    Tempos m_tempos;
    AddressAutocompleteService m_enderecos;

    QLineEdit* m_busca = nullptr;
    QStackedWidget* m_resultado = nullptr;
    QLabel* m_vazio = nullptr;
    OrcamentosListView* m_lista = nullptr;
    OrcamentosListaModel* m_model = nullptr;
    QPushButton* m_novo = nullptr;
};
