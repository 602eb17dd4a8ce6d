#pragma once

#include "widgets/app_tutorial.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class FlowLayout;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QToolButton;

// A screen's top row: its main control (a search field or a title) taking the room left, the screen's further
// controls, and the help and refresh buttons at the right end (without a main control, the row stands at the
// right). Help shows the screen's tutorial whatever was seen before and refresh reloads; the tutorial also shows by
// itself after the screen first shows (once per user, as its key records). While the row cannot give each control its
// preferred width, the further controls leave it for lines of their own below it, wrapping (or, as a search row, one
// line below with the buttons); the row never asks for more width than its widest line needs.
class PageToolbar final : public QWidget
{
    Q_OBJECT
public:
    // How the row stacks when narrow.
    enum class Forma {
        Fluxo, // the further controls wrap on lines below; the help and refresh buttons stay on the first line
        // A search row: the main control keeps the first line alone and the further controls go on one line
        // below it, the first taking the free width, with the help and refresh buttons at its end.
        Busca,
    };

    struct Config
    {
        QString nome = {};      // object-name stem: "Estoque" names "tutorialEstoque" and "atualizarEstoque"
        QString dicaAjuda = {}; // the help button's tooltip; no help button when empty
        std::function<QList<AppTutorialStep>()> passos = {};
        QString tituloTutorial = {};
        QString chaveTutorial = {};
        bool tutorialAoMostrar = true;
        // The reload; no refresh button when unset.
        std::function<void()> atualizar = {};
        QString textoAtualizar = {}; // beside the icon, when given
        QString dicaAtualizar = QStringLiteral("Atualizar");
        Forma forma = Forma::Fluxo;
    };

    // `pagina` is the screen whose first show opens the tutorial and on which it opens.
    PageToolbar(QWidget* pagina, Config config, QWidget* parent);

    // The controls most rows are made of, drawn alike on every screen: a search field (the magnifier at its start)
    // and the primary button that creates a record (a white "add" icon), both 38 px high.
    static QLineEdit* campoBusca(const QString& objectName, const QString& dica, QWidget* parent);
    static QPushButton* botaoNovo(const QString& texto, const QString& objectName, QWidget* parent);

    // The control at the start of the first line; it keeps at least `larguraPreferida` (its own preferred width
    // when 0) before the further controls leave the line.
    void setPrincipal(QWidget* w, int larguraPreferida = 0);
    void adicionar(QWidget* w);
    void mostrarTutorial(bool forcar);
    // Stacked whatever the width (a screen's own compact form).
    void setSempreEmpilhada(bool sempre);

    QToolButton* botaoAjuda() const { return m_ajuda; }
    QToolButton* botaoAtualizar() const { return m_atualizar; }
    // The further controls are on lines of their own.
    bool empilhada() const { return m_empilhada; }

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool podeEmpilhar() const;
    void decidir();
    void dispor();
    int larguraEmLinha() const;

    QWidget* m_pagina;
    Config m_config;
    bool m_empilhada = false;
    bool m_sempreEmpilhada = false;
    bool m_tutorialAgendado = false;
    int m_larguraPrincipal = 0;
    QGridLayout* m_grade = nullptr;
    QWidget* m_principal = nullptr;
    QWidget* m_extras = nullptr;
    QList<QWidget*> m_controles;   // the further controls, in order
    FlowLayout* m_fluxo = nullptr; // their layout as the form has it
    QGridLayout* m_linha = nullptr;
    QWidget* m_ferramentas = nullptr;
    QToolButton* m_ajuda = nullptr;
    QToolButton* m_atualizar = nullptr;
};
