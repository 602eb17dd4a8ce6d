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
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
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

// Whether the header of that day's column has text in the colour that marks today.
bool marcadoComoHoje(AgendaCalendario* cal, const QDate& dia)
{
    const QImage tela = cal->widget()->grab().toImage();
    for (const AgendaLayout::Celula& c : cal->resultado().celulas) {
        if (c.dia != dia)
            continue;
        const QRect r = c.cabecalho.toAlignedRect().intersected(tela.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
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
        {"agenda: the day marked as today",
         [&] {
             QStringList marcados;
             for (const QDate& d : {QDate(2026, 3, 5), QDate(2026, 3, 6)})
                 if (marcadoComoHoje(page->calendario(), d))
                     marcados << d.toString(Qt::ISODate);
             return marcados.join(u' ');
         },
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
