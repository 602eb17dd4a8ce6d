#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QGridLayout;

// Figure cards in a grid whose columns follow its width (as the rule answers for it); it asks for no more width
// than one card, so a wide arrangement never holds the window wide.
class FigureGrid final : public QWidget
{
    Q_OBJECT
public:
    using Regra = std::function<int(int largura)>;
    FigureGrid(Regra colunas, QWidget* parent, int espaco = 10);
    void adicionar(QWidget* cartao);
    int colunas() const { return m_colunas; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void dispor(int colunas);

    Regra m_regra;
    int m_colunas = 0;
    QGridLayout* m_grade;
    QList<QWidget*> m_cartoes;
};
