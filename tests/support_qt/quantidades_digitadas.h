#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vt {

// Quantities as people type them, and what every quantity field reads from each: a value, or a refusal with the
// reason under the field (empty: the field's own "invalid quantity" text). "1.500" is 1500 to a Brazilian and 1,5
// to a computer, so it is refused, as in money fields.
struct QuantidadeDigitada
{
    const char* texto;
    std::optional<double> valor;
    const char* motivo;

    QString digitado() const { return QString::fromUtf8(texto); }
};

inline const std::vector<QuantidadeDigitada>& quantidadesDigitadas()
{
    static const std::vector<QuantidadeDigitada> casos{
        {"1.500", std::nullopt, "Use 1500 ou 1.500,5"},
        {"12.345", std::nullopt, "Use 1500 ou 1.500,5"},
        {"1.234.567", std::nullopt, "Use 1500 ou 1.500,5"},
        {"1500", 1500.0, ""},
        {"1.500,5", 1500.5, ""},
        {"2,5", 2.5, ""},
        {"97,125", 97.125, ""},
        {"1.5", 1.5, ""}, // stored and pre-filled quantities come with a point
        {"1.25", 1.25, ""},
        {"abc", std::nullopt, ""},
    };
    return casos;
}

// Percentages as people type them in a discount or card fee field, and what the field reads: the quantities' rule,
// but a hint whose examples lie from 0 to 100 (a field that suggests 1500 then refuses it).
inline const std::vector<QuantidadeDigitada>& percentuaisDigitados()
{
    static const std::vector<QuantidadeDigitada> casos{
        {"1.500", std::nullopt, "Use 1,5 ou 15"},
        {"12.345", std::nullopt, "Use 1,5 ou 15"},
        {"1,5", 1.5, ""},
        {"15", 15.0, ""},
        {"12,25", 12.25, ""},
        {"2.5", 2.5, ""}, // stored and pre-filled percentages come with a point
        {"abc", std::nullopt, ""},
    };
    return casos;
}

} // namespace vt
