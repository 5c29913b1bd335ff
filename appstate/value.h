#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace appstate {

using Lines = std::vector<std::string>;

// A slot's value: the integer 0 when empty, or another number, a text, or a
// list of texts. Every test for "empty" compares with the integer 0.
class Value {
public:
    Value() : v_(std::int64_t{0}) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(std::int64_t i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Lines l) : v_(std::move(l)) {}

    bool is_integer() const { return std::holds_alternative<std::int64_t>(v_); }
    bool is_real() const { return std::holds_alternative<double>(v_); }
    bool is_number() const { return is_integer() || is_real(); }
    bool is_text() const { return std::holds_alternative<std::string>(v_); }
    bool is_lines() const { return std::holds_alternative<Lines>(v_); }

    // Precondition: the matching is_*() holds.
    std::int64_t integer() const { return std::get<std::int64_t>(v_); }
    const std::string& text() const { return std::get<std::string>(v_); }
    const Lines& lines() const { return std::get<Lines>(v_); }
    // Any number as a double; 0 for a text or a list.
    double number() const {
        if (is_integer()) return static_cast<double>(integer());
        if (is_real()) return std::get<double>(v_);
        return 0.0;
    }

    // Numeric equality, as the program compares slots with 0 and 1; a text or
    // a list never equals a number.
    bool operator==(std::int64_t n) const { return is_number() && number() == static_cast<double>(n); }
    bool operator==(int n) const { return *this == std::int64_t{n}; }
    bool operator==(const Value& o) const { return v_ == o.v_; }

private:
    std::variant<std::int64_t, double, std::string, Lines> v_;
};

}  // namespace appstate
