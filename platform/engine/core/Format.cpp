/*
 * Turns numbers into text through patterns such as "#,##0.00" and fills "{0:pattern}" places in a
 * format string. A pattern is cut into tokens, the number is reduced to decimal digit strings for
 * its whole part and fraction, and Apply lays those digits over the placeholders. Rounding is done
 * on decimal text, not in binary arithmetic, so results follow the number as a person reads it. An
 * empty pattern bypasses all this and gives the plain form of the value. Malformed input does not
 * raise an error here: format places that cannot be resolved are copied to the output as they
 * stand.
 */
#include "platform/engine/core/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace propyard {

namespace {

struct Token {
    enum Kind { Zero, Hash, Point, Comma, Percent, Literal } kind;
    std::string text; // Literal only
};

// Neighbouring literal characters are merged into one token. Quoted text and a character after a
// backslash become literals, so they can hold '0', '#' or '%' without acting as placeholders.
std::vector<Token> Tokenize(std::string_view p) {
    std::vector<Token> out;
    auto literal = [&](std::string_view s) {
        if (!out.empty() && out.back().kind == Token::Literal)
            out.back().text += s;
        else
            out.push_back({Token::Literal, std::string(s)});
    };
    for (size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        switch (c) {
        case '0':
            out.push_back({Token::Zero, {}});
            break;
        case '#':
            out.push_back({Token::Hash, {}});
            break;
        case '.':
            out.push_back({Token::Point, {}});
            break;
        case ',':
            out.push_back({Token::Comma, {}});
            break;
        case '%':
            out.push_back({Token::Percent, {}});
            break;
        case '\\':
            // A backslash at the very end of the pattern has nothing to escape and is dropped.
            if (i + 1 < p.size()) literal(p.substr(++i, 1));
            break;
        case '\'':
        case '"': {
            size_t end = p.find(c, i + 1);
            // A quote that is never closed takes the rest of the pattern as literal text.
            if (end == std::string_view::npos) end = p.size();
            literal(p.substr(i + 1, end - i - 1));
            i = end;
            break;
        }
        default:
            literal(p.substr(i, 1));
            break;
        }
    }
    return out;
}

bool IsDigit(const Token& t) {
    return t.kind == Token::Zero || t.kind == Token::Hash;
}

// Decimal digits of |v| rounded half away from zero to `decimals` places: whole part (no leading
// zeros, empty for zero) and exactly `decimals` fraction digits. `significant` limits the digits
// taken from the binary value first (15 for doubles, 9 for floats), as a decimal reading of it.
void Digits(double v, int significant, int decimals, std::string& whole, std::string& fraction) {
    char buf[64];
    // Reading the value at `significant` digits first hides binary error: 1.005 is stored slightly
    // below that, but 15 digits give 1.00500000000000, which rounds to 1.01 at two places. Only
    // digits are collected, so the decimal mark of the C locale does not matter.
    std::snprintf(buf, sizeof buf, "%.*e", significant - 1, std::fabs(v));
    // buf: d.ddd...e±XX
    std::string mantissa;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') mantissa += *p;
    int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    // value = 0.mantissa x 10^(exponent + 1)
    int pointAt = exponent + 1;    // digits of mantissa before the decimal point (may be <= 0 or > size)
    // For 1234.5 at two places the exponent is 3, so pointAt is 4 and keep is 6: the digits 123450
    // split into 1234 and 50. A negative keep means that even the first digit lies beyond the
    // rounding place, so the result is zero.
    int keep = pointAt + decimals; // mantissa digits kept
    std::string digits;
    if (keep < 0) {
        digits.clear();
    } else {
        digits = mantissa.substr(0, size_t(std::min<int>(keep, int(mantissa.size()))));
        while (int(digits.size()) < keep)
            digits += '0';
        if (keep < int(mantissa.size()) && mantissa[size_t(keep)] >= '5') {
            int i = int(digits.size()) - 1;
            for (; i >= 0; --i) {
                if (digits[size_t(i)] == '9')
                    digits[size_t(i)] = '0';
                else {
                    ++digits[size_t(i)];
                    break;
                }
            }
            // The carry ran past the first digit, or no digit was kept. 9.99 at one place goes
            // from "99" to "00" to "100", split as 10 and 0; 0.6 at no places goes from "" to "1".
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++pointAt;
            }
        }
    }
    // digits now holds (pointAt + decimals) digits: split them.
    int wholeCount = int(digits.size()) - decimals;
    if (wholeCount > 0) {
        whole = digits.substr(0, size_t(wholeCount));
        fraction = digits.substr(size_t(wholeCount));
    } else {
        whole.clear();
        // Small values need zeros between the point and their first digit: 0.06 at three places
        // has the digits "60" and wholeCount -1, giving "060".
        fraction = std::string(size_t(-wholeCount), '0') + digits;
    }
    fraction.resize(size_t(decimals), '0');
    size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? std::string() : whole.substr(nz);
}

std::string Apply(const std::vector<Token>& tokens, bool negative, double value, long long integer,
                  bool isInteger, int significant) {
    // Split at the first decimal point.
    size_t point = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind == Token::Point) {
            point = i;
            break;
        }
    int percents = 0;
    for (auto& t : tokens)
        percents += t.kind == Token::Percent ? 1 : 0;

    // Whole part: mandatory digits from the first '0' on; grouping from a comma between digits.
    int firstZero = -1, lastDigit = -1, firstDigit = -1;
    for (size_t i = 0; i < point; ++i)
        if (IsDigit(tokens[i])) {
            if (firstDigit < 0) firstDigit = int(i);
            lastDigit = int(i);
            if (firstZero < 0 && tokens[i].kind == Token::Zero) firstZero = int(i);
        }
    int minWhole = 0;
    // Every placeholder after the first '0' is mandatory as well, even a '#': "0#" prints 5 as
    // "05".
    if (firstZero >= 0)
        for (size_t i = size_t(firstZero); i < point; ++i)
            minWhole += IsDigit(tokens[i]) ? 1 : 0;
    bool grouping = false;
    // Only a comma between two whole-part placeholders turns grouping on, and it then groups by
    // threes wherever it stands.
    for (int i = firstDigit + 1; firstDigit >= 0 && i < lastDigit; ++i)
        if (tokens[size_t(i)].kind == Token::Comma) grouping = true;

    // Fraction part: at most as many digits as placeholders, at least up to the last '0'.
    int maxFraction = 0, minFraction = 0;
    for (size_t i = point + 1; i < tokens.size(); ++i)
        if (IsDigit(tokens[i])) {
            ++maxFraction;
            if (tokens[i].kind == Token::Zero) minFraction = maxFraction;
        }

    std::string whole, fraction;
    // Integers skip the double, which cannot hold every 64-bit value exactly. A percent sign
    // forces the multiplication by 100 and so the other branch. Negating in unsigned arithmetic
    // keeps the lowest long long from overflowing.
    if (isInteger && percents == 0) {
        unsigned long long u = integer < 0 ? 0ull - (unsigned long long)integer : (unsigned long long)integer;
        whole = u == 0 ? std::string() : std::to_string(u);
        fraction.assign(size_t(maxFraction), '0');
    } else {
        double v = isInteger ? double(integer) : value;
        for (int i = 0; i < percents; ++i)
            v *= 100;
        Digits(v, significant, maxFraction, whole, fraction);
    }
    // Only zeros past the last '0' placeholder go: "0.0##" has a minimum of 1 and a maximum of 3,
    // so 1.5 shrinks from "500" to "5".
    while (int(fraction.size()) > minFraction && fraction.back() == '0')
        fraction.pop_back();
    bool zero = whole.find_first_not_of('0') == std::string::npos &&
                fraction.find_first_not_of('0') == std::string::npos;
    // Padding comes before grouping so that added zeros are grouped too: 5 under "0,000" becomes
    // "0005", then "0,005".
    while (int(whole.size()) < minWhole)
        whole.insert(whole.begin(), '0');
    if (grouping)
        for (int at = int(whole.size()) - 3; at > 0; at -= 3)
            whole.insert(size_t(at), ",");

    // The whole part fills its placeholders from the right; the leftmost one takes what is left over.
    std::string left;
    int next = int(whole.size()); // digits of `whole` not yet placed, from the right
    // Going from right to left keeps literals between the digits they separate: 1234 under "00-00"
    // gives "12-34". With "#,##0", 1234567 is first grouped as "1,234,567"; the last three
    // placeholders take "7", "6" and ",5", and the first one takes the remaining "1,234".
    for (int i = int(point) - 1; i >= 0; --i) {
        const Token& t = tokens[size_t(i)];
        if (IsDigit(t)) {
            if (i == firstDigit) {
                left.insert(0, whole.substr(0, size_t(next)));
                next = 0;
            } else if (next > 0) {
                // A group separator inserted into `whole` travels with the digit to its right.
                size_t take = 1;
                if (next >= 2 && whole[size_t(next - 2)] == ',') take = 2;
                left.insert(0, whole.substr(size_t(next) - take, take));
                next -= int(take);
            }
        } else if (t.kind == Token::Literal) {
            left.insert(0, t.text);
        } else if (t.kind == Token::Percent) {
            left.insert(0, "%");
        }
        // A comma is grouping (or scaling, not supported) and prints nothing.
    }
    // This covers patterns such as ".00", where 12.5 still prints its whole part and gives
    // "12.50".
    if (firstDigit < 0 && next > 0) left += whole.substr(0, size_t(next)); // a pattern with no digit
    std::string right;
    if (point < tokens.size()) {
        size_t f = 0;
        bool pointWritten = false;
        for (size_t i = point + 1; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (IsDigit(t)) {
                if (f < fraction.size()) {
                    // The point is written only with the first fraction digit, so 3 under "0.##"
                    // prints "3" without a trailing point.
                    if (!pointWritten) {
                        right += '.';
                        pointWritten = true;
                    }
                    right += fraction[f++];
                }
            } else if (t.kind == Token::Literal) {
                right += t.text;
            } else if (t.kind == Token::Percent) {
                right += '%';
            } else if (t.kind == Token::Point) {
                right += '.'; // only the first point is the decimal point
            }
        }
    }
    std::string out = left + right;
    // A value that rounds to zero loses its sign: -0.001 under "0.0" gives "0.0". The sign goes
    // before leading literals as well, so -5 under "$0" gives "-$5".
    if (negative && !zero) out.insert(0, "-");
    return out;
}

// NaN is tested first because it fails every comparison and would otherwise come out as
// "-Infinity".
std::string NonFinite(double v) {
    return std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
}

} // namespace

std::string ShortestNumber(double v) {
    if (!std::isfinite(v)) return NonFinite(v);
    // Negative zero also equals 0 and so prints without a sign. Other values get the fewest digits
    // that read back as the same double, in scientific form where that is shorter, as in "1e+20".
    if (v == 0) return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Kept apart from the double overload because widening would expose binary digits: 0.1f gives
// "0.1" here but 0.10000000149011612 as a double.
std::string ShortestNumber(float v) {
    if (!std::isfinite(v)) return NonFinite(v);
    if (v == 0) return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatNumber(double value, std::string_view pattern) {
    if (pattern.empty()) return ShortestNumber(value);
    if (!std::isfinite(value)) return NonFinite(value);
    return Apply(Tokenize(pattern), value < 0, value, 0, false, 15);
}

std::string FormatArg::ToString(std::string_view pattern) const {
    // Text ignores any pattern given with it.
    if (auto* s = std::get_if<std::string>(&m_value)) return *s;
    if (auto* i = std::get_if<long long>(&m_value)) {
        if (pattern.empty()) return std::to_string(*i);
        return Apply(Tokenize(pattern), *i < 0, 0, *i, true, 15);
    }
    if (auto* f = std::get_if<float>(&m_value)) {
        if (pattern.empty()) return ShortestNumber(*f);
        if (!std::isfinite(*f)) return NonFinite(*f);
        // Nine digits are what a float can justify; places beyond them are filled with zeros, so
        // 0.1f at ten places gives 0.1000000010.
        return Apply(Tokenize(pattern), *f < 0, double(*f), 0, false, 9);
    }
    return FormatNumber(std::get<double>(m_value), pattern);
}

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16);
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
            out += '}';
            ++i;
            continue;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        size_t close = format.find('}', i + 1);
        // An opening brace without a closing one ends the scan, and the rest is copied unchanged.
        if (close == std::string_view::npos) {
            out += format.substr(i);
            break;
        }
        std::string_view inner = format.substr(i + 1, close - i - 1);
        // Only the first colon separates, so a pattern may contain more: "{0:00:00}" with 1234
        // gives "12:34". It cannot contain '}', which ends the place.
        size_t colon = inner.find(':');
        std::string_view indexText = inner.substr(0, colon);
        std::string_view pattern =
            colon == std::string_view::npos ? std::string_view() : inner.substr(colon + 1);
        size_t index = 0;
        auto [end, ec] = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
        // The index must be digits and nothing else, and must name an existing argument. Otherwise
        // the whole place, braces included, stays visible in the output.
        if (ec != std::errc() || end != indexText.data() + indexText.size() || indexText.empty() ||
            index >= args.size()) {
            out += format.substr(i, close - i + 1);
        } else {
            out += (args.begin() + index)->ToString(pattern);
        }
        i = close;
    }
    return out;
}

} // namespace propyard
