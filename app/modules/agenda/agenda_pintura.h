#pragma once

#include "agenda/core/agenda_layout.h"

#include <QRect>

class QFontMetricsF;
class QPainter;

// Paints a computed calendar layout: the time grid, month cells and day panel, the schedule list's cards and the
// timeline, with each appointment's tile. Only what meets `area` is drawn.
namespace AgendaPintura {

void pintar(QPainter& p, const AgendaLayout::Parametros& par, const AgendaLayout::Resultado& r,
            const QList<AgendaLayout::Entrada>& entradas, const QRectF& area);

// Up to `maxLinhas` lines of `texto` wrapped at words into `largura`; the last one ends in an ellipsis when cut.
QStringList linhas(const QFontMetricsF& fm, const QString& texto, double largura, int maxLinhas);

} // namespace AgendaPintura
