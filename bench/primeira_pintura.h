#pragma once

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QListView>

// Records when a list's viewport first paints with rows in it (the rows themselves, then the clock).
class PrimeiraPintura final : public QObject
{
public:
    PrimeiraPintura(QListView* lista, const QElapsedTimer& relogio) : m_lista(lista), m_relogio(relogio)
    {
        lista->viewport()->installEventFilter(this);
    }
    double ms = -1;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && ms < 0 && m_lista->model()->rowCount() > 0) {
            m_lista->viewport()->removeEventFilter(this);
            QCoreApplication::sendEvent(o, e); // the cards themselves, then the clock
            ms = m_relogio.nsecsElapsed() / 1e6;
            return true;
        }
        return false;
    }

private:
    QListView* m_lista;
    const QElapsedTimer& m_relogio;
};
