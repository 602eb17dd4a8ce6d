/*
 * Lets the user pick one customer from a list that narrows as text is typed. Each change of the
 * text recomputes m_mostrados from the full m_clientes, and filtrar then rebuilds the list from it
 * in the same order. That shared order is what lets a clicked row number serve as an index into
 * m_mostrados.
 */
#include "cliente_busca_dialog.h"

#include "agenda/core/agenda_regras.h"
#include "widgets/linha_dupla_delegate.h"
#include "widgets/material_icon.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

using AgendaRegras::texto;

namespace {

// Under the name: phone and document, when known.
QString detalhesCliente(const QJsonObject& c)
{
    QStringList partes;
    // Empty values are skipped, so the separator appears only between two known ones: a customer
    // with just a phone shows the phone alone.
    for (const char* k : {"telefone", "cpf_cnpj"})
        if (const QString v = texto(c, k); !v.isEmpty())
            partes.append(v);
    return partes.join(QStringLiteral(" - "));
}

} // namespace

ClienteBuscaDialog::ClienteBuscaDialog(const QJsonArray& clientes, QWidget* parent)
    : ThemedDialog(QStringLiteral("Buscar Cliente"), parent), m_clientes(clientes), m_busca(new QLineEdit(this)),
      m_lista(new QListWidget(this)), m_vazio(new QLabel(QStringLiteral("Nenhum cliente encontrado."), this))
{
    setObjectName(QStringLiteral("buscarCliente"));
    resize(520, 560);
    addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    QVBoxLayout* root = body();
    m_busca->setObjectName(QStringLiteral("buscaCliente"));
    m_busca->setPlaceholderText(QStringLiteral("Digite nome, telefone, CPF/CNPJ, e-mail ou endereço"));
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    new UpperCaseTextEditingController(m_busca);
    root->addWidget(m_busca);
    m_lista->setObjectName(QStringLiteral("listaClientes"));
    m_lista->setItemDelegate(new LinhaDuplaDelegate(m_lista));
    root->addWidget(m_lista, 1);
    m_vazio->setAlignment(Qt::AlignCenter);
    m_vazio->hide();
    root->addWidget(m_vazio);
    // At first every customer, not only the first 30.
    for (const QJsonValue& v : m_clientes)
        m_mostrados.append(v.toObject());
    filtrar(QString());
    connect(m_busca, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_mostrados = AgendaRegras::filtrarClientes(m_clientes, t);
        filtrar(t);
    });
    connect(m_lista, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) { escolher(m_lista->row(i)); });
}

// Draws what m_mostrados already holds and ignores its argument, so callers must update
// m_mostrados first. With no match, the list gives way to the "nothing found" label.
void ClienteBuscaDialog::filtrar(const QString&)
{
    m_lista->clear();
    for (const QJsonObject& c : m_mostrados)
        new QListWidgetItem(texto(c, "nome") + QLatin1Char('\n') + detalhesCliente(c), m_lista);
    m_vazio->setVisible(m_mostrados.isEmpty());
    m_lista->setVisible(!m_mostrados.isEmpty());
}

// Ignores a row outside the current results, such as the -1 that QListWidget::row gives for an
// unknown item. The customer is copied before accept, so it is ready when the dialog closes.
void ClienteBuscaDialog::escolher(int linha)
{
    if (linha < 0 || linha >= m_mostrados.size())
        return;
    m_escolhido = m_mostrados.at(linha);
    accept();
}
