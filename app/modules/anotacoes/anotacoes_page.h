#pragma once

#include "anotacoes/core/anotacoes_regras.h"
#include "core/contador_cargas.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class AnotacaoFormDialog;
class AnotacoesDelegate;
class AnotacoesModel;
class QButtonGroup;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The company's notice board: own and shared notes as coloured cards in a grid, filtered and searched as
// typed; each author creates, edits, pins, colours and deletes his or her own notes.
class AnotacoesPage final : public QWidget
{
    Q_OBJECT
public:
    explicit AnotacoesPage(QWidget* parent = nullptr);

    QCoro::Task<void> carregar();
    QCoro::Task<void> abrirFormulario(std::optional<QJsonObject> nota = {});
    QCoro::Task<void> excluir(QJsonObject nota);
    // A tap on a card: own notes open their form, anyone else's do nothing.
    void tocar(const QJsonObject& nota);

    void setFiltro(AnotacoesRegras::Filtro filtro);
    QLineEdit* campoBusca() const { return m_busca; }
    QList<QJsonObject> notasFiltradas() const;
    bool carregando() const { return m_carregando; }
    int colunasGrade() const { return m_colunas; }
    QListView* grade() const { return m_grade; }
    bool podeCriar() const;

signals:
    void carregamentoConcluido();
    void formularioAberto(AnotacaoFormDialog* form);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void aplicarFiltro();
    void ajustarGrade();
    void mostrarEstado();
    void abrirMenu(const QJsonObject& nota, const QPoint& global);

    std::optional<AnotacoesRegras::Usuario> m_usuario;
    AnotacoesRegras::Filtro m_filtro = AnotacoesRegras::Filtro::Todas;
    bool m_carregando = true;
    int m_colunas = 1;
    ContadorCargas m_cargas;

    QLineEdit* m_busca = nullptr;
    QButtonGroup* m_filtros = nullptr;
    QToolButton* m_atualizar = nullptr;
    QPushButton* m_nova = nullptr;
    QStackedWidget* m_stack = nullptr;
    QListView* m_grade = nullptr;
    AnotacoesModel* m_model = nullptr;
    AnotacoesDelegate* m_delegate = nullptr;
};
