/*
 * Suggests addresses for one text field while the user types. Each edit restarts a timer, its
 * timeout starts a search, and the answer replaces both the stored suggestions and the visible
 * list. Clicking a row only emits the suggestion; filling the field is left to the receiver. An
 * answer is applied only while this object exists, is active, and has started or cancelled no
 * later search.
 */
#include "busca_endereco.h"

#include "widgets/material_icon.h"
#include "widgets/page_parts.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

BuscaEndereco::BuscaEndereco(AddressAutocompleteService* servico, QLineEdit* campo, QWidget* parent)
    : QObject(parent), m_servico(servico), m_campo(campo), m_lista(new QListWidget(parent)),
      m_indicador(new Spinner(parent, 16)), m_timer(new QTimer(this))
{
    m_lista->setObjectName(QStringLiteral("sugestoesEndereco"));
    m_lista->setMaximumHeight(220);
    m_lista->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid #CBD5E1; border-radius: 8px; }"
                                          "QListWidget::item { padding: 6px; border-bottom: 1px solid #EEF2F7; }"));
    m_lista->hide();
    m_indicador->hide();
    m_timer->setSingleShot(true);
    m_timer->setInterval(400);
    // Restarting a running timer begins the 400 ms again, so edits at 0, 200 and 350 ms lead to
    // one search at 750 ms.
    connect(campo, &QLineEdit::textEdited, this, [this] {
        if (!m_preenchendo)
            m_timer->start();
    });
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_campo && m_ativo)
            buscar(m_campo->text());
    });
    connect(m_lista, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Rows and m_sugestoes share the same order because mostrar fills both, so the row number
        // finds the suggestion.
        const int i = m_lista->row(item);
        if (i >= 0 && i < m_sugestoes.size() && m_ativo)
            emit escolhida(m_sugestoes.at(i));
    });
}

void BuscaEndereco::limpar()
{
    mostrar({});
}

void BuscaEndereco::parar()
{
    // Nothing sets this back to true, so the object does not search again after this call.
    m_ativo = false;
    m_timer->stop();
    m_buscas.cancelar();
}

void BuscaEndereco::cancelar()
{
    m_timer->stop();
    m_buscas.cancelar();
}

void BuscaEndereco::setBuscando(bool b)
{
    m_buscando = b;
    m_indicador->setVisible(b);
}

void BuscaEndereco::preencher(const QString& texto)
{
    if (!m_campo)
        return;
    m_preenchendo = true;
    m_campo->setText(texto);
    m_preenchendo = false;
}

void BuscaEndereco::mostrar(const QList<AddressSuggestion>& s)
{
    m_sugestoes = s;
    m_lista->clear();
    for (const AddressSuggestion& sug : s)
        new QListWidgetItem(MaterialIcon::icon(QStringLiteral("location_on")), sug.description, m_lista);
    m_lista->setVisible(!s.isEmpty());
}

QCoro::Task<void> BuscaEndereco::buscar(QString texto)
{
    QPointer<BuscaEndereco> self(this);
    // Taken before the length check, so shortening the text to two characters also outdates a
    // search still waiting.
    const ContadorCargas::Carga busca = m_buscas.iniciar();
    if (texto.trimmed().size() < 3) {
        mostrar({});
        setBuscando(false);
        co_return;
    }
    setBuscando(true);
    // Stays empty when the search throws, so mostrar clears the old suggestions before falhou is
    // emitted.
    QList<AddressSuggestion> r;
    QString erro;
    try {
        r = co_await m_servico->search(texto);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // Only the newest search of a dialog still open changes the list.
    if (!self || !m_ativo || !busca.atual())
        co_return;
    setBuscando(false);
    mostrar(r);
    if (!erro.isEmpty())
        emit falhou(erro);
}
