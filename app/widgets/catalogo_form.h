#pragma once

#include "platform_ui/themed_dialog.h"
#include "widgets/catalogo_page.h"

#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class BusyButton;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The modal form of a catalogue page: title with a close button, fields on a grid that scrolls, "Cancelar" and
// "Salvar". While saving the three buttons wait; a failure shows its prefix and the backend's text and keeps
// what was typed.
class CatalogoForm final : public ThemedDialog
{
    Q_OBJECT
public:
    CatalogoForm(const QString& titulo, const QString& nome, int larguraMaxima, QWidget* parent);

    // A line field at (row, column) spanning `colunas`; its error line under it when `erro` is given, and a
    // muted help line under that when `ajuda` is.
    QLineEdit* campo(const QString& rotulo, const QString& nome, const QString& texto, bool maiusculas, int linha,
                     int coluna, int colunas = 1, QLabel** erro = nullptr, const QString& ajuda = QString());
    QPlainTextEdit* texto(const QString& rotulo, const QString& nome, const QString& valor, int linhas, int linha,
                          int coluna, int colunas = 1);
    void widget(const QString& rotulo, QWidget* w, int linha, int coluna, int colunas = 1, QLabel* erro = nullptr,
                const QString& ajuda = QString());
    QCheckBox* ativo(bool valor, int linha);
    // A framed switch row across the form, with an optional muted line under its text.
    QCheckBox* interruptor(const QString& texto, const QString& nome, const QString& subtitulo, bool valor, int linha);
    QGridLayout* grade() const { return m_grade; }
    // Opened over a window narrower than 600 px: tighter margins and smaller corners.
    bool estreita() const { return m_estreita; }
    // A corner radius of the form's framed parts: `normal`, smaller in a narrow window.
    int raio(int normal) const { return m_estreita ? qMax(4, normal * 3 / 5) : normal; }
    // A section header across the form, its icon tile's corners following raio().
    QWidget* secao(const QString& icone, const QString& titulo, const QString& subtitulo);

    // True when the name holds more than blanks (else `mensagem` under it) and the company is known.
    static bool nomeValido(const QLineEdit* nome, QLabel* erro, const QString& mensagem, const QString& empresaId);

    // Checked before the save; false stops it with the field errors shown.
    std::function<bool()> validar;
    // Writes the row; throws on failure.
    std::function<QCoro::Task<void>()> escrever;
    QString erroSalvar; // "Erro ao salvar ...: "
    // The whole message of a failed save, when the form words some failures its own way.
    std::function<QString(const std::exception&)> mensagemErro;

    QCoro::Task<void> salvar();
    // A control that waits, disabled, while the form saves (as "Cancelar" and the close button do).
    void esperaSalvar(QWidget* w) { m_esperam.append(w); }
    BusyButton* botaoSalvar() const { return m_salvar; }
    QPushButton* botaoCancelar() const { return m_cancelar; }
    QToolButton* botaoFechar() const { return m_fechar; }
    bool salvando() const { return m_salvando; }

    // Opens the form and waits; true when it saved.
    static QCoro::Task<bool> executar(CatalogoForm* form);

protected:
    void reject() override;

private:
    QGridLayout* m_grade;
    BusyButton* m_salvar;
    QPushButton* m_cancelar;
    QToolButton* m_fechar;
    bool m_salvando = false;
    bool m_estreita = false;
    QList<QWidget*> m_esperam;
};

namespace CatalogoEscrita {
// The columns a catalogue row starts with: `empresa_id`, `nome` trimmed, `descricao` trimmed or null.
QJsonObject linha(const QString& empresaId, const QLineEdit* nome, const QPlainTextEdit* descricao);
// The row an edit writes to; none for a new record.
std::optional<QString> idEdicao(const std::optional<QJsonObject>& row);
// Inserts the row, or updates it by `id` checking one row was written.
QCoro::Task<void> gravar(QString tabela, QJsonObject row, std::optional<QString> id);
} // namespace CatalogoEscrita

namespace CatalogoCategorias {
// Makes the page read, with its rows, the company's active categories of `tabela` by name into `destino`
// (which lives as long as the page).
void lerAtivas(CatalogoPage::Config& config, QString tabela, QList<QJsonObject>* destino);
// A category list: empty first, then the active ones; a stored category switched off since is offered as
// "Categoria inativa" and stays the record's until another is chosen.
QComboBox* combo(QWidget* parent, const QString& nome, const QList<QJsonObject>& ativas, const QString& atual);
} // namespace CatalogoCategorias
