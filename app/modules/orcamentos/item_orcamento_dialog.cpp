/*
 * Lets the user pick a catalogue item and turns it into a quote line. Typing refills the
 * suggestions, and choosing one stores it in m_escolhido, fills in its price and unlocks the price
 * field and the add button. Changing the search text afterwards drops that choice and locks both
 * again. Adding checks price and quantity, builds m_linha and accepts the dialog, so the caller
 * reads the line after acceptance.
 */
#include "item_orcamento_dialog.h"

#include "core/numero_br.h"
#include "core/texto_json.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>

ItemOrcamentoDialog::ItemOrcamentoDialog(bool servico, QJsonArray catalogo, QWidget* parent)
    : ThemedDialog(servico ? QStringLiteral("Adicionar servico") : QStringLiteral("Adicionar produto"), parent),
      m_servico(servico), m_catalogo(std::move(catalogo)),
      m_icone(servico ? QStringLiteral("build") : QStringLiteral("inventory_2"))
{
    setObjectName(QStringLiteral("seletorItem"));
    m_busca = new QLineEdit(this);
    m_busca->setObjectName(QStringLiteral("buscarItem"));
    m_busca->setPlaceholderText(QStringLiteral("Digite o inicio do nome"));
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_busca->setMinimumHeight(36);
    body()->addWidget(PageParts::labeledField(QStringLiteral("Buscar item"), m_busca, nullptr, this));
    m_sugestoes = new QListWidget(this);
    m_sugestoes->setObjectName(QStringLiteral("sugestoesItem"));
    m_sugestoes->setMaximumHeight(260);
    body()->addWidget(m_sugestoes);
    m_quantidade = new QLineEdit(QStringLiteral("1"), this);
    m_quantidade->setObjectName(QStringLiteral("quantidadeItem"));
    m_quantidade->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_valor = new QLineEdit(this);
    m_valor->setObjectName(QStringLiteral("valorItem"));
    m_valor->setPlaceholderText(QStringLiteral("0,00"));
    m_valor->addAction(MaterialIcon::icon(QStringLiteral("attach_money")), QLineEdit::LeadingPosition);
    m_valor->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Locked until escolher has an item, because the price shown comes from that item.
    m_valor->setEnabled(false);
    m_erroValor = PageParts::errorLabel(this, QStringLiteral("erroValorItem"));
    m_erroQuantidade = PageParts::errorLabel(this, QStringLiteral("erroQuantidadeItem"));
    auto* linha = new QHBoxLayout;
    linha->addWidget(PageParts::labeledField(QStringLiteral("Quantidade"), m_quantidade, m_erroQuantidade, this), 1);
    linha->addWidget(PageParts::labeledField(QStringLiteral("Valor unitario (R$)"), m_valor, m_erroValor, this), 1);
    body()->addLayout(linha);
    // Each error goes as soon as its field reads as the save reads it.
    PageParts::limparErroQuandoValido(m_quantidade, m_erroQuantidade,
                                      [](const QString& t) { return NumeroBr::erroQuantidade(t).isEmpty(); });
    PageParts::limparErroQuandoValido(m_valor, m_erroValor,
                                      [](const QString& t) { return NumeroBr::dinheiro(t).has_value(); });
    addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    m_adicionar = addButton(QStringLiteral("Adicionar"), ThemedDialog::Role::Primary, false);
    m_adicionar->setObjectName(QStringLiteral("adicionarItem"));
    m_adicionar->setEnabled(false);

    // Fills the list before anything is typed, so the dialog opens with suggestions.
    preencher(QString());
    connect(m_busca, &QLineEdit::textChanged, this, &ItemOrcamentoDialog::buscaAlterada);
    m_busca->installEventFilter(this);
    connect(m_sugestoes, &QListWidget::itemClicked, this, &ItemOrcamentoDialog::escolher);
    // The handler calls accept() itself once the fields pass, so a failed check leaves the dialog
    // open.
    connect(m_adicionar, &QPushButton::clicked, this, &ItemOrcamentoDialog::adicionar);
}

void ItemOrcamentoDialog::focarBusca()
{
    m_busca->setFocus();
}

bool ItemOrcamentoDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_busca && event->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(event)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            // With no suggestions item(0) is null, which escolher ignores; the key is still
            // consumed.
            escolher(m_sugestoes->item(0));
            return true;
        }
    }
    return ThemedDialog::eventFilter(watched, event);
}

// Rebuilds the suggestions in catalogue order, comparing without regard to case or outer spaces.
// "cab" keeps "Cabo" but not "Mini cabo", since the name has to start with the text.
void ItemOrcamentoDialog::preencher(const QString& texto)
{
    m_sugestoes->clear();
    const QString t = texto.trimmed().toLower();
    int n = 0;
    for (const QJsonValue& v : m_catalogo) {
        const QJsonObject item = v.toObject();
        const QString nome = textoDe(item.value(QStringLiteral("nome")));
        // The limit of 20 applies to the empty search alone; a typed prefix lists every match.
        if (t.isEmpty() ? n >= 20 : !nome.toLower().startsWith(t))
            continue;
        auto* w = new QListWidgetItem(MaterialIcon::icon(m_icone), nome, m_sugestoes);
        // The whole catalogue object travels with the row, so escolher needs no lookup by name or
        // index, and two items with the same name stay distinct.
        w->setData(Qt::UserRole, item);
        ++n;
    }
}

void ItemOrcamentoDialog::escolher(QListWidgetItem* w)
{
    if (!w)
        return;
    const QJsonObject item = w->data(Qt::UserRole).toJsonObject();
    m_escolhido = item;
    {
        // Without the blocker, setText would reach buscaAlterada, which would drop the choice just
        // made and rebuild the list that w belongs to.
        const QSignalBlocker b(m_busca);
        m_busca->setText(textoDe(item.value(QStringLiteral("nome"))));
    }
    // Services and products keep their price under different keys. It is a starting value that the
    // user can overwrite before adding.
    const double v =
        NumeroBr::valor(item.value(m_servico ? QStringLiteral("valor_padrao") : QStringLiteral("preco_venda")));
    m_valor->setText(NumeroBr::decimais(v, 2));
    m_valor->setEnabled(true);
    m_adicionar->setEnabled(true);
    // An error left from an earlier attempt no longer applies to the new price.
    PageParts::setError(m_erroValor, {});
}

void ItemOrcamentoDialog::buscaAlterada(const QString& texto)
{
    // The text no longer names the chosen item, so its price must not stay behind for another one.
    // The quantity is kept.
    if (m_escolhido) {
        m_escolhido.reset();
        m_valor->clear();
        m_valor->setEnabled(false);
        m_adicionar->setEnabled(false);
    }
    preencher(texto);
}

void ItemOrcamentoDialog::adicionar()
{
    if (!m_escolhido)
        return;
    // Both fields are checked and both errors set before returning, so the user sees the two
    // problems together.
    const std::optional<double> unit = NumeroBr::dinheiro(m_valor->text());
    PageParts::setError(m_erroValor,
                        unit ? QString() : NumeroBr::erroDinheiro(m_valor->text(), QStringLiteral("Valor invalido")));
    const QString erroQuantidade = NumeroBr::erroQuantidade(m_quantidade->text());
    PageParts::setError(m_erroQuantidade, erroQuantidade);
    if (!unit || !erroQuantidade.isEmpty()) {
        // On a short screen the fields sit below the suggestions: the error is brought into view.
        mostrarPrimeiroErro(this);
        return;
    }
    const double qtd = NumeroBr::lerQuantidade(m_quantidade->text()).valor;
    const QJsonObject& item = *m_escolhido;
    QJsonObject l;
    l.insert(QStringLiteral("tipo"), m_servico ? QStringLiteral("SERVICO") : QStringLiteral("PRODUTO"));
    l.insert(QStringLiteral("item_ref_id"), item.value(QStringLiteral("id")));
    l.insert(QStringLiteral("descricao"), item.value(QStringLiteral("nome")));
    // Kept to three decimals: 1.23456 becomes 1234.56, rounds to 1235 and is stored as 1.235.
    l.insert(QStringLiteral("quantidade"), std::round(qtd * 1000) / 1000);
    l.insert(QStringLiteral("valor_unitario"), NumeroBr::arredondadoAoCentavo(*unit));
    // Services carry no cost from the catalogue, so theirs is 0; a product's is copied now and
    // stays with the line.
    l.insert(QStringLiteral("custo_unitario"), m_servico ? 0.0 : NumeroBr::valor(item.value(QStringLiteral("custo"))));
    // Set before accept(), so linha() is filled by the time the caller learns of the acceptance.
    m_linha = l;
    accept();
}
