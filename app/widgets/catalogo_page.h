#pragma once

#include "core/contador_cargas.h"
#include "widgets/app_tutorial.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class CatalogoModel;
class PageToolbar;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

// One page for a company's catalogue table (services, categories, suppliers, payment methods, accounts...):
// a top row with an upper-casing search field, "new" (disabled while loading), tutorial and refresh buttons;
// below it the loading spinner, a card of rows (round avatar, title, second line, actions at the right) or a
// centred empty text. A row's actions are either buttons or one "Ações" menu.
//
// Use: fill a CatalogoPage::Config and build the page (or a subclass that fills it). The page loads
// `tabela` filtered by the signed-in user's company, ordered by `ordem` ascending with empty values last,
// together with the optional extra reads, when it is first shown, on refresh and after each of its writes.
// The form is the caller's: `formulario` opens it and answers the success message when it saved (the page
// shows it and reloads) or nothing when it was closed. The page gives `alternarAtivo` and `excluir` for
// actions; every write checks a row was written.
class CatalogoPage : public QWidget
{
    Q_OBJECT
public:
    struct Acao
    {
        QString icone; // Material Icons name
        QString texto; // menu item, or the button's tooltip
        std::function<void(const QJsonObject&)> executar;
        bool destrutiva = false;     // red
        bool separadorAntes = false; // menu only: a divider above it
        bool grande = false;         // buttons only: the larger switch icon
    };
    struct Exclusao
    {
        QString titulo;   // "Excluir fornecedor"
        QString pergunta; // "Deseja realmente excluir "; the row's `nome` in quotes and "?" follow
        QString sucesso;  // "Fornecedor excluído com sucesso."
        QString erro;     // "Erro ao excluir fornecedor: "
        // A refusal by a foreign key (23503) reads this instead of the backend's text, when set.
        QString emUso;
        // The question as it stands, without the row's name.
        bool perguntaSemNome = false;
        // A refusal shown instead of the question (empty: ask).
        std::function<QString(const QJsonObject&)> recusa = {};
    };
    struct Ordem
    {
        QString coluna;
        bool ascendente = true;
    };
    struct Config
    {
        QString nome;   // object-name stem: "fornecedores" gives "buscaFornecedores", "novoFornecedores"...
        QString tabela; // backend table
        QString ordem = QStringLiteral("nome");
        // Several keys, empty values last in each; replaces `ordem` when given.
        QList<Ordem> ordens;
        QString dicaBusca; // search hint
        QString rotuloNovo;
        QString dicaTutorial; // help button tooltip
        QString textoVazio;
        QString erroCarregar; // "Erro ao carregar ...: "
        QString semEmpresa = QStringLiteral("Empresa do usuário não encontrada.");
        QString iconeLinha;
        // Row title; the row's `nome` when unset.
        std::function<QString(const QJsonObject&)> titulo;
        // The icon in white on the row's colour, instead of the colour on its pale tint.
        bool avatarCheio = false;
        // Avatar colours by row; the primary blue on its pale tint when unset.
        std::function<QColor(const QJsonObject&)> corLinha;
        // A photo in the avatar's place (drawn as a circle), when it answers one.
        std::function<QPixmap(const QJsonObject&)> fotoLinha;
        // Second line; empty text draws none.
        std::function<QString(const QJsonObject&)> subtitulo;
        // Whether a row matches the trimmed, lower-cased search text (never called with an empty one).
        std::function<bool(const QJsonObject&, const QString&)> corresponde;
        // The row's actions; `acoesEmMenu` puts them under one "Ações" button.
        std::function<QList<Acao>(const QJsonObject&)> acoes;
        bool acoesEmMenu = false;
        QString dicaMenu = QStringLiteral("Ações"); // the menu button's tooltip
        // Below this width (0: never) the page is compact: the search on a line of its own, "new" and refresh
        // below it (no help button), the second line's parts one per line, and the actions in the menu.
        int larguraCompacta = 0;
        QString dicaBuscaCompacta;
        std::function<QStringList(const QJsonObject&)> linhasCompactas;
        // A tap on the row (outside its actions); none when unset.
        std::function<void(const QJsonObject&)> aoTocar;
        // Further reads made with the rows (e.g. the active categories), answered to `extras`.
        std::function<std::vector<QCoro::Task<QJsonArray>>(const QString& empresaId)> leiturasExtras;
        std::function<void(const QList<QJsonArray>&)> extras;
        // The tutorial: shown before the form of a new record once per user, and by the help button.
        QList<AppTutorialStep> passosTutorial;
        QString tituloTutorial;
        QString chaveTutorial;
        // Opens the form for a new record (no row), an edit or a copy; the success message, or nothing when
        // it was closed without saving.
        std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString empresaId,
                                                          std::optional<QJsonObject> row, bool duplicar)>
            formulario;
        std::optional<Exclusao> exclusao;
    };

    explicit CatalogoPage(Config config, QWidget* parent = nullptr);

    QCoro::Task<void> carregar();
    // Tutorial first for a new record (not for a copy); then the form; then message and reload.
    QCoro::Task<void> abrirFormulario(std::optional<QJsonObject> row = {}, bool duplicar = false);
    // Flips `ativo` without confirmation and reloads; "Erro ao atualizar status: " on failure.
    QCoro::Task<void> alternarAtivo(QJsonObject row);
    // Asks, deletes by id, tells and reloads.
    QCoro::Task<void> excluir(QJsonObject row);
    void mostrarTutorial(bool forcar);

    // Standard actions for `Config::acoes`.
    Acao acaoEditar();
    Acao acaoAlternar(const QJsonObject& row);
    Acao acaoExcluir();

    const QList<QJsonObject>& linhas() const { return m_linhas; }
    QList<QJsonObject> filtradas() const;
    QString empresaId() const { return m_empresaId; }
    bool carregando() const { return m_carregando; }
    QLineEdit* campoBusca() const { return m_busca; }
    QPushButton* botaoNovo() const { return m_novo; }
    QListView* lista() const { return m_lista; }
    QList<Acao> acoes(const QJsonObject& row) const;
    bool compacta() const { return m_compacta; }
    // The actions go in the menu (always, or because the page is compact).
    bool acoesEmMenu() const { return m_config.acoesEmMenu || m_compacta; }
    // The row height the view draws.
    int alturaLinha() const;

signals:
    void carregamentoConcluido();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void dispor();
    void aplicarBusca();
    void mostrarEstado();

    Config m_config;
    QList<QJsonObject> m_linhas;
    QString m_empresaId;
    bool m_carregando = true;
    bool m_compacta = false;
    ContadorCargas m_cargas;

    PageToolbar* m_topo = nullptr;
    QLineEdit* m_busca = nullptr;
    QPushButton* m_novo = nullptr;
    QStackedWidget* m_stack = nullptr;
    QListView* m_lista = nullptr;
    CatalogoModel* m_model = nullptr;
};

namespace CatalogoTexto {
// A column as text (numbers as the backend wrote them, a missing value empty).
QString coluna(const QJsonObject& row, const QString& nome);
QString coluna(const QJsonObject& row, const char* nome);
// Whether any of the columns, lower-cased, contains the search text.
bool algumaContem(const QJsonObject& row, const QStringList& colunas, const QString& busca);
// Trimmed text, or null when blank.
QJsonValue ouNulo(const QString& texto);
} // namespace CatalogoTexto
