#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;

// A screen's row of controls that never widens a narrow window. Side by side while they fit: a main control
// (the search field) taking the free width, the others at its right at their own widths; stacked when they do
// not: the main control on a line of its own, the others on the line below. Without a main control the row
// stands at the right and, stacked, its first control takes the first line. Decided again at every width change;
// the row asks only for the stacked form's width.
class BarraResponsiva final : public QWidget
{
    Q_OBJECT
public:
    enum class Empilhada { PrimeiroEsticado, ADireita };

    // `larguraPrincipal`: the least width the main control keeps beside the others. Stacked, the first of the
    // others takes the line's free width, or they stand at its right.
    BarraResponsiva(QWidget* principal, const QList<QWidget*>& outros, int larguraPrincipal, QWidget* parent = nullptr,
                    Empilhada empilhada = Empilhada::PrimeiroEsticado);
    // Buttons at the row's right.
    BarraResponsiva(const QList<QWidget*>& botoes, QWidget* parent = nullptr);

    bool emLinha() const { return m_emLinha; }
    // Stacked whatever the width (a screen's own compact form).
    void setSempreEmpilhada(bool sempre);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void decidir(int largura);
    void dispor(bool emLinha);
    void montar();
    static QList<QWidget*> visiveis(const QList<QWidget*>& lista);
    static int soma(const QList<QWidget*>& lista, int espaco, bool minimos);

    QWidget* m_principal;
    QList<QWidget*> m_outros;
    int m_larguraPrincipal;
    Empilhada m_empilhada;
    bool m_emLinha = true;
    bool m_sempreEmpilhada = false;
    QGridLayout* m_grade;
};
