// Values put into a URL's query or a form body: every byte but letters, digits and "-._~" as
// "%" and two capital hex digits, so that no value can end its field or add one ("&", "="),
// end the query ("#") or turn into another value when decoded ("%", "+").
#pragma once

#include <string>
#include <string_view>

namespace net {

enum class TBlank { Percent, Plus };

// A blank is "%20" in a query; a form body may write it "+".
std::string PercentEncode(std::string_view text, TBlank blank = TBlank::Percent);

} // namespace net
