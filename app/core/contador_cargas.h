#pragma once

#include <QtGlobal>

#include <memory>

// Numbers a page's loads so only the newest one's answer is shown (and cached). A load's ticket shares the
// count, so a load that ends after its page has gone still knows whether a newer one started.
class ContadorCargas
{
public:
    class Carga
    {
    public:
        // No load has started, and the count has not been cancelled, since this one began.
        bool atual() const { return m_numero == *m_contador; }

    private:
        friend class ContadorCargas;
        Carga(std::shared_ptr<const quint64> contador, quint64 numero)
            : m_contador(std::move(contador)), m_numero(numero)
        {
        }

        std::shared_ptr<const quint64> m_contador;
        quint64 m_numero;
    };

    // Starts a load: every earlier one stops being current.
    Carga iniciar() { return Carga(m_contador, ++*m_contador); }
    // Every load started so far stops being current (a search given up).
    void cancelar() { ++*m_contador; }

private:
    std::shared_ptr<quint64> m_contador = std::make_shared<quint64>(0);
};
