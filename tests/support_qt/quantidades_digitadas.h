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

} // namespace vt
