/*
 * Splits an address suggestion written as one comma-separated line into street, number,
 * neighbourhood, city, state and postcode. enderecoPeloTextoDaSugestao finds the "city - UF" part
 * first, since its position decides how the second part is read, and then falls back to looser
 * guesses for what is still empty. It works on the text alone and makes no lookup.
 */
#include "core/endereco_sugestao.h"

#include <QRegularExpression>
#include <QSet>

namespace EnderecoSugestao {

namespace {

// Blank parts are dropped, so positions count filled parts: "Rua A,, 10" gives "Rua A" at 0 and
// "10" at 1.
QStringList partes(const QString& texto)
{
    QStringList r;
    for (const QString& p : texto.split(QLatin1Char(','))) {
        const QString t = p.trimmed();
        if (!t.isEmpty())
            r.append(t);
    }
    return r;
}

// Cuts at a hyphen with spaces around it, so a hyphenated name stays whole.
QStringList pedacos(const QString& parte)
{
    QStringList r;
    for (const QString& p : parte.split(QStringLiteral(" - "))) {
        const QString t = p.trimmed();
        if (!t.isEmpty())
            r.append(t);
    }
    return r;
}

// `indice` is the position in the list from partes, and -1 means no such part was found.
struct CidadeUf
{
    int indice = -1;
    QString cidade;
    QString uf;
};

// The last part (after the street) written "city - UF" with a real UF.
CidadeUf parteCidadeUf(const QStringList& ps, int primeiro)
{
    // The hyphen and two letters must end the part, so "Embu-Guaçu - SP" splits at the last
    // hyphen. Searching from the end skips a trailing country or postcode, and ufValida rejects
    // two letters that are no state.
    static const QRegularExpression re(QStringLiteral("^(.+?)\\s*-\\s*([A-Za-z]{2})$"));
    for (int i = ps.size() - 1; i >= primeiro; --i) {
        const auto m = re.match(ps.at(i));
        if (m.hasMatch() && ufValida(m.captured(2).toUpper()))
            return {i, m.captured(1).trimmed(), m.captured(2).toUpper()};
    }
    return {};
}

// The first two capital letters standing alone in the text that are a UF.
QString ufSolta(const QString& texto)
{
    // The character after the pair is looked at but not consumed, so one space can both end a pair
    // and begin the next: in "AB SP", "AB" is rejected and "SP" is still found.
    static const QRegularExpression re(QStringLiteral("(?:^|[\\s-])([A-Z]{2})(?=,|$|\\s)"));
    auto it = re.globalMatch(texto);
    while (it.hasNext()) {
        const QString uf = it.next().captured(1);
        if (ufValida(uf))
            return uf;
    }
    return {};
}

bool comecaComDigito(const QString& s)
{
    return !s.isEmpty() && s.at(0).isDigit();
}

} // namespace

// Compares in capitals, so callers pass text already upper-cased or matched as capitals.
bool ufValida(const QString& uf)
{
    static const QSet<QString> ufs = {
        QStringLiteral("AC"), QStringLiteral("AL"), QStringLiteral("AP"), QStringLiteral("AM"), QStringLiteral("BA"),
        QStringLiteral("CE"), QStringLiteral("DF"), QStringLiteral("ES"), QStringLiteral("GO"), QStringLiteral("MA"),
        QStringLiteral("MT"), QStringLiteral("MS"), QStringLiteral("MG"), QStringLiteral("PA"), QStringLiteral("PB"),
        QStringLiteral("PR"), QStringLiteral("PE"), QStringLiteral("PI"), QStringLiteral("RJ"), QStringLiteral("RN"),
        QStringLiteral("RS"), QStringLiteral("RO"), QStringLiteral("RR"), QStringLiteral("SC"), QStringLiteral("SP"),
        QStringLiteral("SE"), QStringLiteral("TO")};
    return ufs.contains(uf);
}

// "Rua A, 10 - Centro, Campinas - SP, 13000-000" gives street "Rua A", number "10", neighbourhood
// "Centro", city "Campinas", state "SP" and postcode "13000-000".
AddressDetails enderecoPeloTextoDaSugestao(const QString& texto)
{
    AddressDetails d;
    d.formattedAddress = texto;
    const QStringList ps = partes(texto);
    d.street = ps.isEmpty() ? texto.trimmed() : ps.first();

    static const QRegularExpression cepRe(QStringLiteral("\\b\\d{5}-?\\d{3}\\b"));
    d.postalCode = cepRe.match(texto).captured(0);

    // Starts at 1 so that the street, part 0, is never taken for the city.
    const CidadeUf cu = parteCidadeUf(ps, 1);
    // Number and neighbourhood come from the second part, unless that part is already the city.
    if (ps.size() >= 2 && cu.indice != 1) {
        const QString segunda = ps.at(1);
        static const QRegularExpression numeroRe(QStringLiteral("^\\d+[A-Za-z]?$"));
        if (segunda.contains(QStringLiteral(" - "))) {
            const QStringList pc = pedacos(segunda);
            if (!pc.isEmpty() && comecaComDigito(pc.first())) {
                d.number = pc.first();
                d.neighborhood = pc.value(1);
            } else {
                // Without a leading digit the second piece is preferred: "Bloco B - Centro" gives
                // "Centro". The first piece is used when there is no second.
                d.neighborhood = pc.value(1, pc.value(0));
            }
        } else if (numeroRe.match(segunda).hasMatch()) {
            d.number = segunda;
        } else {
            d.neighborhood = segunda;
        }
    }

    if (cu.indice >= 0) {
        d.city = cu.cidade;
        d.state = cu.uf;
    } else {
        d.state = ufSolta(texto);
        // With no "city - UF" part, the third part is taken as the city unless it names the
        // country or merely repeats the state.
        if (ps.size() >= 3) {
            const QString terceira = ps.at(2);
            if (!terceira.toLower().contains(QStringLiteral("brasil")) && terceira != d.state)
                d.city = terceira;
        }
    }

    // "Avenida Paulista 1000": the number written at the end of the street, only when none was found.
    if (d.number.isEmpty()) {
        static const QRegularExpression ruaNumeroRe(QStringLiteral("^(.*?)(?:,\\s*|\\s+)(\\d+[A-Za-z]?)$"));
        const auto m = ruaNumeroRe.match(d.street);
        if (m.hasMatch() && !m.captured(1).trimmed().isEmpty()) {
            d.street = m.captured(1).trimmed();
            d.number = m.captured(2).trimmed();
        }
    }
    return d;
}

// Starts at 0, unlike the address parser, so a description that opens with the city works:
// "Campinas - SP, Brasil" gives "Campinas". The result is empty when no part ends in a valid UF.
QString cidadeDaDescricao(const QString& texto)
{
    return parteCidadeUf(partes(texto), 0).cidade;
}

// Returns the first text that is not blank, already trimmed, or an empty string when there is
// none.
QString primeiroPreenchido(const QStringList& textos)
{
    for (const QString& t : textos) {
        const QString s = t.trimmed();
        if (!s.isEmpty())
            return s;
    }
    return {};
}

} // namespace EnderecoSugestao
