#include "dialog_look.h"
#include "screen_test.h"

#include "agenda/agenda_calendario.h"
#include "agenda/agenda_page.h"
#include "agenda/agendamento_form_dialog.h"
#include "app_modules.h"
#include "core/fuso_empresa.h"
#include "core/tutorial_service.h"
#include "indicadores/indicadores_page.h"
#include "pages/compact_home_panel.h"
#include "platform/clock.h"
#include "widgets/seletor_hora.h"

#include <QAction>
#include <QColor>
#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QRectF>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace {

using vt::waitUntil;

// 01:30 UTC on 6 March: 10:30 of the 6th on the computer (this file runs under TZ=Asia/Tokyo), 22:30 of the 5th
// in the company's zone (São Paulo's). Every business "today" and "now" is the company's.
QDateTime agoraNoComputador()
{
    return QDateTime(QDate(2026, 3, 6), QTime(1, 30), QTimeZone::utc()).toLocalTime();
}

// The time the picker proposes, read from its field once it is shown, then dismissed.
QString horaProposta(const std::function<void()>& abrir)
{
    abrir();
    QDialog* d = vt::shownDialog(QStringLiteral("seletorHora"));
    if (!d)
        return {};
    const QString lida = d->findChild<QLineEdit*>(QStringLiteral("hora"))->text();
    d->reject();
    return lida;
}

// Whether that day is drawn in the colour that marks today: its column header in the time views, its cell in
// the month view, its label in the schedule list.
bool marcadoComoHoje(AgendaCalendario* cal, const QDate& dia)
{
    const QImage tela = cal->widget()->grab().toImage();
    const AgendaLayout::Resultado& r = cal->resultado();
    QList<QRectF> partes;
    for (const AgendaLayout::Celula& c : r.celulas)
        if (c.dia == dia)
            partes << (r.visao == AgendaLayout::Visao::Mes ? c.rect : c.cabecalho);
    for (const AgendaLayout::Rotulo& l : r.rotulos)
        if (!l.mes && l.dia == dia) // a month's label is always in that colour
            partes << l.rect;
    for (const QRectF& parte : partes) {
        const QRect area = parte.toAlignedRect().intersected(tela.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (tela.pixelColor(x, y) == QColor(0x25, 0x63, 0xEB))
                    return true;
    }
    return false;
}

class HojeDaEmpresa : public vt::PageScreenTest<AgendaPage>
{
protected:
    static void SetUpTestSuite()
    {
        registerAppModules();
        vt::initOfflineScreenTest();
    }

    void SetUp() override
    {
        vt::PageScreenTest<AgendaPage>::SetUp();
        TutorialService::complete(QStringLiteral("novo_agendamento"));
        FusoEmpresa::definir(QTimeZone("America/Sao_Paulo"));
        setNow(agoraNoComputador());
    }
};

TEST_F(HojeDaEmpresa, EveryTodayAndNowIsTheCompanysWhenTheComputerIsADayAhead)
{
    ASSERT_EQ(Clock::now().date(), QDate(2026, 3, 6)) << "the computer's own day is the 6th";
    page = showPage(std::make_unique<AgendaPage>(), 1100, 760);
    page->setVisualizacao(AgendaLayout::Visao::Semana);
    QPointer<AgendamentoFormDialog> form;
    QObject::connect(page.get(), &AgendaPage::formularioAberto, [&form](AgendamentoFormDialog* f) { form = f; });
    page->findChild<QPushButton*>(QStringLiteral("novoAgendamento"))->click();
    ASSERT_TRUE(waitUntil([&] { return !form.isNull(); }, "novo agendamento"));
    ASSERT_TRUE(waitUntil([&] { return !page->carregando(); }, "agenda carregada"));
    // The schedule list labels only days with appointments: one on each of the two days.
    QList<AgendaLayout::Entrada> entradas;
    for (int dia : {5, 6}) {
        const QDateTime inicio(QDate(2026, 3, dia), QTime(9, 0));
        entradas.append({.id = QString::number(dia),
                         .inicio = inicio,
                         .fim = inicio.addSecs(3600),
                         .texto = QStringLiteral("VISITA"),
                         .cor = QColor(0xDC, 0x26, 0x26)});
    }
    page->calendario()->setEntradas(entradas);
    // The days of the 5th and the 6th that the view marks as today.
    const auto marcadosNaVisao = [&](AgendaLayout::Visao visao) {
        page->setVisualizacao(visao);
        QStringList marcados;
        for (const QDate& d : {QDate(2026, 3, 5), QDate(2026, 3, 6)})
            if (marcadoComoHoje(page->calendario(), d))
                marcados << d.toString(Qt::ISODate);
        return marcados.join(u' ');
    };
    const IndicadoresPage indicadores;
    const CompactHomePanel inicio(
        QStringLiteral("ANA"), QStringLiteral("x"), [](int) {}, [](int) { return true; });

    struct Caso
    {
        const char* onde;
        std::function<QString()> lido;
        QString esperado;
    };
    const Caso casos[] = {
        {"agenda: the day shown", [&] { return page->dataExibida().toString(Qt::ISODate); }, "2026-03-05"},
        {"agenda, week view: the day marked as today", [&] { return marcadosNaVisao(AgendaLayout::Visao::Semana); },
         "2026-03-05"},
        {"agenda, month view: the day marked as today", [&] { return marcadosNaVisao(AgendaLayout::Visao::Mes); },
         "2026-03-05"},
        {"agenda, schedule list: the day marked as today", [&] { return marcadosNaVisao(AgendaLayout::Visao::Agenda); },
         "2026-03-05"},
        {"new appointment: its date", [&] { return form->campo(QStringLiteral("data"))->text(); }, "05/03/2026"},
        {"new appointment: the time its clock proposes",
         [&] { return horaProposta([&] { form->campo(QStringLiteral("hora"))->actions().value(0)->trigger(); }); },
         "22:30"},
        {"time picker without a time", [&] { return horaProposta([] { escolherHora(nullptr, QTime()); }); }, "22:30"},
        {"indicators: the period they open on",
         [&] { return indicadores.inicio().toString(Qt::ISODate) + u' ' + indicadores.fim().toString(Qt::ISODate); },
         "2026-03-01 2026-03-05"},
        {"home greeting", [&] { return inicio.greeting(); }, "Boa noite, ANA"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(c.lido(), c.esperado) << c.onde;
    form->fecharDialogo(false);
}

} // namespace
