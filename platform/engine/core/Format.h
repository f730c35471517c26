#pragma once
// Composite format strings for labels: "{0:0.0} ms ({1:0.} fps)", "{0:00}:{1:00}", "{0}/{1}".
//
//   Format("{0:0.0} ms ({1:0.} fps)", 16.6667, 60.0)  ->  "16.7 ms (60 fps)"
//
// A placeholder is {index} or {index:pattern}; "{{" and "}}" are literal braces. Without a pattern a
// whole number prints in decimal, a float or double in its shortest round-trip form (87.5, 0.1) and a
// string as it is. Patterns are custom numeric patterns:
//   0   a digit, zero when there is none ("00" pads 7 to "07"; "0.0" keeps one decimal)
//   #   a digit when there is one ("#.##" prints 2.5 as "2.5" and 0.5 as ".5")
//   .   the decimal point (left out when no digit follows it: "0." rounds to a whole number)
//   ,   between digit placeholders of the whole part: thousands separators ("#,##0")
//   %   multiplies by 100 and prints a percent sign
//   'text' "text" \c   literal text; every other character is literal too
// Rounding is half away from zero on the decimal value (2.5 -> "3", 0.05 -> "0.1"); a result that
// rounds to zero prints no minus sign. Non-finite values print "NaN", "Infinity" or "-Infinity".
// A placeholder whose index has no argument, or that is not closed, is copied as it is.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace propyard {

// One argument of a format string.
class FormatArg {
public:
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) FormatArg(T v) : m_value((long long)v) {}
    FormatArg(bool v) : m_value(std::string(v ? "True" : "False")) {}
    FormatArg(float v) : m_value(v) {}
    FormatArg(double v) : m_value(v) {}
    FormatArg(std::string_view v) : m_value(std::string(v)) {}
    FormatArg(const char* v) : m_value(std::string(v ? v : "")) {}
    FormatArg(const std::string& v) : m_value(v) {}

    // The argument for a placeholder with the given pattern (empty: the default form).
    std::string ToString(std::string_view pattern) const;

private:
    std::variant<long long, float, double, std::string> m_value;
};

// A number with a custom numeric pattern (see above); an empty pattern gives the default form.
std::string FormatNumber(double value, std::string_view pattern);
// The shortest text that reads back as the same float or double.
std::string ShortestNumber(float value);
std::string ShortestNumber(double value);

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args);

template <class... A> std::string Format(std::string_view format, const A&... args) {
    return FormatList(format, {FormatArg(args)...});
}

} // namespace propyard
