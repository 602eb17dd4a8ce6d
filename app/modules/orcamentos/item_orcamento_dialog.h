#pragma once

#include "platform_ui/themed_dialog.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The quote's line picker for a service or a product: the catalogue searched by the start of a name, then the
// quantity and the unit price (the catalogue's, editable once an item is chosen).
class ItemOrcamentoDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    ItemOrcamentoDialog(bool servico, QJsonArray catalogo, QWidget* parent);

    // The line to add, once "Adicionar" accepted it; empty otherwise.
    const QJsonObject& linha() const { return m_linha; }
    void focarBusca();

protected:
    // Return in the search only picks the first suggestion: passed on, the dialog's default button would add
    // the line at once, before quantity and price are typed (and a second "Adicionar" would finish the dialog
    // twice).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void preencher(const QString& texto);
    void escolher(QListWidgetItem* w);
    void buscaAlterada(const QString& texto);
    void adicionar();

    const bool m_servico;
    const QJsonArray m_catalogo;
    const QString m_icone;
    std::optional<QJsonObject> m_escolhido;
    QJsonObject m_linha;

    QLineEdit* m_busca = nullptr;
    QListWidget* m_sugestoes = nullptr;
    QLineEdit* m_quantidade = nullptr;
    QLineEdit* m_valor = nullptr;
    QLabel* m_erroValor = nullptr;
    QLabel* m_erroQuantidade = nullptr;
    QPushButton* m_adicionar = nullptr;
};
