#pragma once

#include <QList>
#include <QWidget>

class QBoxLayout;

// Form fields side by side when the narrowest one still gets its minimum width, else stacked; decided again
// at every width change.
class ResponsiveFormRow final : public QWidget
{
    Q_OBJECT
public:
    ResponsiveFormRow(const QList<QWidget*>& children, int minFieldWidth, const QList<int>& flex = {}, int spacing = 12,
                      QWidget* parent = nullptr);

    bool isRow() const { return m_row; }
    // Width the narrowest field would get side by side.
    static double larguraMaisEstreita(double disponivel, const QList<int>& pesos, int espacamento);
    static bool cabeEmLinha(double disponivel, const QList<int>& pesos, int minimo, int espacamento);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void aplicar(int largura);

    QList<QWidget*> m_children;
    QList<int> m_flex;
    int m_min;
    int m_spacing;
    bool m_row = false;
    QBoxLayout* m_layout;
};
