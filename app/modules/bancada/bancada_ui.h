#pragma once

#include <QLayout>
#include <QList>
#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QWidget;

// View pieces the bench orders' screen and dialogs share.
namespace BancadaUi {

// A money field: the caption above, "R$ " inside the field before the text, the refusal under it.
QWidget* campoMoeda(QWidget* parent, const QString& rotulo, const QString& nome, QLineEdit** edit, QLabel** erro);
// A caption above any field.
QWidget* comRotulo(QWidget* parent, const QString& rotulo, QWidget* campo);
// The red line under a field that refuses its value; hidden while empty (PageParts::setError fills it).
QLabel* rotuloErro(QWidget* parent, const QString& nome);

} // namespace BancadaUi

// Lays its items out left to right and wraps them onto new rows, as chips do.
class FlowLayout final : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent, int espaco = 8) : QLayout(parent), m_espaco(espaco) {}
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override { m_itens.append(item); }
    int count() const override { return int(m_itens.size()); }
    QLayoutItem* itemAt(int i) const override { return m_itens.value(i); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < m_itens.size() ? m_itens.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override { return dispor(QRect(0, 0, largura, 0), false); }
    void setGeometry(const QRect& r) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int dispor(const QRect& r, bool aplicar) const;

    QList<QLayoutItem*> m_itens;
    int m_espaco;
};
