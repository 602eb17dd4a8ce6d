#pragma once

// The maker's support contact on WhatsApp (country code and number, digits only): a deployment setting.
namespace Suporte {
inline constexpr const char* whatsappNumero = "5511930000000";
}
