#pragma once

#include "core/address_autocomplete_service.h"
#include "core/contador_cargas.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class QLineEdit;
class QListWidget;
class QTimer;
class QWidget;

// The address search of one field: 400 ms after the user's last keystroke (3 characters or more) it asks the
// screen's address service and lists the suggestions under the field; a pick is reported, never typed. A failed
// search empties the list and never blocks typing.
class BuscaEndereco final : public QObject
{
    Q_OBJECT
public:
    BuscaEndereco(AddressAutocompleteService* servico, QLineEdit* campo, QWidget* parent);

    QListWidget* lista() const { return m_lista; }
    QWidget* indicador() const { return m_indicador; }
    bool buscando() const { return m_buscando; }
    QList<AddressSuggestion> sugestoes() const { return m_sugestoes; }
    void limpar();
    void parar();    // the dialog closes: nothing runs afterwards
    void cancelar(); // a save starts: the pending search and any answer still coming are dropped
    void setBuscando(bool b);
    // Sets the field's text without searching (a pick is not typing).
    void preencher(const QString& texto);

signals:
    void escolhida(AddressSuggestion sugestao);
    void falhou(QString erro);

private:
    QCoro::Task<void> buscar(QString texto);
    void mostrar(const QList<AddressSuggestion>& s);

    AddressAutocompleteService* m_servico;
    QPointer<QLineEdit> m_campo;
    QListWidget* m_lista;
    QWidget* m_indicador;
    QTimer* m_timer;
    QList<AddressSuggestion> m_sugestoes;
    bool m_buscando = false;
    bool m_preenchendo = false;
    bool m_ativo = true;
    ContadorCargas m_buscas;
};
